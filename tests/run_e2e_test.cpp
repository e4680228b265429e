// The built Skyvarn, run the way a user runs it: from a temporary installation
// with a registry file, an INI file beside the program and scripted keys.

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

// The header of the program's registry key. It is appended after the default registry to override
// values there, or written alone so that values are missing.
const std::string kKeyLine = "[HKEY_LOCAL_MACHINE\\Software\\Corvana]\n";

// With standard input not a terminal, the answer is read but not echoed.
std::string UsageFor(const std::string& iniPath, const std::string& /*key*/ = "") {
  // Lines end in CRLF, and the final prompt has no line end, so whatever the run prints after the
  // answer follows it directly.
  return "Zap2it DataDirect Guide Data Feed for corvana v1.0.091605\r\n"
         "Imports EPG data from datadirect.webservices.zap2it.com into corvana software.\r\n"
         "\r\nUsage: Skyvarn <LoginName> <Password> [DBPaths]\r\n\r\n"
         "Requires ini file to do digital channel translations.\r\n" +
         iniPath +
         "\r\n\r\nRun Sintrel.hta for configuration.\r\n\r\nINI Format:\r\n[Channels]\r\n"
         "{AnalogChannelNumber}={RF Channel},{SubChannel}\r\n\r\n"
         "Do you want to run Sintrel now?";
}

// Splits the output of ls -A at its newlines: hidden names are included, "." and ".." are not, and
// an empty directory gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  CProcessResult ls = RunProcess("/bin/ls", {"ls", "-A", dir});
  size_t start = 0;
  while (start < ls.out.size()) {
    size_t end = ls.out.find('\n', start);
    names.push_back(ls.out.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

TEST(SkyvarnUsage, TooFewArgumentsShowTheUsageAndEndWithOne) {
  CInstallation install;
  // No arguments and one argument, each tried with the answer "n" and with no input at all. The
  // registry variable names a file that does not exist, yet the only result is the usage text and
  // status 1.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"login"}}) {
    for (const char* key : {"n", ""}) {
      CProcessResult r = install.Run(args, {{"CORVANA_REGISTRY", install.Dir() + "/none.reg"}}, key);
      EXPECT_EQ(UsageFor(install.IniPath(), key), r.out);
      EXPECT_EQ("", r.err);
      EXPECT_EQ(1, r.status);
    }
  }
  // The usage path writes nothing: the database directory still holds only epgx.dat, and the
  // importer never ran.
  EXPECT_EQ(std::vector<std::string>{"epgx.dat"}, Entries(install.Database()));
  EXPECT_FALSE(PathExists(install.ImporterLog()));
}

// The INI name comes from the name the program was run under. A trailing .exe, in any case,
// becomes .ini, and any other name gets .ini appended, so skyvarn.run gives skyvarn.run.ini. The
// dot in my.tools checks that only the file name's extension is considered.
TEST(SkyvarnUsage, TheIniPathFollowsTheProgramsOwnName) {
  CTempDir dir;
  ASSERT_EQ(0, mkdir((dir.path() + "/my.tools").c_str(), 0755));
  static const struct {
    const char* program;
    const char* ini;
  } kCases[] = {
      {"SKYVARN.EXE", "SKYVARN.ini"},
      {"Skyvarn.exe", "Skyvarn.ini"},
      {"Skyvarn", "Skyvarn.ini"},
      {"skyvarn.run", "skyvarn.run.ini"},
  };
  for (const auto& c : kCases) {
    std::string program = dir.path() + "/my.tools/" + c.program;
    // Run through the link, so the program's own name is the link's name and not Skyvarn.
    ASSERT_EQ(0, symlink((BuildDir() + "/Skyvarn").c_str(), program.c_str()));
    CProcessResult r = RunProcess(program, {program}, {}, "n");
    EXPECT_EQ(UsageFor(dir.path() + "/my.tools/" + c.ini, "n"), r.out) << c.program;
    unlink(program.c_str());
  }
}

TEST(SkyvarnUsage, AnsweringYesStartsTheConfigurationLauncherInItsPlace) {
  CInstallation install;
  std::string launcher = install.Dir() + "/bin/Sintrel";
  CTempDir scratch;
  scratch.Write("Sintrel", "#!/bin/sh\necho \"launcher: $*\"\nexit 7\n");
  ASSERT_EQ(0, rename((scratch.path() + "/Sintrel").c_str(), launcher.c_str()));
  ASSERT_EQ(0, chmod(launcher.c_str(), 0755));
  // Both "Y" and "y" count as yes. The launcher's output and its status 7 become the run's own.
  CProcessResult r = install.Run({}, {}, "Y");
  EXPECT_EQ(UsageFor(install.IniPath(), "Y") + "launcher: " + install.Dir() + "/bin/Sintrel.hta\n",
            r.out);
  EXPECT_EQ(7, r.status) << "the launcher took the program's place";

  unlink(launcher.c_str());
  r = install.Run({}, {}, "y");
  // Once the launcher is gone, the reason from the system follows the launcher's path.
  EXPECT_EQ(UsageFor(install.IniPath(), "y") + "\r\nSintrel could not be started: " + launcher +
                ": No such file or directory\r\n",
            r.out);
  EXPECT_EQ(1, r.status) << "no launcher: the run says so and ends with 1";
}

TEST(SkyvarnInstallation, RegistryOutcomesAndTheirReports) {
  const std::string kOpen =
      "Error during RegOpenKeyEx\r\nThe software is probably not installed correctly HRESULT = ";
  const std::string kQuery =
      "Error during RegQueryValueEx\r\nThe software is probably not installed correctly HRESULT = ";
  const std::string kNotFound =
      "2 (0x00000002) The system cannot find the file specified.\r\n\r\nPress any key to exit";
  static const struct {
    const char* name;
    const char* registry;  // nullptr: no file
    int status;
    const char* reportStart;
    const char* fileNote;  // the reason after the file's name; nullptr: no note
  } kCases[] = {
      {"no registry file", nullptr, 2, "open", ": No such file or directory"},
      {"key missing", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"InstallDir\"=\"/x\"\n", 2,
       "open", nullptr},
      {"value missing", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Corvana]\n\"Other\"=\"/x\"\n", 2,
       "query", nullptr},
      {"corrupt file", "[HKEY_LOCAL_MACHINE\\Software\\Corvana]\n", 241, "corrupt",
       ": line 1: not a registry file (no REGEDIT4 header)"},
  };
  for (const auto& c : kCases) {
    CInstallation install;
    if (c.registry) {
      install.WriteRegistry(c.registry);
    } else {
      unlink(install.RegistryPath().c_str());
    }
    // The expected status is the low byte of the reported code: 2 gives 2, and 1009 (0x3F1) gives
    // 0xF1, which is 241.
    CProcessResult r = install.Run({"user", "pw"});
    std::string want = std::string(c.reportStart) == "open"    ? kOpen + kNotFound
                       : std::string(c.reportStart) == "query" ? kQuery + kNotFound
                                                               : kOpen +
                                  "1009 (0x000003F1) The configuration registry database is "
                                  "corrupt.\r\n\r\nPress any key to exit";
    if (c.fileNote) {
      // The file and the variable that names it, before the key prompt.
      want.insert(want.size() - strlen("Press any key to exit"),
                  "Registry file " + install.RegistryPath() + c.fileNote +
                      " (the file is named by CORVANA_REGISTRY)\r\n");
    }
    EXPECT_EQ(want, r.out) << c.name;
    EXPECT_EQ(c.status, r.status) << c.name;
    EXPECT_FALSE(PathExists(install.ImporterLog())) << c.name;
  }
}

TEST(SkyvarnInstallation, ADatabasePathThatDoesNotFitFallsBackToInstallDir) {
  CInstallation install;
  const std::string installDir = install.Dir() + "/corvana";
  const std::string fallback = installDir + "/bin/db";
  ASSERT_EQ(0, RunProcess("/bin/mkdir", {"mkdir", "-p", fallback}).status);
  // Both directories hold listings saved by an earlier run: the run uses those of
  // its work directory (no service answers).
  const std::string listings = SourceDir() + "/testdata/listings/golden_reply.xml";
  for (const std::string& dir : {install.Database(), fallback}) {
    ASSERT_EQ(0, RunProcess("/bin/cp", {"cp", listings, dir + "/SkyvarnEPGData.xml"}).status);
  }
  // The same directory, padded with "/." segments to 259 and to 260 characters.
  for (size_t length : {259u, 260u}) {
    std::string path = install.Database();
    while (path.size() + 2 <= length) path += "/.";
    if (path.size() < length) path += "/";
    ASSERT_EQ(length, path.size());
    install.WriteRegistry(install.DefaultRegistry() + kKeyLine +
                          "\"DatabasePath\"=" + RegistryQuote(path) + "\n" +
                          "\"InstallDir\"=" + RegistryQuote(installDir + "//") + "\n");
    CProcessResult r = install.Run({"user", "pw"});
    // Status 75 with no "Error during" in the output means the setup succeeded and only the
    // download failed.
    EXPECT_EQ(75, r.status) << length << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Error during")) << r.out;
    // The work directory is where the run leaves its EPG documents.
    const std::string work = length == 259 ? install.Database() : fallback;
    EXPECT_TRUE(PathExists(work + "/corvanaEPGDataSD.xml")) << length;
    // The work directory's SD and HD documents are removed after each pass, so the 260 pass cannot
    // be met by files left by the 259 one.
    unlink((install.Database() + "/corvanaEPGDataSD.xml").c_str());
    unlink((install.Database() + "/corvanaEPGDataHD.xml").c_str());
  }
  EXPECT_TRUE(PathExists(fallback + "/corvanaEPGDataSD.xml"));
}

TEST(SkyvarnImporter, EveryWayTheImporterCannotBeReachedHasItsReport) {
  const std::string kConnect =
      "Error during Connect to corvana\r\nThe software is probably not installed "
      "correctly\r\nCoCreateInstance HRESULT = ";
  static const struct {
    const char* name;
    const char* library;  // nullptr: the test importer
    bool registered;
    const char* mode;
    std::string want;
    int status;
  } kCases[] = {
      {"not registered", nullptr, false, "",
       kConnect + "-2147221005 (0x800401F3) Invalid class string\r\n\r\nPress any key to exit",
       0xF3},
      {"library missing", "/nonexistent/libimporter.so", true, "",
       kConnect + "-2147221000 (0x800401F8) DLL for class not found\r\n\r\nPress any key to exit",
       0xF8},
      {"library without factory", "/lib/x86_64-linux-gnu/libc.so.6", true, "",
       kConnect + "-2147220999 (0x800401F9) Error in the DLL\r\n\r\nPress any key to exit", 0xF9},
      {"factory refuses", nullptr, true, "refuse",
       kConnect +
           "-2147221231 (0x80040111) ClassFactory cannot supply requested class\r\n\r\nPress any "
           "key to exit",
       0x11},
      {"Import unknown", nullptr, true, "no-import",
       "Error during GetIDsOfNames HRESULT = -2147352570 (0x80020006) Unknown name.\r\n\r\nPress "
       "any key to exit",
       6},
  };
  for (const auto& c : kCases) {
    // An empty library path selects the test importer.
    CInstallation install(c.library ? c.library : "");
    if (!c.registered) {
      // Unregistered means a registry holding only DatabasePath, so no class is found.
      install.WriteRegistry("REGEDIT4\n" + kKeyLine + "\"DatabasePath\"=" +
                            RegistryQuote(install.Database()) + "\n");
    }
    // SKYVARN_TEST_IMPORTER selects how the test importer behaves. The empty mode leaves it
    // behaving normally.
    CProcessResult r = install.Run({"user", "pw"}, {{"SKYVARN_TEST_IMPORTER", c.mode}});
    EXPECT_EQ(c.want, r.out) << c.name;
    EXPECT_EQ(c.status, r.status) << c.name;
  }
}

TEST(SkyvarnDatabases, AMissingDatabaseFileEndsWithThreeBeforeAnyDownload) {
  CInstallation install;
  CTempDir other;
  other.Write("epgx.dat", "");
  std::string missing = other.path() + "/empty";
  ASSERT_EQ(0, mkdir(missing.c_str(), 0755));
  // The paths are checked in order. other holds an epgx.dat, even though it is empty, and its
  // trailing slashes are accepted. missing has none, so the run stops with status 3 before
  // /also/not is looked at.
  CProcessResult r = install.Run({"user", "pw", other.path() + "//", missing + "///", "/also/not"});
  EXPECT_EQ("Database " + missing + " does not exist!\r\n", r.out);
  EXPECT_EQ(3, r.status);
  // Neither directory gains a file, so the check comes before any download or import.
  EXPECT_EQ(std::vector<std::string>{"epgx.dat"}, Entries(install.Database()));
  EXPECT_EQ((std::vector<std::string>{"empty", "epgx.dat"}), Entries(other.path()));
}

}  // namespace
