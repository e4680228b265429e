/*
 * Checks FindDatabase against a fake registry and against registries read from files, and checks
 * the HandleHR and Handleerrno reports. Each case builds a fresh fake. It then compares the return
 * code, the directory, the exact console text and the number of key waits.
 */
#include "app/find_database.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/fatal_report.h"
#include "platform/registry.h"
#include "platform/win32_codes.h"
#include "testing/fakes.h"

namespace {

const char kKey[] = "HKEY_LOCAL_MACHINE\\Software\\Corvana";

// This is the report for code 2 from opening the key; the query report differs only in the
// operation's name.
const char kOpenReport[] =
    "Error during RegOpenKeyEx\r\nThe software is probably not installed correctly HRESULT = 2 "
    "(0x00000002) The system cannot find the file specified.\r\n\r\nPress any key to exit";
const char kQueryReport[] =
    "Error during RegQueryValueEx\r\nThe software is probably not installed correctly HRESULT = 2 "
    "(0x00000002) The system cannot find the file specified.\r\n\r\nPress any key to exit";

TEST(FindDatabase, EveryOutcomeOfTheLookup) {
  static const struct {
    const char* name;
    const char* databasePath;  // nullptr: not set
    const char* installDir;    // nullptr: not set
    // When false, an unrelated "Other" value is stored, so the key exists and opens even with
    // neither value set.
    bool keyMissing;
    long rc;
    const char* directory;
    const char* report;
  } kCases[] = {
      {"DatabasePath kept exactly", "/srv/corvana/db//", "/opt/x", false, 0, "/srv/corvana/db//",
       ""},
      {"empty DatabasePath", "", "/opt/x", false, 0, "", ""},
      {"InstallDir when DatabasePath is missing", nullptr, "/opt/corvana", false, 0,
       "/opt/corvana/bin/db", ""},
      {"InstallDir loses every trailing slash", nullptr, "/opt/corvana///", false, 0,
       "/opt/corvana/bin/db", ""},
      {"key missing", nullptr, nullptr, true, 2, "<unchanged>", kOpenReport},
      {"InstallDir missing", nullptr, nullptr, false, 2, "<unchanged>", kQueryReport},
  };
  for (const auto& c : kCases) {
    CFakePlatform fake;
    if (!c.keyMissing) fake.registry.Set(kKey, "Other", "x");
    if (c.databasePath) fake.registry.Set(kKey, "DatabasePath", c.databasePath);
    if (c.installDir) fake.registry.Set(kKey, "InstallDir", c.installDir);
    // A failed lookup must leave this sentinel in place.
    std::string directory = "<unchanged>";
    EXPECT_EQ(c.rc, FindDatabase(fake.registry, fake.console, &directory)) << c.name;
    EXPECT_EQ(c.directory, directory) << c.name;
    EXPECT_EQ(c.report, fake.console.m_out) << c.name;
    // Each failure comes with exactly one silent key wait, and a success with none.
    EXPECT_EQ(c.rc ? 1 : 0, fake.console.m_silentWaits) << c.name;
  }
}

TEST(FindDatabase, ARegistryFileThatCannotBeReadIsNamed) {
  CTempDir dir;
  const std::string broken = dir.Write("broken.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\n");
  const std::string missing = dir.path() + "/missing.reg";
  static const struct {
    const char* name;
    bool useBroken;
    long rc;
    const char* reason;
  } kCases[] = {
      {"missing file", false, 2, ": No such file or directory"},
      {"malformed file", true, 1009, ": line 3: "},
  };
  for (const auto& c : kCases) {
    const std::string path = c.useBroken ? broken : missing;
    std::unique_ptr<CRegistryStore> registry(NewFileRegistry(path));
    CFakeConsole console;
    std::string directory;
    EXPECT_EQ(c.rc, FindDatabase(*registry, console, &directory)) << c.name;
    // The note follows the operation's report on its own line. Its reason comes from the store:
    // the errno text for a missing file, a line number for a malformed one.
    const std::string note = "Registry file " + path + c.reason;
    EXPECT_NE(console.m_out.find("\r\n" + note), std::string::npos) << console.m_out;
    EXPECT_NE(console.m_out.find(" (the file is named by CORVANA_REGISTRY)\r\nPress any key to exit"),
              std::string::npos)
        << console.m_out;
  }
  // A good file without the key names nothing more than the report.
  const std::string good = dir.Write("good.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n");
  std::unique_ptr<CRegistryStore> registry(NewFileRegistry(good));
  CFakeConsole console;
  std::string directory;
  // The file reads fine, so only the open fails: code 2 and the plain report with no note.
  EXPECT_EQ(2, FindDatabase(*registry, console, &directory));
  EXPECT_EQ(kOpenReport, console.m_out);
}

TEST(FindDatabase, APathThatDoesNotFitFallsBackToInstallDir) {
  // 259 characters plus the terminator fill the 260-byte buffer. 260 and 300 no longer fit, and
  // the fallback to InstallDir prints nothing.
  for (size_t length : {259u, 260u, 300u}) {
    CFakePlatform fake;
    std::string path(length, 'd');
    fake.registry.Set(kKey, "DatabasePath", path);
    fake.registry.Set(kKey, "InstallDir", "/opt/c/");
    std::string directory;
    EXPECT_EQ(0, FindDatabase(fake.registry, fake.console, &directory));
    EXPECT_EQ(length == 259 ? path : "/opt/c/bin/db", directory) << length;
    EXPECT_EQ("", fake.console.m_out);
  }
  // InstallDir too long as well: the read of InstallDir is what fails.
  CFakePlatform fake;
  fake.registry.Set(kKey, "DatabasePath", std::string(260, 'd'));
  fake.registry.Set(kKey, "InstallDir", std::string(260, 'i'));
  std::string directory;
  // ERROR_MORE_DATA is 234. Only the InstallDir failure is reported, since the DatabasePath
  // failure is never shown.
  EXPECT_EQ(ERROR_MORE_DATA, FindDatabase(fake.registry, fake.console, &directory));
  EXPECT_EQ(
      "Error during RegQueryValueEx\r\nThe software is probably not installed correctly HRESULT = "
      "234 (0x000000EA) More data is available.\r\n\r\nPress any key to exit",
      fake.console.m_out);
}

TEST(FindDatabase, DatabasePathFoundNeverReadsInstallDir) {
  CFakePlatform fake;
  fake.registry.Set(kKey, "DatabasePath", "/db");
  fake.registry.Set(kKey, "InstallDir", "/opt");
  std::string directory;
  ASSERT_EQ(0, FindDatabase(fake.registry, fake.console, &directory));
  // The fake records each query as key|value, so a single entry shows InstallDir was never read.
  EXPECT_EQ(std::vector<std::string>{std::string(kKey) + "|DatabasePath"}, fake.registry.m_queries);
}

// Codes print as signed decimal and as eight hex digits of their 32-bit pattern, so a negative
// HRESULT shows as -2147221005 and 0x800401F3. A code with no system text leaves the text empty,
// with a single "\r\n" before the prompt.
TEST(FatalReports, PrintCodesInDecimalAndEightHexDigits) {
  static const struct {
    long code;
    const char* op;
    const char* want;
  } kCases[] = {
      {CO_E_CLASSSTRING, "GetIDsOfNames",
       "Error during GetIDsOfNames HRESULT = -2147221005 (0x800401F3) Invalid class "
       "string\r\n\r\nPress any key to exit"},
      {12345, "Invoke", "Error during Invoke HRESULT = 12345 (0x00003039) \r\nPress any key to exit"},
      {0, "x", "Error during x HRESULT = 0 (0x00000000) \r\nPress any key to exit"},
  };
  for (const auto& c : kCases) {
    CFakeConsole console;
    // HandleHR returns the code it reported, as an int.
    EXPECT_EQ(static_cast<int>(c.code), HandleHR(console, c.code, c.op));
    EXPECT_EQ(c.want, console.m_out);
    EXPECT_EQ(1, console.m_silentWaits);
    // The wait does not echo the key.
    EXPECT_EQ(0, console.m_echoWaits);
  }
}

TEST(FatalReports, ErrnoReportCarriesTheValueAndItsText) {
  CFakeConsole console;
  errno = ENOENT;
  // Handleerrno takes the current errno, returns it, and reports it under "errno =" with its text.
  EXPECT_EQ(ENOENT, Handleerrno(console, "fopen"));
  EXPECT_EQ(
      "Error during fopen errno = 2 (0x00000002) No such file or directory\r\nPress any key to exit",
      console.m_out);
  EXPECT_EQ(1, console.m_silentWaits);
}

}  // namespace
