// The EPG documents: golden documents from a fixture reply, the show line's
// attribute rules, the empty document and write failures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "listings/process_data.h"
#include "output/epg_writer.h"
#include "testing/fakes.h"
#include "testing/memory_probe.h"

namespace {

// Root of the testdata paths: SKYVARN_SOURCE_DIR when set, otherwise the current directory.
std::string SourceDir() {
  const char* dir = getenv("SKYVARN_SOURCE_DIR");
  return dir ? dir : ".";
}


// The document with its Channel lines in sorted order: the golden documents
// were made when the station map had no order of its own.
std::string SortChannels(const std::string& document) {
  // Lines keep their '\n'; a last line without one is kept too, so joining them gives back the
  // document byte for byte.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < document.size()) {
    size_t end = document.find('\n', at);
    end = end == std::string::npos ? document.size() : end + 1;
    lines.push_back(document.substr(at, end - at));
    at = end;
  }
  auto isChannel = [](const std::string& l) { return l.rfind("    <Channel ", 0) == 0; };
  // Only the first run of consecutive Channel lines is sorted. With no Channel line, first and
  // last are both the end, and the document comes back unchanged.
  auto first = std::find_if(lines.begin(), lines.end(), isChannel);
  auto last = std::find_if_not(first, lines.end(), isChannel);
  std::sort(first, last);
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// A copy of the head the writer emits, byte for byte: a change to kDocumentHead must be repeated
// here.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<corvanaEPG xmlns=\"urn:corvana:epg\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:fn=\"http://www.w3.org/2004/10/xpath-functions\" "
    "xmlns:xdt=\"http://www.w3.org/2004/10/xpath-datatypes\" Version=\"2\" "
    "CaptureTime=\"0105-02-03T18:54:50\">\n";

TEST(GenerateXMLOutput, GoldenDocumentsFromAFixtureReplyInAnyTimeZone) {
  // The reply holds an airing across the US spring clock change (2006-04-02 07:00
  // UTC); the documents do not depend on the machine's zone.
  for (const char* zone : {"UTC", "America/New_York", "Europe/London"}) {
    CScopedEnv tz("TZ", zone);
    CFakePlatform fake;
    CTempDir dir;
    std::string ini = SourceDir() + "/testdata/listings/golden_channels.ini";
    // The fake platform's profile is given the ini's contents under its path, which is the path
    // handed to ConvertDataDirectData below.
    fake.profile.m_files[ini] = ReadFileOrMissing(ini);
    // The reply goes into the temporary directory as SkyvarnEPGData.xml; the conversion is given
    // that directory.
    dir.Write("SkyvarnEPGData.xml",
              ReadFileOrMissing(SourceDir() + "/testdata/listings/golden_reply.xml"));
    CProcessData data(fake.platform);
    ASSERT_TRUE(data.ConvertDataDirectData(dir.path(), ini)) << fake.console.m_out;
    // Output of the conversion is dropped, so the check at the end covers only the writer, which
    // must print nothing.
    fake.console.m_out.clear();

    // HD documents get provider id 2 and SD documents 3, as in the golden files.
    EXPECT_TRUE(
        WriteEpgDocument(data, fake.console, dir.path(), "corvanaEPGDataHD.xml", 2, true))
        << zone;
    EXPECT_TRUE(
        WriteEpgDocument(data, fake.console, dir.path(), "corvanaEPGDataSD.xml", 3, false))
        << zone;
    for (const char* cls : {"HD", "SD"}) {
      std::string got =
          SortChannels(ReadFileOrMissing(dir.path() + "/corvanaEPGData" + cls + ".xml"));
      std::string golden = SourceDir() + "/testdata/output/golden_" +
                           std::string(cls == std::string("HD") ? "hd" : "sd") + ".xml";
      // SKYVARN_UPDATE_GOLDEN=1 rewrites the golden documents for review as a diff.
      if (getenv("SKYVARN_UPDATE_GOLDEN")) {
        // The golden file is rewritten before the comparison, so the comparison then passes, and
        // the change shows up as a diff of the golden files.
        FILE* f = fopen(golden.c_str(), "wb");
        ASSERT_NE(f, nullptr) << golden;
        fwrite(got.data(), 1, got.size(), f);
        fclose(f);
      }
      EXPECT_EQ(got, ReadFileOrMissing(golden)) << zone << " " << cls;
    }
    EXPECT_EQ(fake.console.m_out, "") << zone;
    // Each zone starts from a fresh model, so the model of this pass is released here.
    data.Cleanup();
  }
}

TEST(GenerateXMLOutput, ShowLineAttributes) {
  struct CCase {
    const char* name;
    void (*setup)(CSchedule& s, CProgram& p);
    // Only the tail of the Show line differs between cases; the rest of the document is built
    // below from the one station and the one airing.
    const char* want;  // after "    <Show StartTime=... ChannelID=\"S1\""
  };
  // A description, an original air date or a repeat flag each make the writer use a start and an
  // end tag; with none of them the line ends in "/>".
  static const CCase kCases[] = {
      {"bare show", [](CSchedule&, CProgram&) {}, " Title=\"T\" Episode=\"\"/>\n"},
      {"repeat without description has start and end tag",
       [](CSchedule& s, CProgram&) { s.m_repeat = true; },
       " Title=\"T\" Episode=\"\" Repeat=\"true\"></Show>\n"},
      {"original air date alone gives an empty element with end tag",
       [](CSchedule&, CProgram& p) { p.m_originalAirDate = "1999-05-04"; },
       " Title=\"T\" OrigAirDate=\"1999-05-04T00:00:00\" Episode=\"\"></Show>\n"},
      {"every attribute in order",
       [](CSchedule& s, CProgram& p) {
         p.m_subtitle = "Ep";
         p.m_extendedCategory = "Drama, Crime";
         p.m_category = "Drama";
         p.m_actors = "A B, C D";
         s.m_hdtv = true;
         s.m_tvRating = "TV14";
         p.m_mpaaRating = "PG-13";
         p.m_starRating = "**+";
         p.m_languageAdvisory = p.m_nudityAdvisory = p.m_sexAdvisory = p.m_violenceAdvisory = true;
         s.m_repeat = true;
         p.m_description = "D";
         p.m_originalAirDate = "2001-02-03";
       },
       " Title=\"T\" OrigAirDate=\"2001-02-03T00:00:00\" Episode=\"Ep\""
       " ExtendedCategory=\"Drama, Crime\" Category=\"Drama\" Credits=\"A B, C D\" HDTV=\"true\""
       " TVRating=\"TV14\" MPAARating=\"PG-13\" StarRating=\"**+\" Language=\"true\""
       " Nudity=\"true\" Sex=\"true\" Violence=\"true\" Repeat=\"true\">D</Show>\n"},
      {"every text value escaped",
       [](CSchedule& s, CProgram& p) {
         // As C text this is: A & <B> "C" 'D', a backslash before "E" and before the closing
         // quote, then a lone backslash before F. The expectation shows that a backslash before a
         // quote is dropped, while a lone backslash is kept.
         p.m_title = "A & <B> \"C\" 'D' \\\"E\\\" \\F";
         p.m_subtitle = "<s>";
         p.m_extendedCategory = "R&B";
         p.m_category = "\"c\"";
         p.m_actors = "O'Neil";
         s.m_tvRating = "<r>";
         p.m_mpaaRating = "&";
         p.m_starRating = "'";
         // The writer appends T00:00:00 to whatever text the air date holds and does not check it,
         // hence &#34;T00:00:00.
         p.m_originalAirDate = "\"";
         // A newline in the description is written as it is.
         p.m_description = "x < y & z\nnext";
       },
       " Title=\"A &#38; &#60;B&#62; &#34;C&#34; &#39;D&#39; &#34;E&#34; \\F\""
       " OrigAirDate=\"&#34;T00:00:00\" Episode=\"&#60;s&#62;\" ExtendedCategory=\"R&#38;B\""
       " Category=\"&#34;c&#34;\" Credits=\"O&#39;Neil\" TVRating=\"&#60;r&#62;\""
       " MPAARating=\"&#38;\" StarRating=\"&#39;\">x &#60; y &#38; z\nnext</Show>\n"},
      {"characters above U+00FF as references, Latin-1 as single bytes",
       [](CSchedule&, CProgram& p) {
         // In UTF-8: é, then the euro sign, then a four-byte character. In the output, é becomes
         // the single byte 0xE9, while the euro sign and the four-byte character become numeric
         // references.
         p.m_title = "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
         // Two characters: one above U+00FF, written as a reference, and ÿ (U+00FF), written as
         // the single byte 0xFF.
         p.m_description = "\xE6\x97\xA5\xC3\xBF";
       },
       " Title=\"Caf\xE9 &#8364; &#128512;\" Episode=\"\">&#26085;\xFF</Show>\n"},
  };
  for (const auto& c : kCases) {
    CFakePlatform fake;
    CTempDir dir;
    CProcessData data(fake.platform);
    // A station with no fields set is SD: the expected Channel line shows SubChannel 0 and
    // ChannelType Analog.
    data.m_stations.Add("S1");
    CProgram& program = *data.m_programs.Add("P1").first;
    program.m_title = "T";
    CSchedule& schedule = data.m_schedules.emplace_back();
    schedule.m_programId = "P1";
    schedule.m_stationId = "S1";
    schedule.m_time = "2005-09-16T04:00:00Z";
    schedule.m_duration = "PT01H30M";
    // The setup runs after the defaults, so a case may overwrite the title as well as set new
    // fields.
    c.setup(schedule, program);
    ASSERT_TRUE(WriteEpgDocument(data, fake.console, dir.path(), "sd.xml", 3, false)) << c.name;
    EXPECT_EQ(ReadFileOrMissing(dir.path() + "/sd.xml"),
              std::string(kHead) +
                  "  <Provider ID=\"3\" Name=\"Zap2it DataDirect\" ProviderType=\"Analog\">\n"
                  "    <Channel ID=\"S1\" CallSign=\"\" RfChannel=\"0\" ReferenceChannel=\"0\" "
                  "SubChannel=\"0\" ChannelType=\"Analog\" Network=\"\"/>\n"
                  "    <Show StartTime=\"2005-09-16T04:00:00\" EndTime=\"2005-09-16T05:30:00\" "
                  "ChannelID=\"S1\"" +
                  c.want + "  </Provider>\n</corvanaEPG>")
        << c.name;
    data.Cleanup();
  }
}

TEST(GenerateXMLOutput, NothingOfTheClassGivesTheFiveLineDocument) {
  CFakePlatform fake;
  CTempDir dir;
  CProcessData data(fake.platform);
  // S1 is the only station, and it is HD. The SD document therefore gets neither a Channel line
  // nor a Show line. The airing on S9 is dropped because no station is found for it.
  data.m_stations.Add("S1").first->m_subChannel = -1;  // a negative sub-channel is HD too
  // An airing on the HD station, and one on a station that does not exist.
  data.m_programs.Add("P1");
  for (const char* stationId : {"S1", "S9"}) {
    CSchedule& schedule = data.m_schedules.emplace_back();
    schedule.m_programId = "P1";
    schedule.m_stationId = stationId;
    schedule.m_time = "2005-09-16T04:00:00Z";
    schedule.m_duration = "PT01H30M";
  }
  // False only reports that nothing of the class was written: the file is still made, with the
  // head, the Provider element and the tail.
  EXPECT_FALSE(WriteEpgDocument(data, fake.console, dir.path(), "sd.xml", 3, false));
  EXPECT_EQ(ReadFileOrMissing(dir.path() + "/sd.xml"),
            std::string(kHead) +
                "  <Provider ID=\"3\" Name=\"Zap2it DataDirect\" ProviderType=\"Analog\">\n"
                "  </Provider>\n</corvanaEPG>");
  EXPECT_TRUE(WriteEpgDocument(data, fake.console, dir.path(), "hd.xml", 2, true));
  EXPECT_NE(
      ReadFileOrMissing(dir.path() + "/hd.xml").find("SubChannel=\"-1\" ChannelType=\"Digital\""),
      std::string::npos);
  EXPECT_EQ(fake.console.m_out, "");
  data.Cleanup();
}

TEST(GenerateXMLOutput, WriteFailureIsOneLineAndFalse) {
  CTempDir dir;
  // A directory where the document should go: the finished file cannot take its
  // place. And a directory that does not exist: the file cannot be created.
  ASSERT_EQ(mkdir((dir.path() + "/taken").c_str(), 0777), 0);
  dir.Write("taken/inside", "x");
  static const struct {
    const char* name;
    const char* subdir;
    const char* file;
    const char* reason;
    int error;
  } kCases[] = {
      {"missing directory", "/missing", "hd.xml", "No such file or directory", ENOENT},
      {"a directory in the way", "", "taken", "Is a directory", EISDIR},
  };
  for (const auto& c : kCases) {
    CFakePlatform fake;
    CProcessData data(fake.platform);
    data.m_stations.Add("S1").first->m_subChannel = 1;
    std::string directory = dir.path() + c.subdir;
    int error = 0;
    EXPECT_FALSE(WriteEpgDocument(data, fake.console, directory, c.file, 2, true, &error))
        << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // One line naming the full path, then the system's text for the errno value.
    EXPECT_EQ(fake.console.m_out, "Cannot write the EPG document [" + directory + "/" + c.file +
                                      "]: " + c.reason + "\n")
        << c.name;
    // No staging file with the ".partial" suffix is left behind by either failure.
    EXPECT_EQ(ReadFileOrMissing(directory + "/" + c.file + ".partial"), "<missing>") << c.name;
    data.Cleanup();
  }
  // The directory that was in the way keeps what it held.
  EXPECT_EQ(ReadFileOrMissing(dir.path() + "/taken/inside"), "x");
}

TEST(GenerateXMLOutput, ReplacesAnEarlierDocumentWhole) {
  CFakePlatform fake;
  CTempDir dir;
  // The earlier document is longer than the new one, so any leftover tail would show in the
  // comparison.
  dir.Write("sd.xml", std::string(100000, 'z'));
  CProcessData data(fake.platform);
  EXPECT_FALSE(WriteEpgDocument(data, fake.console, dir.path(), "sd.xml", 3, false));
  EXPECT_EQ(ReadFileOrMissing(dir.path() + "/sd.xml"),
            std::string(kHead) +
                "  <Provider ID=\"3\" Name=\"Zap2it DataDirect\" ProviderType=\"Analog\">\n"
                "  </Provider>\n</corvanaEPG>");
}

// The (ChannelID, StartTime) of every Show line of a document, in order.
std::vector<std::string> ShowKeys(const std::string& document) {
  std::vector<std::string> keys;
  for (size_t at = document.find("<Show "); at != std::string::npos;
       at = document.find("<Show ", at + 1)) {
    // The 11 is the length of StartTime=" and of ChannelID=". The start is taken as 19 characters,
    // the width of a time with a four-digit year, and matches the reply's time without its Z.
    const size_t start = document.find("StartTime=\"", at) + 11;
    const size_t channel = document.find("ChannelID=\"", at) + 11;
    keys.push_back(document.substr(channel, document.find('"', channel) - channel) + " " +
                   document.substr(start, 19));
  }
  return keys;
}

TEST(GenerateXMLOutput, ManyAiringsComeOutOnceEachInModelOrder) {
  // Enough airings for many blocks of the writer, in runs per station as a reply
  // has them, HD and SD mixed, with airings that are left out on the way: an
  // unknown program, an unreadable time, a station that does not exist.
  CFakePlatform fake;
  CTempDir dir;
  CProcessData data(fake.platform);
  for (const char* id : {"HD1", "SD1", "HD2", "SD2"}) {
    // A sub-channel of 1 makes a station HD; 0 makes it SD.
    data.m_stations.Add(id).first->m_subChannel = id[0] == 'H' ? 1 : 0;
  }
  // Only P1 exists, so every airing given P2 has an unknown program.
  data.m_programs.Add("P1").first->m_title = "Title";
  const char* const kStations[] = {"HD1", "SD1", "HD2", "SD2", "XX"};
  std::vector<std::string> wantHd;
  std::vector<std::string> wantSd;
  for (int i = 0; i < 20000; ++i) {
    CSchedule& schedule = data.m_schedules.emplace_back();
    // The station changes every 700 airings, cycling through the five ids. XX has no station.
    const char* station = kStations[(i / 700) % 5];
    schedule.m_stationId = station;
    schedule.m_programId = i % 97 == 5 ? "P2" : "P1";
    char time[32];
    // For example, i = 2130 gives month 1 + 1 = 2, day 1 + 26 % 25 = 2, hour 35 % 24 = 11 and
    // minute 30: "2005-02-02T11:30:00Z". The times are not in order; the document keeps the
    // model's order regardless.
    snprintf(time, sizeof time, "2005-%02d-%02dT%02d:%02d:00Z", 1 + i / 2000 % 12, 1 + i / 80 % 25,
             i / 60 % 24, i % 60);
    schedule.m_time = i % 101 == 7 ? std::string_view("garbage") : std::string_view(time);
    schedule.m_duration = "PT00H30M";
    // An airing is expected exactly when its station exists, its program is P1 and its time can be
    // read.
    const bool shown = station[0] != 'X' && i % 97 != 5 && i % 101 != 7;
    if (shown) {
      (station[0] == 'H' ? wantHd : wantSd)
          .push_back(std::string(station) + " " + std::string(time, 19));
    }
  }
  ASSERT_TRUE(WriteEpgDocument(data, fake.console, dir.path(), "hd.xml", 2, true));
  ASSERT_TRUE(WriteEpgDocument(data, fake.console, dir.path(), "sd.xml", 3, false));
  const std::string hd = ReadFileOrMissing(dir.path() + "/hd.xml");
  const std::string sd = ReadFileOrMissing(dir.path() + "/sd.xml");
  EXPECT_EQ(ShowKeys(hd), wantHd);
  EXPECT_EQ(ShowKeys(sd), wantSd);
  // Whole lines only, and the document closed once at its end.
  EXPECT_EQ(hd.find("</corvanaEPG>"), hd.size() - 13);
  EXPECT_EQ(sd.find("</corvanaEPG>"), sd.size() - 13);
  EXPECT_EQ(fake.console.m_out, "");
  data.Cleanup();
}

TEST(GenerateXMLOutput, AiringsOfALongDescriptionAreNotHeldTogether) {
#if defined(SKYVARN_OWN_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer's allocator keeps what was freed";
#else
  // One program of a long description aired thousands of times: the document is
  // tens of megabytes, and the writer holds a few of its lines at a time, not
  // thousands of them.
  CFakePlatform fake;
  CTempDir dir;
  CProcessData data(fake.platform);
  data.m_stations.Add("S");
  CProgram& program = *data.m_programs.Add("P").first;
  program.m_title = "T";
  // 8 KiB of description times 4200 airings is about 34 MB of document. The writer's 512 KiB block
  // holds many of these lines and never has to grow for one of them.
  program.m_description = std::string(8 * 1024, 'd');
  constexpr int kAirings = 4200;
  for (int i = 0; i < kAirings; ++i) {
    CSchedule& schedule = data.m_schedules.emplace_back();
    schedule.m_stationId = "S";
    schedule.m_programId = "P";
    char time[32];
    // One airing a minute from March 1 on; i / 1440 moves to the next day every 1440 minutes.
    snprintf(time, sizeof time, "2005-03-%02dT%02d:%02d:00Z", 1 + i / 1440, i / 60 % 24, i % 60);
    schedule.m_time = std::string_view(time);
    schedule.m_duration = "PT00H01M";
  }
  // The peak of the process's resident memory starts again from here.
  {
    // On Linux, writing "5" to clear_refs resets the process's peak resident size (VmHWM) to its
    // current size.
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
  }
  const long before = ProcStatusKiB("VmRSS");
  ASSERT_GT(before, 0);
  ASSERT_TRUE(WriteEpgDocument(data, fake.console, dir.path(), "sd.xml", 3, false));
  const long peak = ProcStatusKiB("VmHWM");
  // Holding the document, or thousands of its lines, would add tens of megabytes; the write may
  // raise the peak by less than 8 MiB.
  EXPECT_LT(peak, before + 8 * 1024) << "resident KiB before " << before << ", peak " << peak;

  const std::string document = ReadFileOrMissing(dir.path() + "/sd.xml");
  EXPECT_EQ(ShowKeys(document).size(), static_cast<size_t>(kAirings));
  EXPECT_EQ(document.find("</corvanaEPG>"), document.size() - 13);
  data.Cleanup();
#endif
}

}  // namespace
