// The importer library against real guide databases, loaded through the registry
// and the dispatch layer as the program loads it: what an import stores, what it
// replaces, how the lineups of the providers change, and bad documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "host/importer_fixture.h"
#include "testing/fakes.h"

namespace {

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

// Texts of any length, characters beyond the 16-bit range, attributes in any
// order, and shows in numbers that are not a multiple of any batch (32 shows
// to a statement; 256 shows, or fewer with 1 MB of texts, handed to the writer
// at a time): every show is stored exactly.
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
    for (int count : {1, 31, 32, 33, 70, 257}) {
      // Long texts go to the writer a few shows at a time already.
      if (count > 70 && c.stored.size() > 100000) continue;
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

// A re-import leaves a show stored exactly so as it is, with the generation of
// the import that stored it; of two shows of one channel and start the later
// wins, whatever is stored, in one batch of shows or in two.
TEST_F(ImporterTest, ReimportWritesOnlyWhatChangedAndTheLaterOfOneStartWins) {
  const std::vector<TestChannel> channels = {{"A", "WA", 1}, {"B", "WB", 1}};
  // Enough shows of B between them to end a batch (256 shows).
  const std::vector<TestShow> manyOfB = [] {
    std::vector<TestShow> shows;
    for (int i = 0; i < 300; ++i) {
      char start[32], end[32];
      snprintf(start, sizeof start, "2005-09-%02dT%02d:00:00", 1 + i / 24, i % 24);
      snprintf(end, sizeof end, "2005-09-%02dT%02d:30:00", 1 + i / 24, i % 24);
      shows.push_back({"B", start, end, "b", "", ""});
    }
    return shows;
  }();
  const TestShow a0 = {"A", "2005-09-16T00:00:00", "2005-09-16T01:00:00", "old 0", "", ""};
  const TestShow a1 = {"A", "2005-09-16T01:00:00", "2005-09-16T02:00:00", "old 1", "", ""};
  TestShow a1Changed = a1;
  a1Changed.title = "changed";
  static const struct {
    const char* name;
    bool apart;  // the two shows of A 01:00 in different batches
    bool changedLast;
  } kCases[] = {
      {"one batch, the stored one last", false, false},
      {"one batch, the changed one last", false, true},
      {"two batches, the stored one last", true, false},
      {"two batches, the changed one last", true, true},
  };
  for (const auto& c : kCases) {
    std::string db = NewDatabase(std::string("db-") + std::to_string(&c - kCases));
    std::vector<TestShow> first = manyOfB;
    first.insert(first.begin(), {a0, a1});
    ASSERT_EQ("", Import(db, EpgDocument(2, channels, first))) << c.name;

    std::vector<TestShow> second = {a0, c.changedLast ? a1 : a1Changed};
    if (c.apart) second.insert(second.end(), manyOfB.begin(), manyOfB.end());
    second.push_back(c.changedLast ? a1Changed : a1);
    if (!c.apart) second.insert(second.end(), manyOfB.begin(), manyOfB.end());
    ASSERT_EQ("", Import(db, EpgDocument(2, channels, second))) << c.name;

    const std::string got = DumpShowGenerations(db);
    const std::string wantA = c.changedLast ? "A|2005-09-16T00:00:00|old 0|1\n"
                                              "A|2005-09-16T01:00:00|changed|2\n"
                                            : "A|2005-09-16T00:00:00|old 0|1\n"
                                              "A|2005-09-16T01:00:00|old 1|2\n";
    EXPECT_EQ(wantA, got.substr(0, wantA.size())) << c.name;
    // Every show of B is stored exactly so already.
    EXPECT_EQ(std::string::npos, got.find("|b|2\n")) << c.name;
    EXPECT_NE(std::string::npos, got.find("B|2005-09-13T11:00:00|b|1\n")) << c.name;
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
// document's window, like a station that stays keeps its own; within the window
// the document's shows replace them.
TEST_F(ImporterTest, AMovedStationTakesItsShowsAlong) {
  std::string db = NewDatabase("db");
  ASSERT_EQ("", Import(db, EpgDocument(3, {{"M", "WM", 0}, {"S", "WS", 0}},
                                       Hourly({"M", "S"}, 0, 4, "sd"))));
  ASSERT_EQ("", Import(db, EpgDocument(2, {{"M", "WM", 1}},
                                       {{"M", "2005-09-16T01:30:00", "2005-09-16T03:00:00",
                                         "hd", "", ""}})));
  EXPECT_EQ(
      "2|M|2005-09-16T00:00:00|2005-09-16T01:00:00|sd 0\n"
      "2|M|2005-09-16T01:00:00|2005-09-16T02:00:00|sd 1\n"
      "2|M|2005-09-16T01:30:00|2005-09-16T03:00:00|hd\n"
      "2|M|2005-09-16T03:00:00|2005-09-16T04:00:00|sd 3\n"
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

}  // namespace
