/*
 * Checks IniPathFor, DownloadZipOption and the paths on which RunSkyvarn stops before any
 * download. Those paths are help and version, a password read from standard input, the usage
 * prompt, a missing program path, importer connection failures, a missing database and a failed
 * registry lookup. Besides the return code, each test checks what was or was not touched: console
 * output, key waits, registry queries, COM start and stop, profile reads and importer references.
 */
#include "app/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/version.h"
#include "platform/win32_codes.h"
#include "testing/fakes.h"

namespace {

const char kKey[] = "HKEY_LOCAL_MACHINE\\Software\\Corvana";

// This is the text ShowUsage prints, closing with its question; the help output is the same text
// without that question.
std::string Usage(const std::string& iniPath) {
  return "Zap2it DataDirect Guide Data Feed for corvana v1.0.091605\r\n"
         "Imports EPG data from datadirect.webservices.zap2it.com into corvana software.\r\n"
         "\r\n"
         "Usage: Skyvarn <LoginName> <Password> [DBPaths]\r\n"
         "\r\n"
         "Requires ini file to do digital channel translations.\r\n" +
         iniPath +
         "\r\n"
         "\r\n"
         "Run Sintrel.hta for configuration.\r\n"
         "\r\n"
         "INI Format:\r\n"
         "[Channels]\r\n"
         "{AnalogChannelNumber}={RF Channel},{SubChannel}\r\n"
         "\r\n"
         "Do you want to run Sintrel now?";
}

// argc is the count of the given arguments, so an empty vector gives argc 0.
int RunWith(CFakePlatform& fake, std::vector<const char*> args) {
  return RunSkyvarn(static_cast<int>(args.size()), args.data(), fake.platform);
}

TEST(IniPathFor, ReplacesAnExeExtensionOrAppends) {
  static const struct {
    const char* argv0;
    const char* want;
  } kCases[] = {
      {"/opt/tools/Skyvarn", "/opt/tools/Skyvarn.ini"},
      {"/opt/tools/SKYVARN.EXE", "/opt/tools/SKYVARN.ini"},
      {"/opt/tools/Skyvarn.Exe", "/opt/tools/Skyvarn.ini"},
      {"/opt/tools/Skyvarn.bin", "/opt/tools/Skyvarn.bin.ini"},
      {"/opt/my.tools/Skyvarn", "/opt/my.tools/Skyvarn.ini"},
      {"/opt/my.exe/Skyvarn", "/opt/my.exe/Skyvarn.ini"},
      {"/opt//tools/./x/../Skyvarn", "/opt/tools/Skyvarn.ini"},
  };
  // A final .exe in any case is replaced, and any other extension is kept. A dot or ".exe" in a
  // directory name does not count, and the path comes back with "//", "." and ".." resolved.
  for (const auto& c : kCases) EXPECT_EQ(c.want, IniPathFor(c.argv0)) << c.argv0;

  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  // A relative argv0 is resolved against the working directory.
  EXPECT_EQ(std::string(cwd) + "/Skyvarn.ini", IniPathFor("./Skyvarn"));
}

TEST(DownloadZipOption, OnlyFalseInAnyCaseTurnsItOff) {
  static const struct {
    const char* ini;
    bool want;
  } kCases[] = {
      {"[Options]\nDownloadZip=false\n", false}, {"[Options]\nDownloadZip=False\n", false},
      {"[Options]\nDownloadZip=FALSE\n", false}, {"[Options]\nDownloadZip = FALSE \n", false},
      {"[Options]\nDownloadZip=\"FALSE \"\n", true}, {"[Options]\nDownloadZip=0\n", true},
      {"[Options]\nDownloadZip=no\n", true},     {"[Options]\nDownloadZip=\n", true},
      {"[Options]\n", true},                     {"", true},
      {nullptr, true},
  };
  // Only a value equal to FALSE in any case turns the download off. Spaces around the value are
  // gone by the time it is compared, but the quoted "FALSE " does not match. An empty value, a
  // missing key, an empty file and no file all give true.
  for (const auto& c : kCases) {
    CFakeProfileReader profile;
    // A null ini leaves the file out of the fake altogether.
    if (c.ini) profile.m_files["/p/Skyvarn.ini"] = c.ini;
    EXPECT_EQ(c.want, DownloadZipOption(profile, "/p/Skyvarn.ini")) << (c.ini ? c.ini : "no file");
  }
}

TEST(DownloadZipOption, AValueOtherThanTrueOrFalseIsNamed) {
  static const struct {
    const char* ini;
    const char* warning;
  } kCases[] = {
      {"[Options]\nDownloadZip=maybe\n",
       "Warning: /p/Skyvarn.ini: DownloadZip=maybe is neither true nor false; true is used.\r\n"},
      {"[Options]\nDownloadZip=0\n",
       "Warning: /p/Skyvarn.ini: DownloadZip=0 is neither true nor false; true is used.\r\n"},
      {"[Options]\nDownloadZip=TRUE\n", ""},
      {"[Options]\nDownloadZip=false\n", ""},
      {"[Options]\n", ""},
  };
  // An empty section gives no warning, since the default "true" is used.
  for (const auto& c : kCases) {
    CFakeProfileReader profile;
    profile.m_files["/p/Skyvarn.ini"] = c.ini;
    CFakeConsole console;
    DownloadZipOption(profile, "/p/Skyvarn.ini", &console);
    EXPECT_EQ(console.m_out, c.warning) << c.ini;
  }
}

// Help ends the usage text without the question and waits for no key.
TEST(RunSkyvarn, HelpAndVersionAnswerOnStandardOutputWithoutAWait) {
  CFakePlatform fake;
  EXPECT_EQ(0, RunWith(fake, {"/opt/tools/Skyvarn", "--help"}));
  std::string usage = Usage("/opt/tools/Skyvarn.ini");
  EXPECT_EQ(usage.substr(0, usage.size() - strlen("Do you want to run Sintrel now?")),
            fake.console.m_out);
  EXPECT_EQ(0, fake.console.m_echoWaits + fake.console.m_silentWaits);

  CFakePlatform version;
  EXPECT_EQ(0, RunWith(version, {"/opt/tools/Skyvarn", "--version"}));
  EXPECT_EQ("Skyvarn " SKYVARN_VERSION "\n", version.console.m_out);
  // The version answer returns before COM is started.
  EXPECT_EQ(0, version.com.m_init);
}

TEST(RunSkyvarn, APasswordOfDashComesFromStandardInput) {
  static const struct {
    const char* input;
    int want;  // 2: the registry lookup was reached (no installation in the fake)
  } kCases[] = {
      {"secret\n", 2}, {"secret\r\nmore", 2}, {"secret", 2}, {"\n", 1}, {"\r\n", 1}, {"", 1},
  };
  for (const auto& c : kCases) {
    CFakePlatform fake;
    fake.console.m_keys = c.input;
    // Any line with text is a password, with or without a line end. An empty line, or no input at
    // all, ends the run with 1.
    EXPECT_EQ(c.want, RunWith(fake, {"/opt/Skyvarn", "user", "-"})) << c.input;
    if (c.want == 1) {
      EXPECT_EQ(
          "Skyvarn: the password argument is \"-\" but standard input holds no password line\n",
          fake.console.m_err)
          << c.input;
      // The registry is not touched once the password is refused.
      EXPECT_TRUE(fake.registry.m_queries.empty()) << c.input;
    }
  }
}

TEST(RunSkyvarn, TooFewArgumentsShowTheUsageAndTouchNothing) {
  for (int argc : {1, 2}) {
    // The key's text ends up in the output because the usage prompt waits with echo.
    for (const char* key : {"n", "", "\r"}) {
      CFakePlatform fake;
      fake.console.m_keys = key;
      std::vector<const char*> args = {"/opt/tools/Skyvarn", "login"};
      // argc 2 keeps only the login name, still short of a password.
      args.resize(argc);
      EXPECT_EQ(1, RunWith(fake, args));
      EXPECT_EQ(Usage("/opt/tools/Skyvarn.ini") + key, fake.console.m_out);
      EXPECT_EQ(1, fake.console.m_echoWaits);
      // The usage path stops before the registry, COM and the INI file are used.
      EXPECT_TRUE(fake.registry.m_queries.empty());
      EXPECT_EQ(0, fake.com.m_init);
      EXPECT_EQ(0, fake.profile.m_calls);
    }
  }
}

TEST(RunSkyvarn, NoProgramPathIsAFrameworkFailure) {
  CFakePlatform fake;
  std::vector<const char*> args;
  // argc 0 with no argv is treated as a failed start-up.
  EXPECT_EQ(1, RunSkyvarn(0, args.data(), fake.platform));
  EXPECT_EQ("Fatal Error: MFC initialization failed\n", fake.console.m_err);
  EXPECT_EQ("", fake.console.m_out);
}

TEST(RunSkyvarn, ImporterFailuresEndTheRunWithTheirHResult) {
  const std::string kConnect =
      "Error during Connect to corvana\r\nThe software is probably not installed "
      "correctly\r\nCoCreateInstance HRESULT = ";
  // The first case fails CLSIDFromProgID because the fake knows another ProgID, and the second
  // fails the creation. The third fails the name lookup, whose report has no connection prefix.
  static const struct {
    const char* name;
    const char* progId;
    HRESULT create;
    HRESULT names;
    HRESULT want;
    const char* report;
  } kCases[] = {
      {"not registered", "Other.Thing", S_OK, S_OK, CO_E_CLASSSTRING,
       "-2147221005 (0x800401F3) Invalid class string\r\n\r\nPress any key to exit"},
      {"creation refused", "Zaz.XmlImporter", REGDB_E_CLASSNOTREG, S_OK, REGDB_E_CLASSNOTREG,
       "-2147221164 (0x80040154) Class not registered\r\n\r\nPress any key to exit"},
      {"Import unknown", "Zaz.XmlImporter", S_OK, DISP_E_UNKNOWNNAME, DISP_E_UNKNOWNNAME,
       "Error during GetIDsOfNames HRESULT = -2147352570 (0x80020006) Unknown "
       "name.\r\n\r\nPress any key to exit"},
  };
  for (const auto& c : kCases) {
    CFakePlatform fake;
    CFakeImporter importer;
    fake.registry.Set(kKey, "DatabasePath", "/srv/db/");
    fake.com.m_object = &importer;
    fake.com.m_progId = WideFromUtf8(c.progId);
    fake.com.m_createResult = c.create;
    importer.m_namesResult = c.names;
    EXPECT_EQ(c.want, RunWith(fake, {"/opt/Skyvarn", "user", "pw"})) << c.name;
    // Only the connection failures carry the kConnect prefix before the code.
    std::string want = c.names == S_OK ? kConnect + c.report : c.report;
    EXPECT_EQ(want, fake.console.m_out) << c.name;
    EXPECT_EQ(1, fake.console.m_silentWaits) << c.name;
    // The importer is back to one reference, so a created object is released before the run
    // returns.
    EXPECT_EQ(1u, importer.m_refs) << c.name << ": every reference released";
    EXPECT_EQ(1, fake.com.m_uninitCalls) << c.name << ": COM stopped as it was started";
  }
}

TEST(RunSkyvarn, AMissingDatabaseStopsBeforeAnyDownload) {
  CTempDir dir;
  dir.Write("epgx.dat", "");
  CFakePlatform fake;
  CFakeImporter importer;
  fake.registry.Set(kKey, "DatabasePath", "/srv/db");
  fake.com.m_object = &importer;
  std::string second = dir.path() + "/nothing";
  std::string withSlashes = second + "///";
  std::string first = dir.path() + "//";
  // The first path keeps its trailing slashes and holds epgx.dat. The second is reported with its
  // slashes removed, and the third is never checked.
  EXPECT_EQ(3, RunWith(fake, {"/opt/Skyvarn", "user", "pw", first.c_str(), withSlashes.c_str(),
                          "/also/not/looked/at"}));
  EXPECT_EQ("Database " + second + " does not exist!\r\n", fake.console.m_out);
  EXPECT_EQ(1, fake.console.m_silentWaits);
  EXPECT_EQ(0, fake.profile.m_calls) << "the INI file is not read before the database check";
  EXPECT_EQ(1u, importer.m_refs);
}

TEST(RunSkyvarn, InstallationLookupFailureEndsWithTheRegistryCode) {
  CFakePlatform fake;
  // The empty fake registry makes the open fail with code 2, which becomes the run's code before
  // COM is started.
  EXPECT_EQ(2, RunWith(fake, {"/opt/Skyvarn", "user", "pw"}));
  EXPECT_EQ(
      "Error during RegOpenKeyEx\r\nThe software is probably not installed correctly HRESULT = 2 "
      "(0x00000002) The system cannot find the file specified.\r\n\r\nPress any key to exit",
      fake.console.m_out);
  EXPECT_EQ(0, fake.com.m_init);
}

}  // namespace
