// The importer library against real guide databases, loaded through the registry
// and the dispatch layer as the program loads it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "testing/fakes.h"

namespace {

class ImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("CORVANA_IMPORT_BUSY_TIMEOUT_MS");
    std::string registry = m_dir.Write("registry.reg", ImporterRegistration(BuiltImporterPath()));
    m_importer = std::make_unique<CLoadedImporter>(registry);
    ASSERT_TRUE(m_importer->ok()) << m_importer->error();
  }

  // A new guide database directory under the test directory.
  std::string NewDatabase(const std::string& name) {
    std::string dir = m_dir.path() + "/" + name;
    mkdir(dir.c_str(), 0700);
    std::string err;
    EXPECT_TRUE(CreateGuideDatabase(dir, &err)) << err;
    return dir;
  }

  std::string Import(const std::string& dir, const std::string& doc) {
    return m_importer->Import(dir, doc);
  }

  CTempDir m_dir;
  std::unique_ptr<CLoadedImporter> m_importer;
};

const std::vector<TestChannel> kTwoChannels = {{"10001", "WAAA", 0}, {"10002", "WBBB", 0}};

TEST_F(ImporterTest, FirstImportKeepsEveryAttribute) {
  std::string db = NewDatabase("db");
  std::string doc = EpgDocument(
      3, kTwoChannels,
      {{"10001", "2005-09-16T04:00:00", "2005-09-16T05:30:00", "Caf\xE9 &#38; &#60;Bar&#62; &#8364;",
        " OrigAirDate=\"1999-01-02T00:00:00\" ExtendedCategory=\"Series\" Category=\"Drama\""
        " Credits=\"Ann Actor, Bob &#34;B&#34; Actor\" HDTV=\"true\" TVRating=\"TV-14\""
        " MPAARating=\"PG\" StarRating=\"***\" Language=\"true\" Nudity=\"true\" Sex=\"true\""
        " Violence=\"true\" Repeat=\"true\"",
        "A 100% true story, &#39;quoted&#39;\nsecond line"},
       {"10002", "2005-09-16T23:30:00", "2005-09-17T00:30:00", "Late", "", ""},
       {"10002", "2005-09-17T00:30:00", "2005-09-17T00:30:00", "Zero length", " Repeat=\"true\"",
        ""}});

  EXPECT_EQ("", Import(db, doc));

  EXPECT_EQ("3|Zap2it DataDirect|Analog|urn:corvana:epg|2|0105-02-03T18:54:50\n",
            DumpProviders(db));
  EXPECT_EQ("3|10001|WAAA|integer|7|7|0|Analog|NET\n"
            "3|10002|WBBB|integer|7|7|0|Analog|NET\n",
            DumpChannels(db));
  EXPECT_EQ(
      "3|10001|2005-09-16T04:00:00|2005-09-16T05:30:00|Caf\xC3\xA9 & <Bar> \xE2\x82\xAC|"
      "1999-01-02T00:00:00||Series|Drama|Ann Actor, Bob \"B\" Actor|1|TV-14|PG|***|1|1|1|1|1|"
      "A 100% true story, 'quoted'\nsecond line\n"
      "3|10002|2005-09-16T23:30:00|2005-09-17T00:30:00|Late|-||-|-|-|0|-|-|-|0|0|0|0|0|-\n"
      "3|10002|2005-09-17T00:30:00|2005-09-17T00:30:00|Zero length|-||-|-|-|0|-|-|-|0|0|0|0|1|-\n",
      DumpShows(db));
}

// Four hourly shows from 00:00 on each channel, titled "<prefix> HH".
std::vector<TestShow> Hourly(const std::vector<std::string>& channels, int firstHour, int count,
                             const std::string& prefix) {
  std::vector<TestShow> shows;
  for (const std::string& c : channels) {
    for (int h = firstHour; h < firstHour + count; ++h) {
      char start[32], end[32];
      snprintf(start, sizeof start, "2005-09-16T%02d:00:00", h);
      snprintf(end, sizeof end, "2005-09-16T%02d:00:00", h + 1);
      shows.push_back({c, start, end, prefix + " " + std::to_string(h), "", ""});
    }
  }
  return shows;
}

std::string TitlesOf(const std::string& db) {
  // provider|channel|start|end|title only.
  std::string all = DumpShows(db), out;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t eol = all.find('\n', pos);
    std::string line = all.substr(pos, eol - pos);
    size_t cut = 0;
    for (int i = 0; i < 5; ++i) cut = line.find('|', cut) + 1;
    out += line.substr(0, cut - 1) + "\n";
    pos = eol + 1;
  }
  return out;
}

TEST_F(ImporterTest, OverlappingImportReplacesExactlyTheCoveredShows) {
  std::string db = NewDatabase("db");
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA", 1}, {"B", "WB", 1}},
                                       Hourly({"A", "B"}, 0, 4, "old"))));
  // The second document covers 01:30..04:00 on channel A only: A's shows starting
  // at 02:00 and 03:00 go (03:00 has no successor), A 00:00 and 01:00 stay, and
  // B, absent from the document, goes with all of its shows.
  std::vector<TestShow> second = {
      {"A", "2005-09-16T01:30:00", "2005-09-16T02:00:00", "new 1.5", "", ""},
      {"A", "2005-09-16T02:00:00", "2005-09-16T04:00:00", "new 2", "", ""},
  };
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA-new", 1}}, second)));

  EXPECT_EQ(
      "2|A|2005-09-16T00:00:00|2005-09-16T01:00:00|old 0\n"
      "2|A|2005-09-16T01:00:00|2005-09-16T02:00:00|old 1\n"
      "2|A|2005-09-16T01:30:00|2005-09-16T02:00:00|new 1.5\n"
      "2|A|2005-09-16T02:00:00|2005-09-16T04:00:00|new 2\n",
      TitlesOf(db));
  // The channel was updated in place, the other removed.
  EXPECT_EQ("2|A|WA-new|integer|7|7|1|Digital|NET\n", DumpChannels(db));

  // Importing the same document again changes nothing.
  std::string before = DumpShows(db);
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA-new", 1}}, second)));
  EXPECT_EQ(before, DumpShows(db));
}

TEST_F(ImporterTest, ShowsInAnyOrderAndTheLastOfOneChannelAndStartStays) {
  std::string db = NewDatabase("db");
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA", 1}, {"B", "WB", 1}},
                                       Hourly({"A", "B"}, 0, 2, "old"))));
  // Channels interleaved, times out of order, and A 01:00 twice: the later one
  // is the one kept, in this document as in the database.
  std::vector<TestShow> shows = {
      {"A", "2005-09-16T01:00:00", "2005-09-16T02:00:00", "first", "", ""},
      {"B", "2005-09-16T01:00:00", "2005-09-16T02:00:00", "b 1", "", ""},
      {"A", "2005-09-16T00:00:00", "2005-09-16T01:00:00", "a 0", "", "kept"},
      {"A", "2005-09-16T01:00:00", "2005-09-16T02:00:00", "second", " Repeat=\"true\"", ""},
      {"B", "2005-09-16T00:00:00", "2005-09-16T01:00:00", "b 0", "", ""},
  };
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"B", "WB", 1}, {"A", "WA", 1}}, shows)));
  EXPECT_EQ(
      "2|A|2005-09-16T00:00:00|2005-09-16T01:00:00|a 0|-||-|-|-|0|-|-|-|0|0|0|0|0|kept\n"
      "2|A|2005-09-16T01:00:00|2005-09-16T02:00:00|second|-||-|-|-|0|-|-|-|0|0|0|0|1|-\n"
      "2|B|2005-09-16T00:00:00|2005-09-16T01:00:00|b 0|-||-|-|-|0|-|-|-|0|0|0|0|0|-\n"
      "2|B|2005-09-16T01:00:00|2005-09-16T02:00:00|b 1|-||-|-|-|0|-|-|-|0|0|0|0|0|-\n",
      DumpShows(db));
}

// Texts of any length (the lengths the importer keeps change size at 128 and
// 16384 bytes), characters beyond the 16-bit range, attributes in any order,
// and shows in numbers that are not a multiple of any batch: every show is
// stored exactly.
TEST_F(ImporterTest, EveryTextIsStoredExactlyWhateverItsLengthOrPlace) {
  static const struct {
    const char* name;
    std::string title;     // as written in the document
    std::string extra;     // attributes after Episode
    std::string description;
    std::string stored;    // the columns from title to description as dumped
  } kCases[] = {
      {"127 and 128 bytes", std::string(127, 'a'), " Category=\"" + std::string(128, 'b') + "\"",
       std::string(126, 'c') + "&#xE9;",
       std::string(127, 'a') + "|-||-|" + std::string(128, 'b') + "|-|0|-|-|-|0|0|0|0|0|" +
           std::string(126, 'c') + "\xC3\xA9"},
      {"long texts", std::string(20000, 't'), " Credits=\"" + std::string(16384, 'r') + "\"",
       std::string(70000, 'd'),
       std::string(20000, 't') + "|-||-|-|" + std::string(16384, 'r') + "|0|-|-|-|0|0|0|0|0|" +
           std::string(70000, 'd')},
      {"beyond 16 bits", "&#x1F600; &#x10FFFF;", " StarRating=\"&#x1D11E;\"", "&#x1F600;",
       "\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF|-||-|-|-|0|-|-|\xF0\x9D\x84\x9E|0|0|0|0|0|"
       "\xF0\x9F\x98\x80"},
      {"attributes reversed",
       "T\" Repeat=\"true\" Violence=\"TRUE\" StarRating=\"**\" MPAARating=\"R\" TVRating=\"TV-MA\""
       " HDTV=\"true\" Credits=\"C\" Category=\"Cat\" ExtendedCategory=\"Ext\""
       " OrigAirDate=\"2001-01-01T00:00:00",
       "", "desc", "T|2001-01-01T00:00:00||Ext|Cat|C|1|TV-MA|R|**|0|0|0|1|1|desc"},
      {"no texts", "", "", "", "|-||-|-|-|0|-|-|-|0|0|0|0|0|-"},
  };
  for (const auto& c : kCases) {
    for (int count : {1, 31, 32, 33, 70}) {
      const std::string label = std::string(c.name) + ", " + std::to_string(count) + " shows";
      std::string db = NewDatabase(label);
      std::vector<TestShow> shows;
      std::string want;
      for (int i = 0; i < count; ++i) {
        char start[32], end[32];
        snprintf(start, sizeof start, "2005-09-%02dT%02d:00:00", 1 + i / 24, i % 24);
        snprintf(end, sizeof end, "2005-09-%02dT%02d:30:00", 1 + i / 24, i % 24);
        // Shows listed last first, so they are stored in another order.
        shows.insert(shows.begin(), {"A", start, end, c.title, c.extra, c.description});
        want += std::string("2|A|") + start + "|" + end + "|" + c.stored + "\n";
      }
      ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA", 1}}, shows))) << label;
      const std::string got = DumpShows(db);
      EXPECT_TRUE(got == want) << label << ": " << got.substr(0, 400);
    }
  }
}

TEST_F(ImporterTest, ReimportingAChangedShowStoresWhatAFreshImportStores) {
  const std::string kAll =
      " OrigAirDate=\"1999-01-02T00:00:00\" ExtendedCategory=\"Series\" Category=\"Drama\""
      " Credits=\"Ann\" HDTV=\"true\" TVRating=\"TV-14\" MPAARating=\"PG\" StarRating=\"***\""
      " Language=\"true\" Nudity=\"true\" Sex=\"true\" Violence=\"true\" Repeat=\"true\"";
  const TestShow kBase = {"A", "2005-09-16T01:00:00", "2005-09-16T02:00:00", "Title", kAll, "Text"};
  // Each case changes one thing of the stored show.
  static const struct {
    const char* name;
    const char* from;  // text in the base show's attributes ("" for the title or end)
    const char* to;
  } kCases[] = {
      {"end time", "", ""},
      {"title", "", ""},
      {"description", "", ""},
      {"original air date", "1999-01-02T00:00:00", "2001-01-02T00:00:00"},
      {"extended category", "Series", "Movie"},
      {"category", "\"Drama\"", "\"Comedy\""},
      {"credits", "Ann", "Bob"},
      {"HDTV", "HDTV=\"true\"", "HDTV=\"false\""},
      {"TV rating", "TV-14", "TV-MA"},
      {"MPAA rating", "\"PG\"", "\"R\""},
      {"star rating", "\"***\"", "\"**\""},
      {"language", "Language=\"true\"", "Language=\"false\""},
      {"nudity", "Nudity=\"true\"", "Nudity=\"false\""},
      {"sex", "Sex=\"true\"", "Sex=\"false\""},
      {"violence", "Violence=\"true\"", "Violence=\"false\""},
      {"repeat", "Repeat=\"true\"", "Repeat=\"false\""},
      {"a text that is gone", " Credits=\"Ann\"", ""},
  };
  for (const auto& c : kCases) {
    TestShow changed = kBase;
    const std::string name = c.name;
    if (name == "end time") {
      changed.end = "2005-09-16T01:30:00";
    } else if (name == "title") {
      changed.title = "Other";
    } else if (name == "description") {
      changed.description = "";
    } else {
      size_t at = changed.extra.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.name;
      changed.extra.replace(at, strlen(c.from), c.to);
    }
    const std::vector<TestChannel> channels = {{"A", "WA", 1}};
    std::string again = NewDatabase(std::string("again-") + std::to_string(&c - kCases));
    ASSERT_EQ("", Import(again, EpgDocument(2, channels, {kBase}))) << c.name;
    ASSERT_EQ("", Import(again, EpgDocument(2, channels, {changed}))) << c.name;
    std::string fresh = NewDatabase(std::string("fresh-") + std::to_string(&c - kCases));
    ASSERT_EQ("", Import(fresh, EpgDocument(2, channels, {changed}))) << c.name;
    EXPECT_EQ(DumpShows(fresh), DumpShows(again)) << c.name;
    EXPECT_NE(DumpShows(fresh).find("|2005-09-16T01:00:00|"), std::string::npos) << c.name;
  }
}

TEST_F(ImporterTest, HdAndSdProvidersLiveSideBySide) {
  std::string db = NewDatabase("db");
  // Channels at the same times under both providers.
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"X", "HD", 1}}, Hourly({"X"}, 0, 2, "hd"))));
  ASSERT_EQ("", Import(db, EpgDocument(3, {{"Y", "SD", 0}}, Hourly({"Y"}, 0, 2, "sd"))));
  // A new HD import over 00:00..01:00 replaces only the HD show of that hour.
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"X", "HD", 1}}, Hourly({"X"}, 0, 1, "hd2"))));

  EXPECT_EQ(
      "2|X|2005-09-16T00:00:00|2005-09-16T01:00:00|hd2 0\n"
      "2|X|2005-09-16T01:00:00|2005-09-16T02:00:00|hd 1\n"
      "3|Y|2005-09-16T00:00:00|2005-09-16T01:00:00|sd 0\n"
      "3|Y|2005-09-16T01:00:00|2005-09-16T02:00:00|sd 1\n",
      TitlesOf(db));
  EXPECT_EQ("2|Zap2it DataDirect|Digital|urn:corvana:epg|2|0105-02-03T18:54:50\n"
            "3|Zap2it DataDirect|Analog|urn:corvana:epg|2|0105-02-03T18:54:50\n",
            DumpProviders(db));
}

// Runs of the program (an HD document, then an SD one, over one window) that map,
// unmap, remap and shrink the lineup: after each, the guide is the one a fresh
// database gets from that run alone, and no station is in it twice.
TEST_F(ImporterTest, EachRunLeavesTheGuideThatItAloneMakes) {
  struct CRun {
    std::vector<std::string> hd, sd;
  };
  static const CRun kRuns[] = {
      {{"A", "B"}, {"C", "D"}},
      {{"A", "C"}, {"B", "D", "E"}},  // B moves to SD, C to HD, E is new
      {{"C"}, {"B"}},                 // A, D and E unmapped
      {{"A", "B"}, {"C"}},            // A back, B and C move again
      {{}, {"A"}},                    // the HD lineup empty
      {{"A"}, {}},
  };
  auto lineup = [](const std::vector<std::string>& ids, int sub) {
    std::vector<TestChannel> channels;
    for (const std::string& id : ids) channels.push_back({id, "W" + id, sub});
    return channels;
  };
  auto run = [&](const std::string& db, const CRun& r, int number) {
    const std::string prefix = "run" + std::to_string(number);
    EXPECT_EQ("", Import(db, EpgDocument(2, lineup(r.hd, 1), Hourly(r.hd, 0, 3, prefix + "hd"))));
    EXPECT_EQ("", Import(db, EpgDocument(3, lineup(r.sd, 0), Hourly(r.sd, 0, 3, prefix + "sd"))));
  };
  auto content = [](const std::string& db) {
    return DumpProviders(db) + DumpChannels(db) + DumpShows(db);
  };
  std::string db = NewDatabase("runs");
  for (size_t i = 0; i < std::size(kRuns); ++i) {
    run(db, kRuns[i], static_cast<int>(i));
    std::string fresh = NewDatabase("fresh" + std::to_string(i));
    run(fresh, kRuns[i], static_cast<int>(i));
    EXPECT_EQ(content(fresh), content(db)) << "after run " << i;
    const size_t stations = kRuns[i].hd.size() + kRuns[i].sd.size();
    const std::string titles = TitlesOf(db);
    EXPECT_EQ(3 * stations, static_cast<size_t>(std::count(titles.begin(), titles.end(), '\n')))
        << "after run " << i;
  }
}

// A station that moves keeps the shows of its old provider outside the new
// document's window, like a station that stays keeps its own.
TEST_F(ImporterTest, AMovedStationTakesItsShowsAlong) {
  std::string db = NewDatabase("db");
  ASSERT_EQ("", Import(db, EpgDocument(3, {{"M", "WM", 0}, {"S", "WS", 0}},
                                       Hourly({"M", "S"}, 0, 4, "sd"))));
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"M", "WM", 1}}, Hourly({"M"}, 2, 2, "hd"))));
  EXPECT_EQ(
      "2|M|2005-09-16T00:00:00|2005-09-16T01:00:00|sd 0\n"
      "2|M|2005-09-16T01:00:00|2005-09-16T02:00:00|sd 1\n"
      "2|M|2005-09-16T02:00:00|2005-09-16T03:00:00|hd 2\n"
      "2|M|2005-09-16T03:00:00|2005-09-16T04:00:00|hd 3\n"
      "3|S|2005-09-16T00:00:00|2005-09-16T01:00:00|sd 0\n"
      "3|S|2005-09-16T01:00:00|2005-09-16T02:00:00|sd 1\n"
      "3|S|2005-09-16T02:00:00|2005-09-16T03:00:00|sd 2\n"
      "3|S|2005-09-16T03:00:00|2005-09-16T04:00:00|sd 3\n",
      TitlesOf(db));
  EXPECT_EQ("2|M|WM|integer|7|7|1|Digital|NET\n3|S|WS|integer|7|7|0|Analog|NET\n",
            DumpChannels(db));
}

TEST_F(ImporterTest, BadDocumentLeavesTheDatabaseByteIdentical) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
  const std::string good = EpgDocument(2, {{"A", "WA", 1}}, Hourly({"A"}, 0, 2, "t"));
  // A document that writes a lot before it fails.
  std::string lateFailure = EpgDocument(2, {{"A", "WA", 1}}, Hourly({"A"}, 0, 20, "late"));
  lateFailure.insert(lateFailure.find("  </Provider>"),
                     "    <Show StartTime=\"2005-09-16T01:00:00\" EndTime=\"2005-09-16T02:00:00\""
                     " ChannelID=\"nowhere\" Title=\"x\"/>\n");
  // Documents that store more than the import's page cache holds before they
  // fail: an unlisted channel found at the end, and a document cut short.
  std::vector<TestChannel> bigChannels;
  std::vector<TestShow> bigShows;
  for (char channel = 'A'; channel <= 'H'; ++channel) {
    bigChannels.push_back({std::string(1, channel), std::string("W") + channel, 1});
    for (int day = 1; day <= 31; ++day) {
      for (int hour = 0; hour < 24; ++hour) {
        char start[32], end[32];
        snprintf(start, sizeof start, "2005-10-%02dT%02d:00:00", day, hour);
        snprintf(end, sizeof end, "2005-10-%02dT%02d:59:00", day, hour);
        bigShows.push_back({std::string(1, channel), start, end, "big", "",
                            std::string(1000, static_cast<char>('a' + hour))});
      }
    }
  }
  std::string bigLateFailure = EpgDocument(2, bigChannels, bigShows);
  std::string bigCut = bigLateFailure.substr(0, bigLateFailure.find("  </Provider>"));
  bigLateFailure.insert(bigLateFailure.find("  </Provider>"),
                        "    <Show StartTime=\"2005-09-16T01:00:00\" EndTime=\"2005-09-16T02:00:00\""
                        " ChannelID=\"nowhere\" Title=\"x\"/>\n");
  static const struct {
    const char* name;
    std::string doc;
    const char* want;  // the reason after "Guide database <path>: "; a trailing '*' matches
                       // the parser's own wording
  } kCases[] = {
      {"empty document", "", "document line 1, column 1: *"},
      {"not well-formed", head + "<corvanaEPG>\n  <Provider ID=\"2\">\n</corvanaEPG>",
       "document line 4, column 14: *"},
      {"wrong root", head + "<guide><Provider ID=\"2\"/></guide>",
       "document line 2, column 8: the root element is <guide>, not <corvanaEPG>"},
      {"no provider", head + "<corvanaEPG/>", "document has no Provider"},
      {"second provider", head + "<corvanaEPG><Provider ID=\"2\"/><Provider ID=\"3\"/></corvanaEPG>",
       "document line 2, column 49: a second Provider"},
      {"provider without id", head + "<corvanaEPG><Provider Name=\"x\"/></corvanaEPG>",
       "document line 2, column 33: Provider without an ID"},
      {"channel without id",
       head + "<corvanaEPG><Provider ID=\"2\">\n<Channel CallSign=\"W\"/></Provider></corvanaEPG>",
       "document line 3, column 24: Channel without an ID"},
      {"show outside provider",
       head + "<corvanaEPG><Provider ID=\"2\"/><Show/></corvanaEPG>",
       "document line 2, column 38: <Show> not directly inside the Provider"},
      {"bad start time",
       head + "<corvanaEPG><Provider ID=\"2\"><Channel ID=\"A\"/>\n<Show StartTime=\"2005-13-01T00:00:00\""
              " EndTime=\"2005-09-16T01:00:00\" ChannelID=\"A\"/></Provider></corvanaEPG>",
       "document line 3, column 84: Show without a StartTime of the form YYYY-MM-DDTHH:MM:SS"},
      {"missing end time",
       head + "<corvanaEPG><Provider ID=\"2\"><Channel ID=\"A\"/>\n<Show StartTime=\"2005-09-16T00:00:00\""
              " ChannelID=\"A\"/></Provider></corvanaEPG>",
       "document line 3, column 54: Show without an EndTime of the form YYYY-MM-DDTHH:MM:SS"},
      {"ends before start",
       head + "<corvanaEPG><Provider ID=\"2\"><Channel ID=\"A\"/>\n<Show StartTime=\"2005-09-16T02:00:00\""
              " EndTime=\"2005-09-16T01:00:00\" ChannelID=\"A\"/></Provider></corvanaEPG>",
       "document line 3, column 84: Show ends before it starts"},
      {"show on an unlisted channel", lateFailure,
       "document line 25, column 104: Show on channel \"nowhere\", which the document does not list"},
      {"show on an unlisted channel after many shows", bigLateFailure,
       "document line 5964, column 104: Show on channel \"nowhere\", which the document does not "
       "list"},
      {"cut short after many shows", bigCut, "document line 5964, column 1: *"},
      {"internal entities",
       head + "<!DOCTYPE corvanaEPG [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
              "<corvanaEPG><Provider ID=\"&b;\"/></corvanaEPG>",
       "document line 2, column 22: document type declarations are not accepted"},
      {"external entity",
       head + "<!DOCTYPE corvanaEPG SYSTEM \"file:///etc/passwd\"><corvanaEPG/>",
       "document line 2, column 49: document type declarations are not accepted"},
  };
  for (const auto& c : kCases) {
    std::string db = NewDatabase(std::string("db-") + c.name);
    ASSERT_EQ("", Import(db, good)) << c.name;
    const std::string file = GuideFilePath(db);
    const std::string bytes = ReadFileOrMissing(file);

    std::string answer = Import(db, c.doc);

    std::string want = "Guide database " + file + ": " + c.want;
    if (want.back() == '*') {
      want.pop_back();
      EXPECT_EQ(want, answer.substr(0, want.size())) << c.name;
      EXPECT_GT(answer.size(), want.size()) << c.name;
    } else {
      EXPECT_EQ(want, answer) << c.name;
    }
    EXPECT_EQ(std::string::npos, answer.find('\n')) << c.name;
    EXPECT_TRUE(bytes == ReadFileOrMissing(file)) << c.name;
    EXPECT_EQ("<missing>", ReadFileOrMissing(file + "-journal")) << c.name;
  }
}

TEST_F(ImporterTest, DatabaseFaultsAreNamedAndChangeNothing) {
  std::string sqliteOther = m_dir.path() + "/other.sqlite";
  {
    sqlite3* db = nullptr;
    sqlite3_open(sqliteOther.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  static const struct {
    const char* name;
    enum { kNoDirectory, kNoFile, kText, kEmpty, kOtherSqlite, kDirectory } setup;
    const char* want;
  } kCases[] = {
      {"missing directory", decltype(kCases[0].setup)::kNoDirectory, "does not exist"},
      {"directory without database", decltype(kCases[0].setup)::kNoFile, "does not exist"},
      {"text file", decltype(kCases[0].setup)::kText, "not a guide database"},
      {"empty file", decltype(kCases[0].setup)::kEmpty, "not a guide database"},
      {"other SQLite database", decltype(kCases[0].setup)::kOtherSqlite, "not a guide database"},
      {"directory in its place", decltype(kCases[0].setup)::kDirectory, "not a guide database"},
  };
  const std::string doc = EpgDocument(2, {{"A", "WA", 1}}, Hourly({"A"}, 0, 2, "t"));
  for (const auto& c : kCases) {
    std::string dir = m_dir.path() + "/" + c.name;
    const std::string file = dir + "/epgx.dat";
    if (c.setup != decltype(c.setup)::kNoDirectory) mkdir(dir.c_str(), 0700);
    switch (c.setup) {
      case decltype(c.setup)::kText: m_dir.Write(std::string(c.name) + "/epgx.dat", "hello\n"); break;
      case decltype(c.setup)::kEmpty: m_dir.Write(std::string(c.name) + "/epgx.dat", ""); break;
      case decltype(c.setup)::kOtherSqlite:
        m_dir.Write(std::string(c.name) + "/epgx.dat", ReadFileOrMissing(sqliteOther));
        break;
      case decltype(c.setup)::kDirectory: mkdir(file.c_str(), 0700); break;
      default: break;
    }
    const std::string bytes = ReadFileOrMissing(file);

    EXPECT_EQ("Guide database " + file + ": " + c.want, Import(dir, doc)) << c.name;
    EXPECT_TRUE(bytes == ReadFileOrMissing(file)) << c.name;
    EXPECT_EQ("<missing>", ReadFileOrMissing(file + "-journal")) << c.name;
  }
}

TEST_F(ImporterTest, LockedDatabaseIsReportedAndUnchanged) {
  std::string db = NewDatabase("db");
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA", 1}}, Hourly({"A"}, 0, 2, "t"))));
  const std::string file = GuideFilePath(db);
  const std::string bytes = ReadFileOrMissing(file);

  sqlite3* holder = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(file.c_str(), &holder));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
  setenv("CORVANA_IMPORT_BUSY_TIMEOUT_MS", "0", 1);
  std::string answer =
      Import(db, EpgDocument(2, {{"A", "WA", 1}}, Hourly({"A"}, 0, 2, "changed")));
  unsetenv("CORVANA_IMPORT_BUSY_TIMEOUT_MS");
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  EXPECT_EQ("Guide database " + file + ": locked by another process", answer);
  EXPECT_TRUE(bytes == ReadFileOrMissing(file));
}

// Runs fn in a child process; returns what it wrote to the pipe it is given.
template <typename Fn>
std::string InChild(Fn fn) {
  int fds[2];
  if (pipe(fds) != 0) return "<pipe>";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out = fn();
    ssize_t ignored = write(fds[1], out.data(), out.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST_F(ImporterTest, DiskFullIsReportedAndUnchanged) {
  std::string db = NewDatabase("db");
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA", 1}}, Hourly({"A"}, 0, 2, "t"))));
  const std::string file = GuideFilePath(db);
  const std::string bytes = ReadFileOrMissing(file);
  std::vector<TestShow> many;
  for (int d = 1; d <= 28; ++d) {
    for (int h = 0; h < 24; ++h) {
      char start[32], end[32];
      snprintf(start, sizeof start, "2005-02-%02dT%02d:00:00", d, h);
      snprintf(end, sizeof end, "2005-02-%02dT%02d:59:00", d, h);
      many.push_back({"A", start, end, std::string(200, 'x'), "", std::string(300, 'y')});
    }
  }
  const std::string big = EpgDocument(2, {{"A", "WA", 1}}, many);

  // Files of the child may not grow past the database's size (plus a little, so
  // a write is cut short rather than refused).
  std::string answer = InChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {bytes.size() + 100, bytes.size() + 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    return Import(db, big);
  });

  // The file size limit stops the file from growing as a full disk would.
  EXPECT_EQ("Guide database " + file + ": cannot write to the disk (disk full?)", answer);
  EXPECT_TRUE(bytes == ReadFileOrMissing(file));
  EXPECT_EQ("", Import(db, big)) << "the database is still usable";
}

TEST_F(ImporterTest, TwoProcessesImportIntoOneDatabaseAtOnce) {
  std::string db = NewDatabase("db");
  std::vector<std::string> channels;
  for (int i = 0; i < 40; ++i) channels.push_back("C" + std::to_string(i));
  std::vector<TestChannel> lineup;
  for (const std::string& c : channels) lineup.push_back({c, "W" + c, 1});
  // The same times, each station in one document.
  std::vector<std::string> sdChannels;
  std::vector<TestChannel> sdLineup;
  for (const std::string& c : channels) {
    sdChannels.push_back("S" + c);
    sdLineup.push_back({"S" + c, "WS" + c, 0});
  }
  const std::string hd = EpgDocument(2, lineup, Hourly(channels, 0, 20, "hd"));
  const std::string sd = EpgDocument(3, sdLineup, Hourly(sdChannels, 0, 20, "sd"));

  // Both children wait on one pipe and start together when it closes.
  int go[2];
  ASSERT_EQ(0, pipe(go));
  auto importAfterGo = [&](const std::string& doc) {
    return [&, doc] {
      close(go[1]);
      char c;
      while (read(go[0], &c, 1) > 0) {
      }
      return Import(db, doc);
    };
  };
  std::string answers[2];
  // Two children, run concurrently: collect their answers through pipes.
  int out[2][2];
  pid_t child[2];
  const std::string* docs[2] = {&hd, &sd};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, pipe(out[i]));
    child[i] = fork();
    if (child[i] == 0) {
      close(out[i][0]);
      std::string a = importAfterGo(*docs[i])();
      ssize_t ignored = write(out[i][1], a.data(), a.size());
      (void)ignored;
      _exit(0);
    }
    close(out[i][1]);
  }
  close(go[0]);
  close(go[1]);
  for (int i = 0; i < 2; ++i) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[i][0], buf, sizeof buf)) > 0) answers[i].append(buf, static_cast<size_t>(n));
    close(out[i][0]);
    int status = 0;
    waitpid(child[i], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
  }

  // Each either waited its turn or failed cleanly, and whatever succeeded is whole.
  const std::string prefix = "Guide database " + GuideFilePath(db) + ": locked";
  for (int i = 0; i < 2; ++i) {
    if (answers[i].empty()) continue;
    EXPECT_EQ(prefix, answers[i].substr(0, prefix.size())) << i;
  }
  std::string titles = TitlesOf(db);
  int hdRows = 0, sdRows = 0;
  for (size_t p = 0; (p = titles.find("|hd ", p)) != std::string::npos; ++p) ++hdRows;
  for (size_t p = 0; (p = titles.find("|sd ", p)) != std::string::npos; ++p) ++sdRows;
  EXPECT_EQ(answers[0].empty() ? 800 : 0, hdRows);
  EXPECT_EQ(answers[1].empty() ? 800 : 0, sdRows);
  // With the default wait, neither needs to give up.
  EXPECT_EQ("", answers[0]);
  EXPECT_EQ("", answers[1]);
}

}  // namespace
