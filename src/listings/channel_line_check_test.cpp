// The form check of the channel mapping's INI lines: a table of lines that
// have the form, and of lines that do not, with the warning they get.

#include "listings/channel_line_check.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelLineWarning, LinesOfTheMappingsFormPassOthersAreNamed) {
  static const struct {
    const char* line;
    bool fine;
  } kCases[] = {
      {"7=52,1", true},
      {"7|WXYZ=52,9,3", true},
      {" 7 | WXYZ = 52 , 9 , 3 \r", true},
      {"7=\"52,1\"", true},  // the profile reader drops one pair of quotes
      {"7=-1,+2", true},
      {"", true},
      {"   ", true},
      {"; 55=abc,def is a comment", true},
      {"55=abc,def", false},
      {"7=52", false},  // no comma: the mapping leaves the station as it is
      {"7=52,9,3,8", false},
      {"7=, 1", false},
      {"7= 52x, +9 ,-3z", false},
      {"7|=52,1", false},
      {"x7=52,1", false},
      {"=52,1", false},
      {"7 52,1", false},
      {"7=52,,1", false},
  };
  for (const auto& c : kCases) {
    const std::string warning = ChannelLineWarning("Skyvarn.ini", c.line);
    EXPECT_EQ(warning.empty(), c.fine) << c.line << ": " << warning;
  }
  EXPECT_EQ(ChannelLineWarning("Skyvarn.ini", "  55=abc,def\r"),
            "Skyvarn.ini [Channels]: \"55=abc,def\" is not "
            "{channel}[|{call sign}]={RF channel}[,{reference channel}],{sub-channel}\n");
}

}  // namespace
