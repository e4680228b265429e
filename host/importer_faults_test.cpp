// The importer against guide databases that it cannot use as they are: missing,
// not a guide, locked by another process, on a full disk, or shared with another
// import at the same moment.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "host/importer_fixture.h"
#include "testing/fakes.h"

namespace {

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

// Shows on 28 days of February 2005, one an hour on each channel, with texts
// of 500 bytes.
std::vector<TestShow> FebruaryShows(const std::vector<std::string>& channels) {
  std::vector<TestShow> shows;
  for (const std::string& channel : channels) {
    for (int d = 1; d <= 28; ++d) {
      for (int h = 0; h < 24; ++h) {
        char start[32], end[32];
        snprintf(start, sizeof start, "2005-02-%02dT%02d:00:00", d, h);
        snprintf(end, sizeof end, "2005-02-%02dT%02d:59:00", d, h);
        shows.push_back({channel, start, end, std::string(200, 'x'), "", std::string(300, 'y')});
      }
    }
  }
  return shows;
}

// The disk fills when the transaction commits, or while the shows are stored
// (more of them than the import's page cache holds). A document that turns
// out bad after the disk has filled still reports the disk.
TEST_F(ImporterTest, DiskFullIsReportedAndUnchanged) {
  const std::vector<std::string> many = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                                         "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T"};
  std::vector<TestChannel> lineup;
  for (const std::string& c : many) lineup.push_back({c, "W" + c, 1});
  const std::string large = EpgDocument(2, lineup, FebruaryShows(many));
  static const struct {
    const char* name;
    std::string doc;
  } kCases[] = {
      {"at the commit", EpgDocument(2, {{"A", "WA", 1}}, FebruaryShows({"A"}))},
      {"while the shows are stored", large},
      {"while the shows are stored, of a document cut short",
       large.substr(0, large.find("  </Provider>"))},
  };
  for (const auto& c : kCases) {
    std::string db = NewDatabase(c.name);
    ASSERT_EQ("", Import(db, EpgDocument(2, {{"A", "WA", 1}}, Hourly({"A"}, 0, 2, "t"))));
    const std::string file = GuideFilePath(db);
    const std::string bytes = ReadFileOrMissing(file);

    // Files of the child may not grow past the database's size (plus a little,
    // so a write is cut short rather than refused).
    std::string answer = InChild([&] {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {bytes.size() + 100, bytes.size() + 100};
      setrlimit(RLIMIT_FSIZE, &limit);
      return Import(db, c.doc);
    });

    // The file size limit stops the file from growing as a full disk would.
    EXPECT_EQ("Guide database " + file + ": cannot write to the disk (disk full?)", answer)
        << c.name;
    EXPECT_TRUE(bytes == ReadFileOrMissing(file)) << c.name;
    EXPECT_EQ("", Import(db, c.doc.find("</corvanaEPG>") != std::string::npos ? c.doc : large))
        << c.name << ": the database is still usable";
  }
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
