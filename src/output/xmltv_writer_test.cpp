// The XMLTV document: the golden document of a fixture reply in two time zones,
// the programme's elements case by case, the channel names, the order, and a
// write failure.

#include "output/xmltv_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "listings/process_data.h"
#include "testing/fakes.h"

namespace {

// The testdata tree is looked up under SKYVARN_SOURCE_DIR; without that variable the tests must
// run from the source root, since the paths become relative to the current directory.
std::string SourceDir() {
  const char* dir = getenv("SKYVARN_SOURCE_DIR");
  return dir ? dir : ".";
}


// The whole document is gathered in memory with a fixed source URL and an empty first start, so no
// airing is filtered out; the tests compare this streamed text with the file WriteXmltvFile
// writes.
std::string Document(const CProcessData& data) {
  std::string text;
  WriteXmltv(data, {"http://service.test/tvlistings/xtvdService", ""},
             [&text](std::string_view piece) { text.append(piece); });
  return text;
}

// The search resumes one byte past each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The text from the first "<tag" to the end of its element's last line.
std::string Fragment(const std::string& document, const std::string& tag) {
  const size_t from = document.find("<" + tag);
  if (from == std::string::npos) return "<none>";
  const size_t to = document.find("</" + tag + ">\n", from);
  // The length runs through the closing line: "</" + tag + ">\n" is tag.size() + 4 bytes, so for
  // "channel" the 11 bytes of "</channel>\n" are kept.
  return document.substr(from, to + tag.size() + 4 - from);
}

// Each pass converts the same fixture under a different TZ and needs the file to equal the golden
// document, the streamed text and an empty console.
TEST(WriteXmltv, GoldenDocumentOfAFixtureReplyInAnyTimeZone) {
  // An airing of the reply runs across the US spring clock change (2006-04-02
  // 07:00 UTC); the document holds UTC instants and does not change with the zone.
  for (const char* zone : {"UTC", "America/New_York"}) {
    // TZ is set for this pass of the loop, so any local-time conversion in the conversion or the
    // writer would show up as a difference between the two passes.
    CScopedEnv tz("TZ", zone);
    CFakePlatform fake;
    CTempDir dir;
    const std::string ini = SourceDir() + "/testdata/xmltv/channels.ini";
    // The ini is served through the fake profile under its own path; the conversion below is
    // handed that same path.
    fake.profile.m_files[ini] = ReadFileOrMissing(ini);
    // The reply is written into the temporary directory as SkyvarnEPGData.xml, and
    // ConvertDataDirectData is given that directory.
    dir.Write("SkyvarnEPGData.xml", ReadFileOrMissing(SourceDir() + "/testdata/xmltv/reply.xml"));
    CProcessData data(fake.platform);
    // On a failed conversion the console text is printed to explain it.
    ASSERT_TRUE(data.ConvertDataDirectData(dir.path(), ini)) << fake.console.m_out;
    // The conversion's own output is cleared, so the check at the end of the pass sees only what
    // the writer printed.
    fake.console.m_out.clear();

    const std::string golden = SourceDir() + "/testdata/xmltv/golden.xml";
    int error = 0;
    ASSERT_TRUE(WriteXmltvFile(data, {"http://service.test/tvlistings/xtvdService", ""},
                               dir.path() + "/guide.xml", &error));
    const std::string got = ReadFileOrMissing(dir.path() + "/guide.xml");
    // SKYVARN_UPDATE_GOLDEN=1 rewrites the golden document for review as a diff.
    if (getenv("SKYVARN_UPDATE_GOLDEN")) {
      // The golden file is rewritten before the comparison, so with SKYVARN_UPDATE_GOLDEN set that
      // comparison passes and the change shows up only as a diff of the golden file; binary mode
      // keeps the bytes exact.
      FILE* f = fopen(golden.c_str(), "wb");
      ASSERT_NE(f, nullptr) << golden;
      fwrite(got.data(), 1, got.size(), f);
      fclose(f);
    }
    EXPECT_EQ(got, ReadFileOrMissing(golden)) << zone;
    // The file must be byte for byte the streamed document: WriteXmltvFile adds nothing of its
    // own.
    EXPECT_EQ(got, Document(data)) << zone;
    EXPECT_EQ(fake.console.m_out, "") << zone;
    // Each pass frees its model before the next zone is tried.
    data.Cleanup();
  }
}

// A model of one station "S1" and one airing of program "P1" at 2006-04-02 06:30 UTC.
struct CModel {
  CFakePlatform fake;
  // fake is declared first, so it is constructed before data takes its platform.
  CProcessData data{fake.platform};
  CStation* station;
  CSchedule* schedule;
  CProgram* program;

  // The pointers hold until more records are added.
  CModel() {
    // Add returns a pair whose first member is the record; the call sign WAAA is the name the
    // channel tests start from.
    station = data.m_stations.Add("S1").first;
    station->m_callSign = "WAAA";
    program = data.m_programs.Add("P1").first;
    program->m_title = "T";
    schedule = &data.m_schedules.emplace_back();
    schedule->m_programId = "P1";
    schedule->m_stationId = "S1";
    // Starting at 06:30 UTC with PT00H30M, the airing stops at 07:00, which the expected start and
    // stop attributes below encode.
    schedule->m_time = "2006-04-02T06:30:00Z";
    schedule->m_duration = "PT00H30M";
  }
  // Every model is cleaned up on destruction, so each table case can build its own.
  ~CModel() { data.Cleanup(); }
};

// Each case changes the one airing and program of a fresh model; the programme is then expected to
// hold its title followed by exactly the case's lines, in that order.
TEST(WriteXmltv, ProgrammeElementsOnlyWhereTheListingGivesThem) {
  static const struct {
    const char* name;
    void (*setup)(CSchedule& s, CProgram& p);
    const char* want;  // the programme's lines after its title
  } kCases[] = {
      {"bare airing", [](CSchedule&, CProgram&) {}, ""},
      {"flags false in any spelling write nothing",
       [](CSchedule& s, CProgram&) {
         s.m_stereo = "false";
         s.m_closeCaptioned = "FALSE";
         // "no" counts as false here, alongside "false" in any case.
         s.m_subTitled = "no";
         s.m_dolby = "false";
       },
       ""},
      {"flags true in any case",
       [](CSchedule& s, CProgram&) {
         s.m_stereo = "True";
         s.m_closeCaptioned = "TRUE";
         s.m_subTitled = "true";
         // m_hdtv is a bool, unlike the text flags around it, and gives the video quality element
         // that comes before audio.
         s.m_hdtv = true;
       },
       "    <video>\n      <quality>HDTV</quality>\n    </video>\n"
       "    <audio>\n      <stereo>stereo</stereo>\n    </audio>\n"
       "    <subtitles type=\"teletext\"/>\n    <subtitles type=\"onscreen\"/>\n"},
      {"the Dolby sound in place of stereo",
       [](CSchedule& s, CProgram&) {
         s.m_stereo = "true";
         // With Dolby set, its text is lowercased and replaces "stereo" as the stereo element's
         // value.
         s.m_dolby = "Dolby Digital";
       },
       "    <audio>\n      <stereo>dolby digital</stereo>\n    </audio>\n"},
      {"a repeat without an original air date", [](CSchedule& s, CProgram&) { s.m_repeat = true; },
       "    <previously-shown/>\n"},
      {"the original air date as date and as first showing",
       [](CSchedule& s, CProgram& p) {
         s.m_repeat = true;
         // A repeat with an air date of 1999-05-04 gives both <date>19990504</date> and
         // previously-shown start="19990504".
         p.m_originalAirDate = "1999-05-04";
       },
       "    <date>19990504</date>\n    <previously-shown start=\"19990504\"/>\n"},
      {"the year before the original air date",
       [](CSchedule&, CProgram& p) {
         p.m_year = "1984";
         // Not a repeat, so no previously-shown; the year wins over the air date for <date>.
         p.m_originalAirDate = "1999-05-04";
       },
       "    <date>1984</date>\n"},
      {"dates that are not dates are left out",
       [](CSchedule&, CProgram& p) {
         // A two-digit year and an air date not in YYYY-MM-DD form are both dropped.
         p.m_year = "84";
         p.m_originalAirDate = "May 4";
       },
       ""},
      {"genres, then the show type once",
       [](CSchedule&, CProgram& p) {
         p.m_genres = "Sitcom, Series";
         // The show type equals a genre already written, so no third category appears.
         p.m_showType = "Series";
       },
       "    <category>Sitcom</category>\n    <category>Series</category>\n"},
      {"run time in minutes", [](CSchedule&, CProgram& p) { p.m_runTime = "PT02H05M"; },
       "    <length units=\"minutes\">125</length>\n"},
      {"a run time that cannot be read", [](CSchedule&, CProgram& p) { p.m_runTime = "90"; }, ""},
      {"episode numbers: onscreen and the part",
       [](CSchedule& s, CProgram& p) {
         p.m_syndicatedEpisodeNumber = "105";
         s.m_partNumber = "2";
         s.m_partTotal = "3";
       },
       "    <episode-num system=\"onscreen\">105</episode-num>\n"
       "    <episode-num system=\"xmltv_ns\">..1/3</episode-num>\n"},
      {"a part without its total is not numbered",
       [](CSchedule& s, CProgram&) { s.m_partNumber = "1"; }, ""},
      {"ratings: V-chip, MPAA, then each advisory",
       [](CSchedule& s, CProgram& p) {
         // The V-chip code "TVM" is written as "TV-MA".
         s.m_tvRating = "TVM";
         p.m_mpaaRating = "R";
         // The expected output lists the sex advisory before violence, one rating element for
         // each.
         p.m_sexAdvisory = p.m_violenceAdvisory = true;
       },
       "    <rating system=\"VCHIP\">\n      <value>TV-MA</value>\n    </rating>\n"
       "    <rating system=\"MPAA\">\n      <value>R</value>\n    </rating>\n"
       "    <rating system=\"advisory\">\n      <value>Sexual Content</value>\n    </rating>\n"
       "    <rating system=\"advisory\">\n      <value>Violence</value>\n    </rating>\n"},
      {"star ratings out of four", [](CSchedule&, CProgram& p) { p.m_starRating = "**+"; },
       "    <star-rating>\n      <value>2.5/4</value>\n    </star-rating>\n"},
      {"a half star alone", [](CSchedule&, CProgram& p) { p.m_starRating = "+"; },
       "    <star-rating>\n      <value>0.5/4</value>\n    </star-rating>\n"},
      {"four stars", [](CSchedule&, CProgram& p) { p.m_starRating = "****"; },
       "    <star-rating>\n      <value>4/4</value>\n    </star-rating>\n"},
      {"credits in the DTD's order, one element per name, empty names left out",
       [](CSchedule&, CProgram& p) {
         p.m_guestStars = "G One";
         p.m_hosts = "H One";
         p.m_producers = "P One";
         p.m_executiveProducers = "E One";
         p.m_writers = "W One";
         // The list is split at commas and each name trimmed: the empty item is dropped and "Cy "
         // becomes "Cy"; the executive producer comes before the producer in the output.
         p.m_actors = "Ann Smith, , Bob Jones, Lee, Cy ";
         p.m_directors = "D One";
       },
       "    <credits>\n      <director>D One</director>\n      <actor>Ann Smith</actor>\n"
       "      <actor>Bob Jones</actor>\n      <actor>Lee</actor>\n      <actor>Cy</actor>\n"
       "      <writer>W One</writer>\n"
       "      <producer>E One</producer>\n      <producer>P One</producer>\n"
       "      <presenter>H One</presenter>\n      <guest>G One</guest>\n    </credits>\n"},
  };
  // A new model per case keeps one case's fields out of the next.
  for (const auto& c : kCases) {
    CModel model;
    c.setup(*model.schedule, *model.program);
    EXPECT_EQ(Fragment(Document(model.data), "programme"),
              std::string("<programme start=\"20060402063000 +0000\" stop=\"20060402070000 "
                          "+0000\" channel=\"IS1.labs.zap2it.com\">\n    <title>T</title>\n") +
                  c.want + "  </programme>\n")
        << c.name;
  }
}

TEST(WriteXmltv, TextKeepsEveryCharacterXmlAllows) {
  CModel model;
  // Multi-byte UTF-8 passes through unchanged, the \x01 control byte (not allowed in XML 1.0) is
  // dropped, and &, < and > are escaped.
  model.program->m_title = "Caf\xC3\xA9 \xE6\x97\xA5\x01 & <b>";
  model.program->m_description = "line\r\nnext";
  const std::string got = Fragment(Document(model.data), "programme");
  EXPECT_NE(got.find("<title>Caf\xC3\xA9 \xE6\x97\xA5 &amp; &lt;b&gt;</title>\n"),
            std::string::npos)
      << got;
  // The CR is written as &#13; because a reader's line-end handling would otherwise turn "\r\n"
  // into a lone "\n"; the LF stays literal.
  EXPECT_NE(got.find("<desc>line&#13;\nnext</desc>\n"), std::string::npos) << got;
}

// The display names of each case are joined with "|" in document order, so both the names and
// their order are checked.
TEST(WriteXmltv, ChannelNames) {
  static const struct {
    const char* name;
    void (*setup)(CStation& s);
    const char* want;  // the display-name lines
  } kCases[] = {
      {"mapped digital sub-channel",
       [](CStation& s) {
         // With a sub-channel, the RF channel 52 is used rather than the reference channel 7,
         // giving "52-1".
         s.m_rfChannel = 52;
         s.m_referenceChannel = 7;
         s.m_subChannel = 1;
         s.m_name = "WAAA Detroit";
         s.m_affiliate = "ABC";
       },
       "52-1|52-1 WAAA|WAAA|WAAA Detroit|ABC|"},
      {"digital without an RF channel: the lineup's channel",
       [](CStation& s) {
         // Without an RF channel, the reference channel 3 takes its place in "3-2".
         s.m_referenceChannel = 3;
         s.m_subChannel = 2;
       },
       "3-2|3-2 WAAA|WAAA|"},
      {"the lineup's channel",
       [](CStation& s) {
         s.m_rfChannel = 36;
         // Without a sub-channel, the reference channel 7 is used even though an RF channel is
         // set.
         s.m_referenceChannel = 7;
       },
       "7|7 WAAA|WAAA|"},
      {"no lineup: no channel number", [](CStation& s) { s.m_rfChannel = 36; }, "WAAA|"},
      {"a name given twice is written once",
       [](CStation& s) {
         // The name equals the call sign, so it appears once.
         s.m_name = "WAAA";
         s.m_affiliate = "PBS";
       },
       "WAAA|PBS|"},
      {"no name at all: the station id", [](CStation& s) { s.m_callSign = ""; }, "S1|"},
  };
  for (const auto& c : kCases) {
    CModel model;
    c.setup(*model.station);
    const std::string channel = Fragment(Document(model.data), "channel");
    std::string names;
    for (size_t at = channel.find("<display-name>"); at != std::string::npos;
         at = channel.find("<display-name>", at + 1)) {
      // 14 is the length of "<display-name>".
      const size_t from = at + 14;
      names += channel.substr(from, channel.find("</display-name>", from) - from) + "|";
    }
    EXPECT_EQ(names, c.want) << c.name;
    // rfind with position 0 is a prefix test: the channel element must open the fragment.
    EXPECT_EQ(channel.rfind("<channel id=\"IS1.labs.zap2it.com\">\n", 0), 0u) << channel;
  }
}

TEST(WriteXmltv, ProgrammesByChannelThenStart) {
  CModel model;
  // S0 is added after S1 yet must come first, in both channels and programmes.
  model.data.m_stations.Add("S0");
  // The later start is added first, so the output order can only come from sorting by start.
  for (const char* at : {"2006-04-02T05:00:00Z", "2006-04-01T23:00:00Z"}) {
    for (const char* station : {"S1", "S0"}) {
      CSchedule& a = model.data.m_schedules.emplace_back();
      a.m_programId = "P1";
      a.m_stationId = station;
      a.m_time = at;
      a.m_duration = "PT00H30M";
    }
  }
  const std::string document = Document(model.data);
  std::string order;
  for (size_t at = document.find("<programme "); at != std::string::npos;
       at = document.find("<programme ", at + 1)) {
    // Offset 18 skips the 18 bytes of "<programme start=\"" and keeps YYYYMMDDhh; the 10 skips the
    // 9 bytes of "channel=\"" plus the leading "I" and keeps the two-character station id.
    order += document.substr(at + 18, 10) + " " +
             document.substr(document.find("channel=\"", at) + 10, 2) + "|";
  }
  // S1's last entry is the model's own 06:30 airing.
  EXPECT_EQ(order, "2006040123 S0|2006040205 S0|2006040123 S1|2006040205 S1|2006040206 S1|");
  EXPECT_LT(document.find("<channel id=\"IS0."), document.find("<channel id=\"IS1."));
}

TEST(WriteXmltv, AiringsBeforeTheFirstStartAreLeftOut) {
  CModel model;  // one airing at 2006-04-02 06:30
  // 23:59 the day before is earlier than the first start and dropped; 00:00 equals it and stays,
  // since only earlier starts are left out.
  for (const char* at : {"2006-04-01T23:59:00Z", "2006-04-02T00:00:00Z"}) {
    CSchedule& a = model.data.m_schedules.emplace_back();
    a.m_programId = "P1";
    a.m_stationId = "S1";
    a.m_time = at;
    a.m_duration = "PT00H30M";
  }
  std::string text;
  WriteXmltv(model.data, {"", "20060402000000"},
             [&text](std::string_view piece) { text.append(piece); });
  // The two left are the 00:00 airing and the model's 06:30 one.
  EXPECT_EQ(Count(text, "<programme "), 2u);
  EXPECT_EQ(text.find("20060401235900"), std::string::npos);
  EXPECT_NE(text.find("start=\"20060402000000 +0000\""), std::string::npos);
  // With an empty first start all three airings are written.
  EXPECT_EQ(Count(Document(model.data), "<programme "), 3u);
}

TEST(WriteXmltvFile, AFailedWriteReportsItsErrorAndLeavesTheTargetAlone) {
  CModel model;
  CTempDir dir;
  int error = 0;
  // A target in a directory that does not exist fails at once with ENOENT; the default settings
  // are enough here.
  EXPECT_FALSE(WriteXmltvFile(model.data, {}, dir.path() + "/missing/guide.xml", &error));
  EXPECT_EQ(error, ENOENT);

  // A target that is a directory: the finished file cannot be renamed onto it, and
  // nothing is left beside it.
  ASSERT_EQ(mkdir((dir.path() + "/taken.xml").c_str(), 0700), 0);
  error = 0;
  EXPECT_FALSE(WriteXmltvFile(model.data, {}, dir.path() + "/taken.xml", &error));
  // The error is the one the rename onto a directory reports.
  EXPECT_EQ(error, EISDIR);
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names += entry.path().filename().string() + "|";
  }
  // Only the directory remains, so the temporary file was removed after the failed rename.
  EXPECT_EQ(names, "taken.xml|");
}

}  // namespace
