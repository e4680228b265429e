#include "stations.h"

#include <gtest/gtest.h>

#include "testing/fakes.h"

namespace {

std::string Reply(const std::string& xtvd) {
  return "<?xml version=\"1.0\"?>\n"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<SOAP-ENV:Body><ns1:downloadResponse xmlns:ns1=\"urn:TMSWebServices\"><xtvdResponse>"
         "<xtvd xmlns=\"urn:TMSWebServices\">" +
         xtvd + "</xtvd></xtvdResponse></ns1:downloadResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

TEST(ReadListedStations, ReadsStationsAndTheirMapsAsTheProgramDoes) {
  CTempDir dir;
  std::string path = dir.Write(
      "SkyvarnEPGData.xml",
      Reply("<stations>"
            "<station id=\"1\"><callSign>WXYZ</callSign><name>A &amp; B</name>"
            "<fccChannelNumber> 9x</fccChannelNumber><affiliate>ABC</affiliate></station>"
            "<station id=\"2\"><callSign>KDEF</callSign><fccChannelNumber>7</fccChannelNumber></station>"
            "<station id=\"1\"><callSign>WXYZ-DT</callSign><name>Later</name></station>"
            "<other><station id=\"9\"/></other>"
            "</stations><lineups>"
            "<lineup id=\"L1\"><map station=\"1\" channel=\"009\" channelMinor=\"2\"/>"
            "<map station=\"3\" channel=\"4\"/></lineup>"
            "<lineup id=\"L2\"><map station=\"1\" channel=\"12\"/></lineup>"
            "</lineups>"
            // Past the lineups nothing is read, not even a broken schedule.
            "<schedules><schedule></schedules>"));
  std::vector<CListedStation> stations;
  std::string err;
  ASSERT_TRUE(ReadListedStations(path, &stations, &err)) << err;
  ASSERT_EQ(stations.size(), 3u);
  EXPECT_EQ(stations[0].m_id, "1");
  EXPECT_EQ(stations[0].m_callSign, "WXYZ-DT");
  EXPECT_EQ(stations[0].m_name, "Later");
  EXPECT_EQ(stations[0].m_affiliate, "");
  EXPECT_EQ(stations[0].m_fccChannel, 0);
  EXPECT_EQ(stations[0].m_maps, (std::vector<std::pair<int, int>>{{9, 2}, {12, 0}}));
  EXPECT_EQ(stations[1].m_callSign, "KDEF");
  EXPECT_EQ(stations[1].m_fccChannel, 7);
  EXPECT_TRUE(stations[1].m_maps.empty());
  EXPECT_EQ(stations[2].m_id, "3");
  EXPECT_EQ(stations[2].m_callSign, "");
  EXPECT_EQ(stations[2].m_maps, (std::vector<std::pair<int, int>>{{4, 0}}));
}

TEST(ReadListedStations, ReadsTheFccNumberAsAtoiDoes) {
  static const struct {
    const char* text;
    int want;
  } kCases[] = {{"9", 9}, {" 9x", 9}, {"-3", -3}, {"x", 0}, {"", 0}, {"99999999999", 2147483647}};
  for (const auto& c : kCases) {
    CTempDir dir;
    std::string path = dir.Write(
        "l.xml", Reply(std::string("<stations><station id=\"1\"><fccChannelNumber>") + c.text +
                       "</fccChannelNumber></station></stations>"));
    std::vector<CListedStation> stations;
    std::string err;
    ASSERT_TRUE(ReadListedStations(path, &stations, &err)) << c.text << ": " << err;
    ASSERT_EQ(stations.size(), 1u) << c.text;
    EXPECT_EQ(stations[0].m_fccChannel, c.want) << c.text;
  }
}

TEST(ReadListedStations, ReportsAMissingOrBrokenDocument) {
  CTempDir dir;
  std::vector<CListedStation> stations(1);
  std::string err;
  EXPECT_FALSE(ReadListedStations(dir.path() + "/none.xml", &stations, &err));
  EXPECT_EQ(err, "No listings document at " + dir.path() + "/none.xml");
  std::string path = dir.Write("bad.xml", Reply("<stations><station id=\"1\"></stations>"));
  EXPECT_FALSE(ReadListedStations(path, &stations, &err));
  EXPECT_EQ(err.rfind("The listings document " + path + " is not well-formed at line 2: ", 0), 0u)
      << err;
  EXPECT_EQ(stations.size(), 1u);
}

}  // namespace
