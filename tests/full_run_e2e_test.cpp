// The complete run: Skyvarn downloads a lineup from the simulator, writes both
// EPG documents and imports them with the corvana importer library into two guide
// databases; corvana-epg then shows what was imported.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "download_support.h"
#include "e2e_support.h"

namespace {

// Counts lines beginning with start by searching for a newline followed by start, so a match at
// offset 0 is not counted. For example, "x\n    <Show a\n    <Show b" gives 2. Stepping one past
// each hit prevents finding the same match again.
size_t CountLines(const std::string& text, const std::string& start) {
  size_t count = 0;
  for (size_t pos = 0; (pos = text.find("\n" + start, pos)) != std::string::npos; ++pos) ++count;
  return count;
}

// Opens database/epgx.dat read-only and returns the first column of the first row of sql. It
// returns -1 if the open, prepare or first step fails, so a missing or broken database never
// equals a real count.
long long Count(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2((database + "/epgx.dat").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  // Runs even when the open failed, because sqlite3_open_v2 can still hand back a handle that must
  // be released; closing a null handle does nothing.
  sqlite3_close(db);
  return n;
}

// An installation with the real importer and two fresh guide databases.
class FullRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tool = BuildDir() + "/corvana-epg";
    // Removes the empty epgx.dat that CInstallation writes, so that create below can make a real
    // guide database there.
    unlink((m_install.Database() + "/epgx.dat").c_str());
    for (const std::string& dir : {m_install.Database(), m_second.path()}) {
      CProcessResult r = RunProcess(tool, {tool, "create", dir});
      ASSERT_EQ(0, r.status) << r.out << r.err;
    }
    // Runs register against this installation's registry file and main database; an assertion
    // failure here ends SetUp before the test body runs.
    CProcessResult r = RunProcess(tool, {tool, "register", "--registry", m_install.RegistryPath(),
                                         "--database", m_install.Database()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  // Uses EXPECT rather than ASSERT, so the output is still returned to the caller when the tool
  // fails.
  std::string Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BuildDir() + "/corvana-epg"};
    argv.insert(argv.end(), args.begin(), args.end());
    CProcessResult r = RunProcess(argv[0], argv);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  }

  // Every Channel and Show line of the run's two documents is in both databases.
  void ExpectGuideOfLastRunInBothDatabases(const std::string& label) {
    // Provider id 2 belongs to the HD document and 3 to the SD document; the count queries below
    // filter on these ids.
    for (const auto& [file, provider] : {std::pair<std::string, std::string>{
                                             "/corvanaEPGDataHD.xml", "2"},
                                         {"/corvanaEPGDataSD.xml", "3"}}) {
      std::string doc = ReadFileOrMissing(m_install.Database() + file);
      size_t channels = CountLines(doc, "    <Channel ");
      size_t shows = CountLines(doc, "    <Show ");
      EXPECT_GT(channels, 0u) << label << file;
      // Every lineup is expected to carry more shows than channels, which catches a document
      // holding only channel lines.
      EXPECT_GT(shows, channels) << label << file;
      for (const std::string& db : {m_install.Database(), m_second.path()}) {
        EXPECT_EQ(static_cast<long long>(channels),
                  Count(db, "SELECT count(*) FROM channels WHERE provider_id = '" + provider + "'"))
            << label << db << file;
        EXPECT_EQ(static_cast<long long>(shows),
                  Count(db, "SELECT count(*) FROM shows WHERE provider_id = '" + provider + "'"))
            << label << db << file;
      }
    }
  }

  CInstallation m_install;
  CTempDir m_second;
};

TEST_F(FullRun, ImportsEveryChannelAndShowOfBothDocumentsIntoEveryDatabase) {
  CSimulator sim({"--stations", "40", "--user", "login", "--password", "secret"});
  m_install.WriteIni("[Options]\nDownloadZip=true\nServiceHost=" + sim.HostPort() + "\n");
  // The first database path is given with a trailing slash. The DB line checked below expects it
  // printed without the slash.
  CProcessResult r = m_install.Run({"login", "secret", m_install.Database() + "/", m_second.path()});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("DB: " + m_install.Database() + "  \r\nDB: " + m_second.path() + "  \r\n"))
      << r.out;
  const std::string kEnd = "Freeing up resources...\nDone Updating corvana EPG Data\r\n";
  // Guards the substr below against a size smaller than kEnd, which would otherwise wrap around.
  ASSERT_GT(r.out.size(), kEnd.size());
  EXPECT_EQ(kEnd, r.out.substr(r.out.size() - kEnd.size()));
  ExpectGuideOfLastRunInBothDatabases("first run: ");

  // corvana-epg lists every channel of both providers.
  long long channels = Count(m_second.path(), "SELECT count(*) FROM channels");
  std::string listing = Tool({"channels", m_second.path()});
  // The listing holds both providers' channels, matching the unfiltered count taken from the
  // second database.
  EXPECT_EQ(channels + 1, std::count(listing.begin(), listing.end(), '\n'))
      << "a heading and a line per channel:\n"
      << listing;

  // A second run whose download fails imports the listings kept from the first:
  // the guide stays whole in both databases.
  CSimulator broken({"--fault", "status:500", "--user", "login", "--password", "secret"});
  m_install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + broken.HostPort() + "\n");
  r = m_install.Run({"login", "secret", m_install.Database(), m_second.path()});
  // Exit status 75 reports a failed download even though the kept listings were imported.
  EXPECT_EQ(75, r.status) << r.out;
  // The download error must be the very first output, at offset 0.
  EXPECT_EQ(0u, r.out.find("Error downloading Zap2it DataDirect Data\n")) << r.out;
  ExpectGuideOfLastRunInBothDatabases("after a failed download: ");
}

TEST_F(FullRun, AnImportErrorForTheFirstDatabaseStopsTheRunWithTwo) {
  CSimulator sim({"--stations", "5", "--user", "login", "--password", "secret"});
  m_install.WriteIni("[Options]\nDownloadZip=false\nServiceHost=" + sim.HostPort() + "\n");
  // Not a guide database: the importer answers with an error text.
  unlink((m_install.Database() + "/epgx.dat").c_str());
  CTempDir scratch;
  // The non-database bytes are written in a scratch directory and then renamed into db/ to replace
  // the real database.
  scratch.Write("epgx.dat", "not a database");
  ASSERT_EQ(0, rename((scratch.path() + "/epgx.dat").c_str(),
                      (m_install.Database() + "/epgx.dat").c_str()));
  CProcessResult r = m_install.Run({"login", "secret", m_install.Database(), m_second.path()});
  // Status 2 ends the run at the first database's HD import, so SD generation never starts and the
  // second database is left alone.
  EXPECT_EQ(2, r.status) << r.out;
  size_t error = r.out.find("ERROR: Guide database " + m_install.Database());
  ASSERT_NE(std::string::npos, error) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\r\nPress any key to exit\r\n", error));
  EXPECT_NE(std::string::npos, r.out.find("Error importing HD EPG Data into corvana\n", error));
  EXPECT_EQ(std::string::npos, r.out.find("Generating corvana XML Format for SD")) << r.out;
  // SetUp created the second database, so an untouched database counts 0 shows rather than
  // returning -1.
  EXPECT_EQ(0, Count(m_second.path(), "SELECT count(*) FROM shows"))
      << "the second database is never called";
  EXPECT_EQ("not a database", ReadFileOrMissing(m_install.Database() + "/epgx.dat"));
}

}  // namespace
