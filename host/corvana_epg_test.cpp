// corvana-epg: its commands against real guide databases, its times in two
// zones, its wrong uses, and the program built beside the importer library.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "host/epg_tool.h"
#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "host/tool_time.h"
#include "platform/files.h"
#include "platform/version.h"
#include "testing/fakes.h"

namespace {

// What RunEpgTool leaves behind: the exit status and the text it collected for standard output and
// standard error.
struct ToolResult {
  int status;
  std::string out;
  std::string err;
};

// The build folder stands in as the tool's own folder, which is where the register command is
// expected to find libcorvana-importer.so.
std::string BuildDir() {
  const char* build = getenv("SKYVARN_BUILD_DIR");
  return build != nullptr ? build : ".";
}

// Runs the tool in this process with "corvana-epg" as the program name; the argv pointers borrow
// the strings of args, which outlive the call.
ToolResult Tool(std::vector<std::string> args) {
  args.insert(args.begin(), "corvana-epg");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  ToolResult r;
  r.status = RunEpgTool(static_cast<int>(argv.size()), argv.data(), BuildDir(), &r.out, &r.err);
  return r;
}


// Guide times are read as UTC seconds; a text that does not parse fails the test and gives 0.
int64_t Utc(const char* text) {
  int64_t seconds = 0;
  EXPECT_TRUE(ParseGuideTime(std::string_view(text), &seconds)) << text;
  return seconds;
}

TEST(CorvanaEpg, CreateRegisterImportAndList) {
  CTempDir dir;
  // The database sits at corvana/bin/db so that the expected InstallDir, dir/corvana, is two
  // folders above it.
  const std::string db = dir.path() + "/corvana/bin/db";
  ASSERT_EQ(0, system(("mkdir -p '" + db + "'").c_str()));

  // A second create on the same folder is refused with status 1 and the path of epgx.dat in the
  // message.
  ToolResult created = Tool({"create", db});
  EXPECT_EQ(0, created.status) << created.err;
  EXPECT_EQ("Created the guide database " + db + "/epgx.dat\n", created.out);
  ToolResult again = Tool({"create", db});
  EXPECT_EQ(1, again.status);
  EXPECT_EQ("corvana-epg: cannot create the guide database " + db + "/epgx.dat: already exists\n",
            again.err);

  const std::string registry = dir.path() + "/registry.reg";
  // The database folder is given with a trailing slash; the expected DatabasePath has none.
  ToolResult registered = Tool({"register", "--registry", registry, "--database", db + "/"});
  ASSERT_EQ(0, registered.status) << registered.err;
  const std::string library = FullPath(BuildDir() + "/libcorvana-importer.so");
  EXPECT_EQ("REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Corvana]\n"
            "\"DatabasePath\"=\"" + db + "\"\n"
            "\"InstallDir\"=\"" + dir.path() + "/corvana\"\n\n"
            "[HKEY_CLASSES_ROOT\\Zaz.XmlImporter\\CLSID]\n"
            "@=\"{6C0F3A52-9E1B-4D7A-B8C4-2F5E7A1D9B30}\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\{6C0F3A52-9E1B-4D7A-B8C4-2F5E7A1D9B30}\\InprocServer32]\n"
            "@=\"" + library + "\"\n",
            ReadFileOrMissing(registry));

  // The registration is what the dispatch layer loads the importer from.
  CLoadedImporter importer(registry);
  ASSERT_TRUE(importer.ok()) << importer.error();
  // Provider 2 with two channels; the title byte E9 is ISO-8859-1 and comes back out as the UTF-8
  // pair C3 A9. The fifth field of a show is extra attribute text, here a Category.
  ASSERT_EQ("", importer.Import(db, EpgDocument(2, {{"20001", "KHD", 1}, {"20002", "KHD2", 2}},
                                                {{"20001", "2005-09-16T04:00:00",
                                                  "2005-09-16T05:30:00", "Caf\xE9 News", "",
                                                  ""},
                                                 {"20001", "2005-09-16T05:30:00",
                                                  "2005-09-16T06:00:00", "Weather",
                                                  " Category=\"News\"", ""},
                                                 {"20001", "2005-09-17T02:00:00",
                                                  "2005-09-17T03:00:00", "Late News", "", ""},
                                                 {"20002", "2005-09-16T03:00:00",
                                                  "2005-09-16T07:00:00", "Long Movie", "", ""}})));
  // A second import adds provider 3 without taking away provider 2's channels, as the channel
  // listing below shows.
  ASSERT_EQ("", importer.Import(db, EpgDocument(3, {{"10001", "WSD", 0}},
                                                {{"10001", "2005-09-16T05:00:00",
                                                  "2005-09-16T06:00:00", "Analog Hour", "",
                                                  ""}})));

  ToolResult channels = Tool({"channels", db});
  EXPECT_EQ(0, channels.status) << channels.err;
  // One row per channel, grouped by provider; provider 3's channel is shown as Analog and provider
  // 2's as Digital.
  EXPECT_EQ("Provider  Channel  Call sign  RF  Ref  Sub  Type     Network\n"
            "2         20001    KHD        7   7    1    Digital  NET\n"
            "2         20002    KHD2       7   7    2    Digital  NET\n"
            "3         10001    WSD        7   7    0    Analog   NET\n",
            channels.out);

  // The same listings in two zones: times are read and shown in local time.
  static const struct {
    // The TZ value the tool runs under.
    const char* zone;
    // The same instant written in the zone's own local time.
    const char* at;  // 2005-09-16T05:15:00 UTC
    // The expected outputs: now at at, now at 08:00 UTC, guide for 7.1 from 05:00 to 07:00 UTC,
    // and guide for khd over the local day of the 16th.
    std::string now, later, guideByNumber, guideOfADay;
  } kZones[] = {
      {"UTC", "2005-09-16T05:15:00",
       "On at 2005-09-16 05:15 UTC:\n"
       "Channel  Start                 End                   Title        Episode\n"
       "WSD      2005-09-16 05:00 UTC  2005-09-16 06:00 UTC  Analog Hour\n"
       "KHD      2005-09-16 04:00 UTC  2005-09-16 05:30 UTC  Caf\xC3\xA9 News\n"
       "KHD2     2005-09-16 03:00 UTC  2005-09-16 07:00 UTC  Long Movie\n",
       "On at 2005-09-16 08:00 UTC:\nNothing.\n",
       "Guide for 7.1 from 2005-09-16 05:00 UTC to 2005-09-16 07:00 UTC:\n"
       "Channel  Start                 End                   Title      Episode  Category\n"
       "KHD      2005-09-16 04:00 UTC  2005-09-16 05:30 UTC  Caf\xC3\xA9 News\n"
       "KHD      2005-09-16 05:30 UTC  2005-09-16 06:00 UTC  Weather             News\n",
       "Guide for khd from 2005-09-16 00:00 UTC to 2005-09-17 00:00 UTC:\n"
       "Channel  Start                 End                   Title      Episode  Category\n"
       "KHD      2005-09-16 04:00 UTC  2005-09-16 05:30 UTC  Caf\xC3\xA9 News\n"
       "KHD      2005-09-16 05:30 UTC  2005-09-16 06:00 UTC  Weather             News\n"},
      {"America/New_York", "2005-09-16T01:15:00",
       "On at 2005-09-16 01:15 EDT:\n"
       "Channel  Start                 End                   Title        Episode\n"
       "WSD      2005-09-16 01:00 EDT  2005-09-16 02:00 EDT  Analog Hour\n"
       "KHD      2005-09-16 00:00 EDT  2005-09-16 01:30 EDT  Caf\xC3\xA9 News\n"
       "KHD2     2005-09-15 23:00 EDT  2005-09-16 03:00 EDT  Long Movie\n",
       "On at 2005-09-16 04:00 EDT:\nNothing.\n",
       "Guide for 7.1 from 2005-09-16 01:00 EDT to 2005-09-16 03:00 EDT:\n"
       "Channel  Start                 End                   Title      Episode  Category\n"
       "KHD      2005-09-16 00:00 EDT  2005-09-16 01:30 EDT  Caf\xC3\xA9 News\n"
       "KHD      2005-09-16 01:30 EDT  2005-09-16 02:00 EDT  Weather             News\n",
       // The late show is on the 16th here, on the 17th in UTC.
       "Guide for khd from 2005-09-16 00:00 EDT to 2005-09-17 00:00 EDT:\n"
       "Channel  Start                 End                   Title      Episode  Category\n"
       "KHD      2005-09-16 00:00 EDT  2005-09-16 01:30 EDT  Caf\xC3\xA9 News\n"
       "KHD      2005-09-16 01:30 EDT  2005-09-16 02:00 EDT  Weather             News\n"
       "KHD      2005-09-16 22:00 EDT  2005-09-16 23:00 EDT  Late News\n"},
  };
  // CScopedEnv sets TZ for one pass of the loop, so each zone's run reads and prints local times.
  for (const auto& z : kZones) {
    CScopedEnv zone("TZ", z.zone);
    ToolResult now = Tool({"now", db, z.at});
    EXPECT_EQ(0, now.status) << z.zone << ": " << now.err;
    EXPECT_EQ(z.now, now.out) << z.zone;
    // "2005-09-16T" is 11 characters, so later is 2005-09-16T08:00 in UTC or 2005-09-16T04:00 in
    // New York: the same instant, after every show has ended (the last ends at 07:00 UTC). A time
    // without seconds is accepted.
    const std::string later = std::string(z.at).substr(0, 11) + (z.zone[0] == 'U' ? "08:00" : "04:00");
    EXPECT_EQ(z.later, Tool({"now", db, later}).out) << z.zone;

    // By channel number, from 05:00 to 07:00 UTC.
    const std::string from = z.zone[0] == 'U' ? "2005-09-16T05:00" : "2005-09-16T01:00";
    const std::string to = z.zone[0] == 'U' ? "2005-09-16T07:00:00" : "2005-09-16T03:00:00";
    // Only KHD's shows match 7.1; the 04:00 show is listed because it is still on at the start of
    // the range, and Long Movie on 7.2 is not.
    ToolResult byNumber = Tool({"guide", db, "7.1", from, to});
    EXPECT_EQ(0, byNumber.status) << z.zone << ": " << byNumber.err;
    EXPECT_EQ(z.guideByNumber, byNumber.out) << z.zone;
    // A day alone covers that whole local day, and the call sign is matched without regard to
    // case.
    EXPECT_EQ(z.guideOfADay, Tool({"guide", db, "khd", "2005-09-16"}).out) << z.zone;
    // The same day as both start and end reads the end as the end of that day, giving the same
    // guide as the day alone.
    EXPECT_EQ(z.guideOfADay, Tool({"guide", db, "khd", "2005-09-16", "2005-09-16"}).out)
        << z.zone;
  }

  // Channel numbers of every form; a number names no channel by accident.
  CScopedEnv utc("TZ", "UTC");
  // 7.1 and 7-2 name a subchannel, 7 and 7.0 the subchannel-0 channel, 20002 a channel ID and KhD2
  // a call sign in any case; the malformed and unknown forms match nothing yet still exit with 0.
  static const struct {
    const char* channel;
    // of the first show on at 2005-09-16T05:00, or "" for none
    const char* title;  // of the first show from 2005-09-16T05:00, or "" for none
  } kChannels[] = {{"7.1", "Caf\xC3\xA9 News"}, {"7-2", "Long Movie"}, {"7", "Analog Hour"},
                   {"7.0", "Analog Hour"},        {"20002", "Long Movie"}, {"KhD2", "Long Movie"},
                   {"7.3", ""},                   {"8.1", ""},             {"7.1.1", ""},
                   {"7.", ""},                    {".1", ""}};
  for (const auto& c : kChannels) {
    ToolResult r = Tool({"guide", db, c.channel, "2005-09-16T05:00:00", "2005-09-16T05:01:00"});
    EXPECT_EQ(0, r.status) << c.channel;
    // The start of the third line, past the heading and the column names, so the title is looked
    // for only in the table rows.
    const size_t row = r.out.find('\n', r.out.find('\n') + 1) + 1;
    if (*c.title == '\0') {
      EXPECT_NE(std::string::npos, r.out.find("\nNothing.\n")) << c.channel << "\n" << r.out;
    } else {
      EXPECT_NE(std::string::npos, r.out.find(c.title, row)) << c.channel << "\n" << r.out;
    }
  }
}

// Local days and times in two zones, around a change of daylight saving time.
TEST(CorvanaEpg, LocalTimesFollowTheZone) {
  // 2005-09-17T03:30:00 UTC is 23:30 on the 16th in New York.
  const int64_t now = Utc("2005-09-17T03:30:00");
  static const struct {
    const char* zone;
    const char* text;
    bool endOfDay;
    // endOfDay moves a day-only text to the start of the following day; a text with a time keeps
    // its time.
    const char* want;  // UTC, or "" for not a time
  } kCases[] = {
      {"UTC", "today", false, "2005-09-17T00:00:00"},
      {"UTC", "tomorrow", false, "2005-09-18T00:00:00"},
      {"UTC", "today", true, "2005-09-18T00:00:00"},
      {"UTC", "2005-09-16T05:15:00", false, "2005-09-16T05:15:00"},
      {"UTC", "2005-09-16T05:15", true, "2005-09-16T05:15:00"},
      {"America/New_York", "today", false, "2005-09-16T04:00:00"},
      {"America/New_York", "tomorrow", false, "2005-09-17T04:00:00"},
      {"America/New_York", "tomorrow", true, "2005-09-18T04:00:00"},
      {"America/New_York", "2005-09-16T01:15:00", false, "2005-09-16T05:15:00"},
      {"America/New_York", "2005-12-16T01:15", false, "2005-12-16T06:15:00"},
      // The day daylight saving time ends has 25 hours.
      {"America/New_York", "2005-10-30", false, "2005-10-30T04:00:00"},
      {"America/New_York", "2005-10-30", true, "2005-10-31T05:00:00"},
      {"UTC", "2005-02-30", false, ""},
      {"UTC", "2005-09-16T24:00", false, ""},
      {"UTC", "2005-09-16 05:15", false, ""},
      {"UTC", "yesterday", false, ""},
      {"UTC", "", false, ""},
  };
  // In New York the winter offset is five hours, so 2005-12-16T01:15 is 06:15 UTC, one hour later
  // than in September.
  for (const auto& c : kCases) {
    CScopedEnv zone("TZ", c.zone);
    int64_t seconds = 0;
    const bool ok = ParseLocalTime(c.text, now, c.endOfDay, &seconds);
    // A case parses exactly when it expects a time.
    EXPECT_EQ(*c.want != '\0', ok) << c.zone << " " << c.text;
    if (ok && *c.want != '\0') {
      EXPECT_EQ(c.want, FormatGuideTime(seconds)) << c.zone << " " << c.text;
    }
  }
  CScopedEnv zone("TZ", "America/New_York");
  // OneDayLater adds a local calendar day, not 86400 seconds: across the end of daylight saving
  // time, 04:00 UTC is followed by 05:00 UTC the next day, 25 hours on.
  EXPECT_EQ(Utc("2005-10-31T05:00:00"), OneDayLater(Utc("2005-10-30T04:00:00")));
  EXPECT_EQ(Utc("2005-09-17T05:15:00"), OneDayLater(Utc("2005-09-16T05:15:00")));
  // 01:30 local time happens twice on 2005-10-30; the zone abbreviation tells the two apart.
  EXPECT_EQ("2005-10-30 01:30 EDT", FormatLocalTime(Utc("2005-10-30T05:30:00")));
  EXPECT_EQ("2005-10-30 01:30 EST", FormatLocalTime(Utc("2005-10-30T06:30:00")));
}

TEST(CorvanaEpg, HelpAndVersionGoToStandardOutput) {
  ToolResult help = Tool({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ("", help.err);
  // Help is the usage text, starting with the create command.
  EXPECT_EQ(0u, help.out.find("Usage:\n  corvana-epg create DIR\n")) << help.out;
  // A wrong command line gets the same usage, on standard error.
  ToolResult wrong = Tool({"--helps"});
  EXPECT_EQ(2, wrong.status);
  EXPECT_EQ("", wrong.out);
  // Wrong use prints one line naming the bad argument, then the whole usage text, on standard
  // error with status 2.
  EXPECT_EQ("corvana-epg: unknown command or wrong arguments: --helps\n" + help.out, wrong.err);

  ToolResult version = Tool({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("", version.err);
  EXPECT_EQ(std::string("corvana-epg ") + SKYVARN_VERSION + "\n", version.out);
  // --version followed by anything more is wrong use.
  EXPECT_EQ(2, Tool({"--version", "x"}).status);
}

TEST(CorvanaEpg, WrongUseAndMissingDatabases) {
  CTempDir dir;
  const std::string missing = dir.path() + "/none";
  static const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Only this first line is compared; the usage text may follow.
    std::string err;  // first line of the message
  } kCases[] = {
      {"no command", {}, 2, "corvana-epg: a command is needed"},
      {"unknown command", {"list", "x"}, 2, "corvana-epg: unknown command or wrong arguments: list"},
      {"bad time", {"now", "x", "2005-09-16 05:00"}, 2, "corvana-epg: not a time: 2005-09-16 05:00"},
      {"bad end", {"guide", "x", "C", "today", "later"}, 2, "corvana-epg: not a time: later"},
      {"end before start", {"guide", "x", "C", "2005-09-16", "2005-09-15"}, 2,
       "corvana-epg: the end of the range must follow its start"},
      {"empty range", {"guide", "x", "C", "2005-09-16T05:00:00", "2005-09-16T05:00:00"}, 2,
       "corvana-epg: the end of the range must follow its start"},
      {"register without database", {"register", "--registry", "r.reg"}, 2,
       "corvana-epg: register needs --registry and --database"},
      {"register with a dangling option", {"register", "--registry"}, 2,
       "corvana-epg: a value is missing after --registry"},
      {"missing database", {"channels", missing}, 1,
       "corvana-epg: guide database " + missing + "/epgx.dat: does not exist"},
  };
  for (const auto& c : kCases) {
    ToolResult r = Tool(c.args);
    EXPECT_EQ(c.status, r.status) << c.name;
    EXPECT_EQ(c.err, r.err.substr(0, r.err.find('\n'))) << c.name;
    // No wrong use writes anything to standard output.
    EXPECT_EQ("", r.out) << c.name;
  }
}

// The built program finds the importer library beside itself.
TEST(CorvanaEpg, ProgramRegistersTheLibraryBesideIt) {
  CTempDir dir;
  const std::string registry = dir.path() + "/r.reg";
  const std::string program = BuildDir() + "/corvana-epg";
  // The real program is run in a child process so that its folder comes from /proc/self/exe rather
  // than from the build folder the in-process runs pass.
  pid_t pid = fork();
  if (pid == 0) {
    // Exit codes 126 and 127 mark a child that could not silence its output or could not start the
    // program; either fails the assertion below.
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(program.c_str(), "corvana-epg", "register", "--registry", registry.c_str(),
          "--database", dir.path().c_str(), "--install-dir", "/opt/corvana", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text = ReadFileOrMissing(registry);
  // --install-dir replaces the install folder otherwise derived from the database path.
  EXPECT_NE(std::string::npos, text.find("\"InstallDir\"=\"/opt/corvana\"\n")) << text;
  EXPECT_NE(std::string::npos,
            text.find("InprocServer32]\n@=\"" + FullPath(BuildDir() + "/libcorvana-importer.so") +
                      "\"\n"))
      << text;
  // The registration written by the built program is one the dispatch layer can load.
  CLoadedImporter importer(registry);
  EXPECT_TRUE(importer.ok()) << importer.error();
}

// "now" and "guide" read the shows through their key, one short range per
// channel, never by a scan of every show.
TEST(CorvanaEpg, QueriesReadShowsThroughTheirKey) {
  CTempDir dir;
  std::string err;
  ASSERT_TRUE(CreateGuideDatabase(dir.path(), &err)) << err;
  CGuideDatabase guide;
  ASSERT_TRUE(guide.Open(dir.path(), false, 1000, &err)) << err;
  static const struct {
    const char* name;
    const char* sql;
  } kCases[] = {{"now", kNowQuery}, {"guide", kGuideQuery}};
  for (const auto& c : kCases) {
    CStatement plan;
    // EXPLAIN QUERY PLAN makes SQLite describe how it would run the query instead of running it.
    ASSERT_EQ(SQLITE_OK, plan.Prepare(guide.handle(),
                                      (std::string("EXPLAIN QUERY PLAN ") + c.sql).c_str()))
        << c.name << ": " << sqlite3_errmsg(guide.handle());
    std::string steps;
    while (sqlite3_step(plan.get()) == SQLITE_ROW) {
      // Column 3 of each plan row is its detail text.
      steps += reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3));
      steps += "\n";
    }
    // Both queries must seek a start_time range within one provider and channel through the
    // primary key.
    EXPECT_NE(std::string::npos,
              steps.find("SEARCH s USING PRIMARY KEY (provider_id=? AND channel_id=? AND "
                         "start_time>? AND start_time<?)"))
        << c.name << "\n" << steps;
    // A "SCAN s" step would mean reading every show.
    EXPECT_EQ(std::string::npos, steps.find("SCAN s")) << c.name << "\n" << steps;
  }
}

}  // namespace
