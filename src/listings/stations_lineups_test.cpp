// The messages, stations and lineups sections, and the channel mapping.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "listings/process_data.h"
#include "listings/record_builder_test_util.h"
#include "testing/fakes.h"

using namespace record_builder;

namespace {

// The fake profile serves an INI file's contents from its m_files map under this path, and the
// lineups reading is handed the same path.
constexpr const char* kIni = "/opt/skyvarn/Skyvarn.ini";

// Fields are joined by '|' in a fixed order, so an empty text shows as two adjacent bars and every
// station gives exactly one line.
std::string Describe(const CStation& s) {
  return s.m_id + "|" + s.m_callSign + "|" + s.m_name + "|" + s.m_affiliate +
         "|rf=" + std::to_string(s.m_rfChannel) + "|ref=" + std::to_string(s.m_referenceChannel) +
         "|sub=" + std::to_string(s.m_subChannel);
}

// std::map orders by id byte by byte, so the empty id comes first and "ABC" precedes "abc"; the
// expected strings below rely on that order.
std::string DescribeAll(const CProcessData& data) {
  std::map<std::string, std::string> sorted;
  for (const CStation& station : data.m_stations) {
    // Each station found by iterating must also be what the lookup by its id returns, so the id
    // index and the stored stations agree.
    EXPECT_EQ(data.FindStation(station.m_id), &station);
    sorted[station.m_id] = Describe(station);
  }
  std::string out;
  for (const auto& [id, text] : sorted) out += text + "\n";
  return out;
}

// Each message element's text is printed followed by "\r\n", between the header line and a final
// "\n".
TEST(ParseMessagesDataXML, PrintsEachMessageWithTextBetweenHeaderAndBlankLine) {
  static const struct {
    const char* name;
    std::vector<NodePtr> (*kids)();
    const char* want;
  } kCases[] = {
      {"no messages", [] { return Nodes(Text("\n")); }, "\nZap2it Message(s):\n\n"},
      {"messages in order, other nodes skipped",
       [] {
         // The comment and the notice element print nothing, and the UTF-8 bytes of the second
         // message reach the console unchanged.
         return Nodes(Text("\n "), TextEl("message", "Renew soon"), Comment("c"),
                      TextEl("notice", "not a message"), TextEl("message", "Caf\xC3\xA9 & more"));
       },
       "\nZap2it Message(s):\nRenew soon\r\nCaf\xC3\xA9 & more\r\n\n"},
      {"a message without text prints nothing for it",
       [] { return Nodes(El("message", {}), TextEl("message", "second")); },
       "\nZap2it Message(s):\nsecond\r\n\n"},
  };
  // Each case gets its own fake platform and data, so console output never accumulates from one
  // case to the next.
  for (const auto& c : kCases) {
    CFakePlatform fake;
    CProcessData data(fake.platform);
    auto section = SectionOf("messages", c.kids());
    EXPECT_EQ(ReadSection(data, section), 0);
    EXPECT_EQ(fake.console.m_out, c.want) << c.name;
  }
}

// In the expected results a null argument counts as absent: station 11 comes out with every field
// empty and the station without an id gets the empty id.
NodePtr Station(const char* id, const char* callSign, const char* name, const char* fcc,
                const char* affiliate) {
  return El("station", AttrsIf({{"id", id}}), Text("\n"), TextElIf("callSign", callSign),
            TextElIf("name", name), TextElIf("affiliate", affiliate),
            TextElIf("fccChannelNumber", fcc));
}

TEST(ParseStationsDataXML, EachStationReadOnItsOwnLookupOrCreate) {
  CFakePlatform fake;
  CProcessData data(fake.platform);
  // A station the lineups made earlier keeps its lineup fields.
  CStation& earlier = *data.m_stations.Add("30").first;
  earlier.m_referenceChannel = 4;
  earlier.m_subChannel = 2;

  // "002x" is overwritten when id 12 comes again without a channel (rf=0), " -5" reads as -5, and
  // "abc" and "ABC" are separate stations because ids compare case by case.
  auto section = Section(
      "stations", Text("\n"), Station("10", "WAAA", "Alpha", "7", "ABC"),
      Station("11", nullptr, nullptr, nullptr, nullptr),  // nothing carries over
      Station("12", "WCCC", "Gamma", "002x", "FOX"), Comment("skip"),
      El("notStation", {{"id", "13"}}),
      // The same id again replaces all five values.
      Station("12", "WDDD", nullptr, nullptr, "NBC"),
      // A later element of the same name wins; one without text changes nothing.
      El("station", {{"id", "14"}}, TextEl("callSign", "FIRST"), TextEl("callSign", "SECOND"),
         El("name", {}), TextEl("fccChannelNumber", " -5"), TextEl("extra", "ignored")),
      Station("30", "WEEE", "Echo", "9", "PBS"), Station("abc", "LOW", "", "1", ""),
      Station("ABC", "UP", "", "2", ""), Station(nullptr, "NOID", "", "3", ""));
  EXPECT_EQ(ReadSection(data, section), 0);
  // Station 30 shows ref=4 and sub=2: a known station gets only the five section fields replaced.
  EXPECT_EQ(DescribeAll(data),
            "|NOID|||rf=3|ref=0|sub=0\n"
            "10|WAAA|Alpha|ABC|rf=7|ref=0|sub=0\n"
            "11||||rf=0|ref=0|sub=0\n"
            "12|WDDD||NBC|rf=0|ref=0|sub=0\n"
            "14|SECOND|||rf=-5|ref=0|sub=0\n"
            "30|WEEE|Echo|PBS|rf=9|ref=4|sub=2\n"
            "ABC|UP|||rf=2|ref=0|sub=0\n"
            "abc|LOW|||rf=1|ref=0|sub=0\n");
  // Reading the stations section writes nothing to the console.
  EXPECT_EQ(fake.console.m_out, "");
}

// A map element carries the station id, the lineup channel and the minor channel as attributes.
NodePtr Map(const char* station, const char* channel, const char* minor) {
  return El("map", AttrsIf({{"station", station}, {"channel", channel}, {"channelMinor", minor}}));
}

// One station WXYZ on FCC channel 7, one map element for it, and an INI file.
TEST(ParseLineupsDataXML, ChannelMappingCases) {
  static const struct {
    const char* name;
    const char* ini;  // nullptr: no INI file
    const char* channel;
    const char* minor;
    const char* want;
  } kCases[] = {
      {"no INI file: lineup channels, FCC channel as RF", nullptr, "4", "2",
       "S1|WXYZ|||rf=7|ref=4|sub=2"},
      {"no Channels section", "[Options]\n7=52,1\n", "4", "0", "S1|WXYZ|||rf=7|ref=4|sub=0"},
      {"channel key, two fields: reference is the key's channel", "[Channels]\n7=52,1\n", "4", "0",
       "S1|WXYZ|||rf=52|ref=7|sub=1"},
      {"call sign key beats channel key", "[Channels]\n7=52,1\n7|WXYZ=52,9,3\n", "4", "0",
       "S1|WXYZ|||rf=52|ref=9|sub=3"},
      {"call sign value without comma counts as none", "[Channels]\n7|WXYZ=52\n7=52,1\n", "4", "0",
       "S1|WXYZ|||rf=52|ref=7|sub=1"},
      {"sub-channel 0 keeps the station SD", "[Channels]\n7=52,0\n", "4", "3",
       "S1|WXYZ|||rf=52|ref=7|sub=0"},
      {"empty first field with a blank before the sub-channel", "[Channels]\n7=, 1\n", "4", "0",
       "S1|WXYZ|||rf=0|ref=7|sub=1"},
      {"fourth field never looked at", "[Channels]\n7=52,9,3,8\n", "4", "0",
       "S1|WXYZ|||rf=52|ref=9|sub=3"},
      {"fields read atoi-style", "[Channels]\n7= 52x, +9 ,-3z\n", "4", "0",
       "S1|WXYZ|||rf=52|ref=9|sub=-3"},
      {"other call sign's entry is not used", "[Channels]\n7|WAAA=52,9,3\n", "4", "5",
       "S1|WXYZ|||rf=7|ref=4|sub=5"},
      {"value without any comma: unchanged", "[Channels]\n7=52\n", "4", "5",
       "S1|WXYZ|||rf=7|ref=4|sub=5"},
      {"missing channelMinor gives sub-channel 0", nullptr, "4", nullptr,
       "S1|WXYZ|||rf=7|ref=4|sub=0"},
  };
  // A fresh fake per case; the INI file exists only when the case gives its text.
  for (const auto& c : kCases) {
    CFakePlatform fake;
    if (c.ini) fake.profile.m_files[kIni] = c.ini;
    CProcessData data(fake.platform);
    auto stations = Section("stations", Station("S1", "WXYZ", nullptr, "7", nullptr));
    // The stations are read first, so S1 exists with call sign WXYZ and RF channel 7 when its
    // mapping is looked up under the keys "7|WXYZ" and "7".
    ReadSection(data, stations);
    auto lineups = Section("lineups", Text("\n"),
                           El("lineup", {{"id", "L1"}}, Text(" "), Map("S1", c.channel, c.minor)));
    EXPECT_EQ(ReadSection(data, lineups, kIni), 0);
    // Worked example: "7=52,1" has two fields, so rf becomes 52, ref becomes the key's channel 7
    // and sub becomes 1; three fields set rf, ref and sub in turn.
    EXPECT_EQ(DescribeAll(data), std::string(c.want) + "\n") << c.name;
  }
}

// A 60-character call sign makes the key "7|" followed by all 60 characters, and it must still
// match the INI entry exactly.
TEST(ParseLineupsDataXML, LongCallSignKeyIsLookedUpWhole) {
  CFakePlatform fake;
  std::string callSign(60, 'K');
  fake.profile.m_files[kIni] = "[Channels]\n7|" + callSign + "=52,9,3\n";
  CProcessData data(fake.platform);
  auto stations = Section("stations", Station("S1", callSign.c_str(), nullptr, "7", nullptr));
  ReadSection(data, stations);
  auto lineups = Section("lineups", El("lineup", {}, Map("S1", "4", "0")));
  ReadSection(data, lineups, kIni);
  EXPECT_EQ(Describe(*data.FindStation("S1")), "S1|" + callSign + "|||rf=52|ref=9|sub=3");
}

TEST(ParseLineupsDataXML, EveryLineupAndMapInOrderLastOneDecides) {
  // S1 first maps through "7" to rf=52, so its second mapping looks up "52|WXYZ" and finds
  // "60,61,0" with one lookup.
  CFakePlatform fake;
  // The second mapping of S1 builds its keys from the RF channel the first set.
  fake.profile.m_files[kIni] = "[Channels]\n7=52,1\n52|WXYZ=60,61,0\n0|=90,2\n";
  CProcessData data(fake.platform);
  auto stations = Section("stations", Station("S1", "WXYZ", nullptr, "7", nullptr),
                          Station("S2", "WTWO", nullptr, "8", nullptr),
                          Station("S3", "WTHR", nullptr, "9", nullptr));
  ReadSection(data, stations);
  // The notlineup element is skipped, so S3 keeps rf=9 and ref=0; S2 matches no key both times and
  // takes the lineup channel, 5 and then 12.
  auto lineups = Section("lineups",
                         El("lineup", {{"id", "A"}}, Map("S1", "4", "0"), Comment("x"),
                            El("notmap", {{"station", "S2"}}), Map("S2", "5", "3")),
                         El("notlineup", {}, Map("S3", "6", "6")),
                         El("lineup", {{"id", "B"}}, Map("S1", "11", "0"), Map("S2", "12", nullptr),
                            // A station without a station element: keys "0|" and "0".
                            Map("NEW", "13", "0")));
  ReadSection(data, lineups, kIni);
  // NEW has no call sign or RF channel, so its first key "0|" finds "90,2": rf=90, ref is the
  // key's channel 0, and sub=2.
  EXPECT_EQ(DescribeAll(data),
            "NEW||||rf=90|ref=0|sub=2\n"
            "S1|WXYZ|||rf=60|ref=61|sub=0\n"
            "S2|WTWO|||rf=8|ref=12|sub=0\n"
            "S3|WTHR|||rf=9|ref=0|sub=0\n");
  // One or two lookups per map element, nothing cached.
  EXPECT_EQ(fake.profile.m_calls, 2 + 2 + 1 + 2 + 1);
}

}  // namespace
