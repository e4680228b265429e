/*
 * Helpers for the hardening tests. DumpGuide reads a guide database into sorted text, leaving out
 * generation columns and the guide_info generation row, so that two databases or two runs can be
 * compared with ==. CGuideInstallation sets up an installation whose registry names the importer
 * library and a work directory holding a fresh guide database, plus any further database
 * directories. RunWatched starts the program as a child and samples its open descriptors until it
 * ends or killAt fires. TreeListing lists a directory tree. CSmallFileSystem mounts a tmpfs of a
 * given size and can fill it until a chosen amount is left free.
 */
#include "hardening_support.h"

#include <dirent.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "host/guide_database.h"
#include "host/importer_class.h"

namespace {

// Joins the current row's columns as text, each followed by '|', leaving out those flagged in
// skip. A NULL column prints as NULL, so it differs from an empty string. skip must have an entry
// for every column: for the values 1, NULL and 'a', with the middle one skipped, the result is
// "1|a|".
std::string Columns(sqlite3_stmt* stmt, const std::vector<bool>& skip) {
  std::string row;
  for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
    if (skip[i]) continue;
    const unsigned char* text = sqlite3_column_text(stmt, i);
    row += text ? reinterpret_cast<const char*>(text) : "NULL";
    row += '|';
  }
  return row;
}

}  // namespace

std::string DumpGuide(const std::string& directory, bool writable) {
  const std::string file = directory + "/epgx.dat";
  sqlite3* db = nullptr;
  int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  // A failed open can still hand back a handle, whose message then gives the reason; with no
  // handle the reason is just "open". Closing a null handle does nothing.
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : "open";
    sqlite3_close(db);
    return "<unusable: " + reason + ">";
  }
  // Waits up to five seconds for a lock held by another process, instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  std::string out;
  std::string problem;
  // Runs one statement and calls each for every row. A prepare failure also lands in problem,
  // because rc is then not SQLITE_DONE. Only the first error is kept.
  auto query = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& each) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) each(stmt);
    }
    if (rc != SQLITE_DONE && problem.empty()) problem = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
  };
  // A sound database gives the single row "ok". Any other row replaces problem, so the last
  // complaint read is the one reported.
  query("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (verdict != "ok") problem = "integrity: " + verdict;
  });
  std::vector<std::string> tables;
  // Tables come in name order, so the dump's sections have a fixed order whatever order the tables
  // were created in.
  query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", [&](sqlite3_stmt* s) {
    tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  });
  for (const std::string& table : tables) {
    std::vector<std::string> rows;
    std::vector<bool> skip;
    query("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
      // Column names are read from the first row, so skip is filled once there. An empty table
      // still prints its header, with no rows under it.
      if (skip.empty()) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
          skip.push_back(strstr(sqlite3_column_name(s, i), "generation") != nullptr);
        }
      }
      std::string row = Columns(s, skip);
      // rfind at position 0 is a prefix test. It drops the guide_info row whose first kept column
      // is "generation".
      if (table == "guide_info" && row.rfind("generation|", 0) == 0) return;
      rows.push_back(row);
    });
    // Sorting makes equal guides give equal text even when their rows were inserted in a different
    // order.
    std::sort(rows.begin(), rows.end());
    out += "[" + table + "]\n";
    for (const std::string& row : rows) out += row + "\n";
  }
  sqlite3_close(db);
  // Any error, including a failed integrity check, replaces the whole dump, so a damaged database
  // never compares equal to a good one.
  if (!problem.empty()) return "<unusable: " + problem + ">";
  return out;
}

CGuideInstallation::CGuideInstallation(std::vector<std::string> databases,
                                       const std::string& workDir)
    : m_base(BuildDir() + "/libcorvana-importer.so"),
      m_workDir(workDir.empty() ? m_base.Database() : workDir) {
  std::string err;
  // The default database file is removed even when workDir is elsewhere. A failure to create the
  // work directory's database aborts the whole test binary.
  unlink((m_base.Database() + "/epgx.dat").c_str());
  if (!CreateGuideDatabase(m_workDir, &err)) {
    fprintf(stderr, "guide database in %s: %s\n", m_workDir.c_str(), err.c_str());
    abort();
  }
  // The importer's own class id, and the work directory as the database path.
  std::string registry = m_base.DefaultRegistry();
  // Every occurrence of this class id in the default registry is replaced, so the registry names
  // kImporterClsid instead.
  const std::string testClsid = "{5B0E2C4A-0000-4000-8000-00000000E2E1}";
  for (size_t at; (at = registry.find(testClsid)) != std::string::npos;) {
    registry.replace(at, testClsid.size(), kImporterClsid);
  }
  // The first quoted occurrence of the database directory is pointed at the work directory, which
  // is where the program then opens its guide database.
  const std::string old = RegistryQuote(m_base.Database() + "/");
  registry.replace(registry.find(old), old.size(), RegistryQuote(m_workDir + "/"));
  m_base.WriteRegistry(registry);
  // Databases appear on the command line only when they were named. Any "" entry becomes the work
  // directory.
  m_named = !databases.empty();
  if (!m_named) databases.push_back(m_workDir);
  for (std::string& dir : databases) {
    if (dir.empty()) dir = m_workDir;
  }
  for (const std::string& dir : databases) {
    // The work directory already has its database. Every other directory must already exist and
    // gets a new one.
    if (dir != m_workDir && !CreateGuideDatabase(dir, &err)) {
      fprintf(stderr, "guide database in %s: %s\n", dir.c_str(), err.c_str());
      abort();
    }
  }
  m_databases = std::move(databases);
}

std::vector<std::string> CGuideInstallation::Args() const {
  std::vector<std::string> args = {"skyvarn", "skyvarn"};
  if (m_named) args.insert(args.end(), m_databases.begin(), m_databases.end());
  return args;
}

// The INI is rewritten on each call, so the host and zip choice of an earlier run do not carry
// over.
void CGuideInstallation::UseService(const std::string& hostPort, bool zip) const {
  m_base.WriteIni(std::string("[Options]\nDownloadZip=") + (zip ? "true" : "false") +
                  "\nServiceHost=" + hostPort + "\n");
}

namespace {

// Counts the entries of /proc/<pid>/fd other than "." and "..". A process that has already gone
// gives 0, which leaves the peak unchanged.
int CountOpenFiles(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return 0;
  int n = 0;
  while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

}  // namespace

CWatchedResult RunWatched(const CInstallation& install, const std::vector<std::string>& args,
                          std::map<std::string, std::string> env, std::function<bool()> killAt,
                          int timeoutSeconds) {
  // emplace keeps a CORVANA_REGISTRY the caller already set.
  env.emplace("CORVANA_REGISTRY", install.RegistryPath());
  std::vector<std::string> argv = {install.Program()};
  argv.insert(argv.end(), args.begin(), args.end());

  CChildProcess::COptions options;
  options.env = std::move(env);
  CChildProcess child(argv[0], argv, options);
  CWatchedResult watched;
  // The process is sampled until it ends, killAt fires or the time is up.
  const bool fired = child.WaitFor(
      [&] {
        // Every sample can raise the peak. killAt is asked only when one was given.
        watched.peakOpenFiles = std::max(watched.peakOpenFiles, CountOpenFiles(child.pid()));
        return killAt && killAt();
      },
      timeoutSeconds);
  // When WaitFor reports that the predicate fired, the child gets SIGKILL and killed is set.
  // Wait(0) then reaps it and yields its status.
  if (fired) {
    child.Signal(SIGKILL);
    watched.killed = true;
  }
  watched.result.status = child.Wait(0);
  watched.result.out = child.Output();
  watched.result.err = child.Errors();
  // Peak memory is read only after the child has been reaped.
  watched.peakRssKb = child.peakRssKb();
  return watched;
}

namespace {

// Walks depth first. lstat keeps symlinks to directories from being followed, so a link is one
// entry and cannot cause a loop. A directory that cannot be opened is skipped without notice.
void ListTree(const std::string& root, const std::string& rel, std::vector<std::string>* out) {
  DIR* dir = opendir((root + rel).c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out->push_back(rel + "/" + name);
    struct stat st;
    if (lstat((root + rel + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ListTree(root, rel + "/" + name, out);
    }
  }
  closedir(dir);
}

}  // namespace

// Paths start with "/" because the walk begins with an empty rel. Sorting removes the dependence
// on readdir order: a root holding a/b gives "/a\n/a/b\n".
std::string TreeListing(const std::string& root) {
  std::vector<std::string> paths;
  ListTree(root, "", &paths);
  std::sort(paths.begin(), paths.end());
  std::string out;
  for (const std::string& p : paths) out += p + "\n";
  return out;
}

CSmallFileSystem::CSmallFileSystem(long bytes) {
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  // Mounting needs privileges. When it fails, ok() is false, and nothing is unmounted later.
  m_mounted = mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) == 0;
}

CSmallFileSystem::~CSmallFileSystem() {
  // MNT_DETACH unmounts lazily, so it succeeds even while files inside are still open.
  if (m_mounted) umount2(m_dir.path().c_str(), MNT_DETACH);
}

bool CSmallFileSystem::Resize(long bytes) {
  std::string options = "size=" + std::to_string(bytes);
  // MS_REMOUNT changes the size of the mounted tmpfs and keeps what it holds.
  return mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
               options.c_str()) == 0;
}

long CSmallFileSystem::Free() const {
  struct statvfs st;
  if (statvfs(m_dir.path().c_str(), &st) != 0) return -1;
  // Free bytes are the blocks available to unprivileged users times the fragment size, or -1 when
  // statvfs fails.
  return static_cast<long>(st.f_bavail * st.f_frsize);
}

bool CSmallFileSystem::FillTo(long keepFree) {
  const std::string filler = m_dir.path() + "/filler";
  FILE* out = fopen(filler.c_str(), "ab");
  if (!out) return false;
  static const char page[4096] = {};
  // Each page is flushed so that Free() sees the space it takes. A failed write or flush, for
  // example a full disk, ends the loop early.
  while (Free() > keepFree) {
    if (fwrite(page, 1, sizeof page, out) != sizeof page || fflush(out) != 0) break;
  }
  fclose(out);
  // A result within one page above keepFree counts as success: with keepFree at 10000, up to 14096
  // free bytes pass.
  return Free() <= keepFree + 4096;
}
