#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "host/epg_tool.h"
#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "platform/files.h"
#include "testing/fakes.h"

namespace {

struct ToolResult {
  int status;
  std::string out;
  std::string err;
};

std::string BuildDir() {
  const char* build = getenv("SKYVARN_BUILD_DIR");
  return build != nullptr ? build : ".";
}

ToolResult Tool(std::vector<std::string> args) {
  args.insert(args.begin(), "corvana-epg");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  ToolResult r;
  r.status = RunEpgTool(static_cast<int>(argv.size()), argv.data(), BuildDir(), &r.out, &r.err);
  return r;
}

TEST(CorvanaEpg, CreateRegisterImportAndList) {
  CTempDir dir;
  const std::string db = dir.path() + "/corvana/bin/db";
  ASSERT_EQ(0, system(("mkdir -p '" + db + "'").c_str()));

  ToolResult created = Tool({"create", db});
  EXPECT_EQ(0, created.status) << created.err;
  EXPECT_EQ("Created the guide database " + db + "/epgx.dat\n", created.out);
  ToolResult again = Tool({"create", db});
  EXPECT_EQ(1, again.status);
  EXPECT_EQ("corvana-epg: cannot create the guide database " + db + "/epgx.dat: already exists\n",
            again.err);

  const std::string registry = dir.path() + "/registry.reg";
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
  ASSERT_EQ("", importer.Import(db, EpgDocument(2, {{"20001", "KHD", 1}, {"20002", "KHD2", 2}},
                                                {{"20001", "2005-09-16T04:00:00",
                                                  "2005-09-16T05:30:00", "Caf\xE9 News", "",
                                                  ""},
                                                 {"20001", "2005-09-16T05:30:00",
                                                  "2005-09-16T06:00:00", "Weather",
                                                  " Category=\"News\"", ""},
                                                 {"20002", "2005-09-16T03:00:00",
                                                  "2005-09-16T07:00:00", "Long Movie", "", ""}})));
  ASSERT_EQ("", importer.Import(db, EpgDocument(3, {{"10001", "WSD", 0}},
                                                {{"10001", "2005-09-16T05:00:00",
                                                  "2005-09-16T06:00:00", "Analog Hour", "",
                                                  ""}})));

  ToolResult channels = Tool({"channels", db});
  EXPECT_EQ(0, channels.status) << channels.err;
  EXPECT_EQ("Provider  Channel  Call sign  RF  Ref  Sub  Type     Network\n"
            "2         20001    KHD        7   7    1    Digital  NET\n"
            "2         20002    KHD2       7   7    2    Digital  NET\n"
            "3         10001    WSD        7   7    0    Analog   NET\n",
            channels.out);

  ToolResult now = Tool({"now", db, "2005-09-16T05:15:00"});
  EXPECT_EQ(0, now.status) << now.err;
  EXPECT_EQ("On at 2005-09-16T05:15:00:\n"
            "Channel  Start                End                  Title        Episode\n"
            "WSD      2005-09-16T05:00:00  2005-09-16T06:00:00  Analog Hour\n"
            "KHD      2005-09-16T04:00:00  2005-09-16T05:30:00  Caf\xC3\xA9 News\n"
            "KHD2     2005-09-16T03:00:00  2005-09-16T07:00:00  Long Movie\n",
            now.out);
  EXPECT_EQ("On at 2005-09-16T08:00:00:\nNothing.\n",
            Tool({"now", db, "2005-09-16T08:00:00"}).out);

  ToolResult guide = Tool({"guide", db, "khd", "2005-09-16T05:00:00", "2005-09-16T07:00:00"});
  EXPECT_EQ(0, guide.status) << guide.err;
  EXPECT_EQ("Guide for khd from 2005-09-16T05:00:00 to 2005-09-16T07:00:00:\n"
            "Channel  Start                End                  Title      Episode  Category\n"
            "KHD      2005-09-16T04:00:00  2005-09-16T05:30:00  Caf\xC3\xA9 News\n"
            "KHD      2005-09-16T05:30:00  2005-09-16T06:00:00  Weather             News\n",
            guide.out);
}

TEST(CorvanaEpg, WrongUseAndMissingDatabases) {
  CTempDir dir;
  const std::string missing = dir.path() + "/none";
  static const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;  // first line of the message
  } kCases[] = {
      {"no command", {}, 2, "corvana-epg: a command is needed"},
      {"unknown command", {"list", "x"}, 2, "corvana-epg: unknown command or wrong arguments: list"},
      {"bad time", {"now", "x", "2005-09-16 05:00"}, 2, "corvana-epg: not a time: 2005-09-16 05:00"},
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
    EXPECT_EQ("", r.out) << c.name;
  }
}

// The built program finds the importer library beside itself.
TEST(CorvanaEpg, ProgramRegistersTheLibraryBesideIt) {
  CTempDir dir;
  const std::string registry = dir.path() + "/r.reg";
  const std::string program = BuildDir() + "/corvana-epg";
  pid_t pid = fork();
  if (pid == 0) {
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(program.c_str(), "corvana-epg", "register", "--registry", registry.c_str(),
          "--database", dir.path().c_str(), "--install-dir", "/opt/corvana", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text = ReadFileOrMissing(registry);
  EXPECT_NE(std::string::npos, text.find("\"InstallDir\"=\"/opt/corvana\"\n")) << text;
  EXPECT_NE(std::string::npos,
            text.find("InprocServer32]\n@=\"" + FullPath(BuildDir() + "/libcorvana-importer.so") +
                      "\"\n"))
      << text;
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
    ASSERT_EQ(SQLITE_OK, plan.Prepare(guide.handle(),
                                      (std::string("EXPLAIN QUERY PLAN ") + c.sql).c_str()))
        << c.name << ": " << sqlite3_errmsg(guide.handle());
    std::string steps;
    while (sqlite3_step(plan.get()) == SQLITE_ROW) {
      steps += reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3));
      steps += "\n";
    }
    EXPECT_NE(std::string::npos,
              steps.find("SEARCH s USING PRIMARY KEY (provider_id=? AND channel_id=? AND "
                         "start_time>? AND start_time<?)"))
        << c.name << "\n" << steps;
    EXPECT_EQ(std::string::npos, steps.find("SCAN s")) << c.name << "\n" << steps;
  }
}

}  // namespace
