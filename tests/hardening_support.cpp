#include "hardening_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/guide_database.h"
#include "host/importer_class.h"

namespace {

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
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : "open";
    sqlite3_close(db);
    return "<unusable: " + reason + ">";
  }
  sqlite3_busy_timeout(db, 5000);
  std::string out;
  std::string problem;
  auto query = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& each) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) each(stmt);
    }
    if (rc != SQLITE_DONE && problem.empty()) problem = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
  };
  query("PRAGMA integrity_check", [&](sqlite3_stmt* s) {
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (verdict != "ok") problem = "integrity: " + verdict;
  });
  std::vector<std::string> tables;
  query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", [&](sqlite3_stmt* s) {
    tables.push_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  });
  for (const std::string& table : tables) {
    std::vector<std::string> rows;
    std::vector<bool> skip;
    query("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
      if (skip.empty()) {
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
          skip.push_back(strstr(sqlite3_column_name(s, i), "generation") != nullptr);
        }
      }
      std::string row = Columns(s, skip);
      if (table == "guide_info" && row.rfind("generation|", 0) == 0) return;
      rows.push_back(row);
    });
    std::sort(rows.begin(), rows.end());
    out += "[" + table + "]\n";
    for (const std::string& row : rows) out += row + "\n";
  }
  sqlite3_close(db);
  if (!problem.empty()) return "<unusable: " + problem + ">";
  return out;
}

CGuideInstallation::CGuideInstallation(std::vector<std::string> databases,
                                       const std::string& workDir)
    : m_base(BuildDir() + "/libcorvana-importer.so"),
      m_workDir(workDir.empty() ? m_base.Database() : workDir) {
  std::string err;
  unlink((m_base.Database() + "/epgx.dat").c_str());
  if (!CreateGuideDatabase(m_workDir, &err)) {
    fprintf(stderr, "guide database in %s: %s\n", m_workDir.c_str(), err.c_str());
    abort();
  }
  // The importer's own class id, and the work directory as the database path.
  std::string registry = m_base.DefaultRegistry();
  const std::string testClsid = "{5B0E2C4A-0000-4000-8000-00000000E2E1}";
  for (size_t at; (at = registry.find(testClsid)) != std::string::npos;) {
    registry.replace(at, testClsid.size(), kImporterClsid);
  }
  const std::string old = RegistryQuote(m_base.Database() + "/");
  registry.replace(registry.find(old), old.size(), RegistryQuote(m_workDir + "/"));
  m_base.WriteRegistry(registry);
  m_named = !databases.empty();
  if (!m_named) databases.push_back(m_workDir);
  for (std::string& dir : databases) {
    if (dir.empty()) dir = m_workDir;
  }
  for (const std::string& dir : databases) {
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

void CGuideInstallation::UseService(const std::string& hostPort, bool zip) const {
  m_base.WriteIni(std::string("[Options]\nDownloadZip=") + (zip ? "true" : "false") +
                  "\nServiceHost=" + hostPort + "\n");
}

namespace {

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
  env.emplace("CORVANA_REGISTRY", install.RegistryPath());
  std::vector<std::string> argv = {install.Program()};
  argv.insert(argv.end(), args.begin(), args.end());

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) abort();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char*> raw;
    for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);

  CWatchedResult watched;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  bool signalled = false;
  while (open > 0) {
    int n = poll(fds, 2, 2);
    if (!signalled) {
      watched.peakOpenFiles = std::max(watched.peakOpenFiles, CountOpenFiles(pid));
      if (killAt && killAt()) {
        kill(pid, SIGKILL);
        signalled = watched.killed = true;
      } else if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        signalled = true;
      }
    }
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? watched.result.out : watched.result.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  watched.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  watched.peakRssKb = usage.ru_maxrss;
  return watched;
}

namespace {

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
  m_mounted = mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.c_str()) == 0;
}

CSmallFileSystem::~CSmallFileSystem() {
  if (m_mounted) umount2(m_dir.path().c_str(), MNT_DETACH);
}

bool CSmallFileSystem::Resize(long bytes) {
  std::string options = "size=" + std::to_string(bytes);
  return mount("tmpfs", m_dir.path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
               options.c_str()) == 0;
}

long CSmallFileSystem::Free() const {
  struct statvfs st;
  if (statvfs(m_dir.path().c_str(), &st) != 0) return -1;
  return static_cast<long>(st.f_bavail * st.f_frsize);
}

bool CSmallFileSystem::FillTo(long keepFree) {
  const std::string filler = m_dir.path() + "/filler";
  FILE* out = fopen(filler.c_str(), "ab");
  if (!out) return false;
  static const char page[4096] = {};
  while (Free() > keepFree) {
    if (fwrite(page, 1, sizeof page, out) != sizeof page || fflush(out) != 0) break;
  }
  fclose(out);
  return Free() <= keepFree + 4096;
}
