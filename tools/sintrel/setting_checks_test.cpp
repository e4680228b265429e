// The checks of single values and of the page's channel rows; ApplySettings'
// tests show the messages as a save gives them.

#include "setting_checks.h"

#include <gtest/gtest.h>

namespace {

// The valid list has the empty default, the top port 65535, '_' and '-' in names, and IPv6 with
// and without a port. Each invalid value fails a different step: empty host, no ']', non-hex
// digits, text after ']', 65536, and a non-digit port.
TEST(CheckHost, AcceptsHostsAddressesAndPorts) {
  static const char* const kValid[] = {"",        "dd.example.com", "127.0.0.1:8080", "[::1]",
                                       "[::1]:80", "host-1_a:65535"};
  for (const char* v : kValid) {
    std::string err;
    EXPECT_TRUE(CheckHost(v, &err)) << v << ": " << err;
  }
  static const char* const kInvalid[] = {":80", "[::1", "[zz]", "[::1]x", "h:65536", "h:8a"};
  for (const char* v : kInvalid) {
    std::string err;
    EXPECT_FALSE(CheckHost(v, &err)) << v;
  }
}

TEST(CheckServiceUrl, AcceptsHttpAndHttpsWithPortAndPath) {
  const std::string kValid[] = {
      "",
      "http://dd.example",
      "https://dd.example/",
      "HTTPS://dd.example:8443/tvlistings/xtvdService",
      "http://127.0.0.1:8080/x?y=1",
      "http://[::1]:80/p%20q",
      "https://h/" + std::string(249, 'p'),  // 259 characters
  };
  for (const std::string& v : kValid) {
    std::string err;
    EXPECT_TRUE(CheckServiceUrl(v, &err)) << v << ": " << err;
  }
}

// A want of {} means every message is empty; fields run channel, call sign, RF, reference, sub.
TEST(CheckChannelRows, ChecksEachFieldAsTheEntryItMakesIsChecked) {
  static const struct {
    const char* name;
    CChannelRow row;
    CChannelRowChecks want;
  } kCases[] = {
      {"valid, two fields", {"7", "", "52", "", "1"}, {}},
      {"valid, call sign and three fields", {"7", "W XYZ", "52", "11", "1"}, {}},
      {"empty row", {"", "", "", "", ""},
       {"The channel is needed", "", "The RF channel is needed", "", "The sub-channel is needed"}},
      {"bad numbers",
       {"07", "", "-1", "x", "1234567"},
       {"Write the channel without leading zeros", "", "The RF channel must be a whole number",
        "The reference channel must be a whole number", "The sub-channel has more than 6 digits"}},
      {"bad call sign", {"7", "WX=YZ", "1", "", "1"},
       {"", "A call sign cannot hold =, or a line break", "", "", ""}},
      {"call sign with a blank at its end", {"7", "WXYZ ", "1", "", "1"},
       {"", "A call sign cannot start or end with a blank", "", "", ""}},
  };
  // Each field is judged on its own, so one row can carry several messages, as the bad-numbers
  // case shows.
  for (const auto& c : kCases) {
    std::vector<CChannelRowChecks> got = CheckChannelRows({c.row});
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].m_channel, c.want.m_channel) << c.name;
    EXPECT_EQ(got[0].m_callSign, c.want.m_callSign) << c.name;
    EXPECT_EQ(got[0].m_rf, c.want.m_rf) << c.name;
    EXPECT_EQ(got[0].m_reference, c.want.m_reference) << c.name;
    EXPECT_EQ(got[0].m_sub, c.want.m_sub) << c.name;
  }

  // A key the rows had before, in any case, is marked on the later row only.
  std::vector<CChannelRowChecks> got = CheckChannelRows({{"7", "wxyz", "1", "", "1"},
                                                         {"7", "", "2", "", "2"},
                                                         {"7", "WXYZ", "3", "", "3"},
                                                         {"07", "", "4", "", "4"},
                                                         {"7", "", "5", "", "5"}});
  // Row 2's 7|WXYZ matches row 0's 7|wxyz ignoring case; row 3's invalid 07 is never recorded, and
  // row 4's 7 matches row 1's.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].m_channel, "");
  EXPECT_EQ(got[1].m_channel, "");
  EXPECT_EQ(got[2].m_channel, "Another entry has this channel and call sign");
  EXPECT_EQ(got[3].m_channel, "Write the channel without leading zeros");
  EXPECT_EQ(got[4].m_channel, "Another entry has this channel and call sign");
}

}  // namespace
