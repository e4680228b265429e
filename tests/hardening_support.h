#pragma once
// What the hardening tests share: an installation with the real importer and
// guide databases, a watched run of Skyvarn (peak memory, open files, a kill at a
// chosen moment), and the guide of a database as comparable text.

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"

// The whole guide of "<directory>/epgx.dat": every table's rows, sorted, one line
// each, with the import counters left out (they count attempts, not content).
// Opens read-write when writable, so that a transaction left behind by a killed
// writer is rolled back first, as the importer's next open does. A database that
// cannot be read, or fails SQLite's integrity check, gives "<unusable: reason>".
std::string DumpGuide(const std::string& directory, bool writable = true);

// An installation (bin/Skyvarn, registry, INI) whose importer is the corvana
// stand-in (build/libcorvana-importer.so), with a real guide database in the
// work directory (db/, or workDir when given: the registry names it).
// databases: the directories the run imports into, each given a guide database
// (they must exist; "" is the work directory); none means the work directory
// alone.
class CGuideInstallation {
 public:
  explicit CGuideInstallation(std::vector<std::string> databases = {},
                              const std::string& workDir = "");

  const CInstallation& base() const { return m_base; }
  std::string Dir() const { return m_base.Dir(); }
  const std::string& WorkDir() const { return m_workDir; }
  const std::vector<std::string>& Databases() const { return m_databases; }
  // Program arguments: login, password and the databases when they were named.
  std::vector<std::string> Args() const;
  // An INI file pointing at the simulator.
  void UseService(const std::string& hostPort, bool zip) const;

 private:
  CInstallation m_base;
  std::string m_workDir;
  std::vector<std::string> m_databases;
  bool m_named = false;
};

// A run of Skyvarn seen from outside.
struct CWatchedResult {
  CProcessResult result;
  long peakRssKb = 0;   // high-water mark of resident memory
  int peakOpenFiles = 0;  // most file descriptors seen open at once (sampled)
  bool killed = false;  // killAt fired
};

// Runs the installation's program with args. env is added to the registry
// variable. killAt, when given, is asked on every sample (a few milliseconds
// apart); once it answers true the process gets SIGKILL. timeoutSeconds bounds
// the run (SIGKILL, status 128 + 9).
CWatchedResult RunWatched(const CInstallation& install, const std::vector<std::string>& args,
                          std::map<std::string, std::string> env = {},
                          std::function<bool()> killAt = nullptr, int timeoutSeconds = 300);

// Every path below root, relative to it, sorted, one per line.
std::string TreeListing(const std::string& root);

// A tmpfs mounted on a fresh folder for the lifetime of the object, when this
// machine allows mounting (root, no seccomp veto). Unmounted when destroyed.
class CSmallFileSystem {
 public:
  explicit CSmallFileSystem(long bytes);
  ~CSmallFileSystem();
  CSmallFileSystem(const CSmallFileSystem&) = delete;
  CSmallFileSystem& operator=(const CSmallFileSystem&) = delete;
  bool ok() const { return m_mounted; }
  const std::string& path() const { return m_dir.path(); }
  // Changes the size (not below what is in use).
  bool Resize(long bytes);
  // Bytes still free.
  long Free() const;
  // Takes up space with a filler file until exactly keepFree bytes (rounded to
  // pages) are left.
  bool FillTo(long keepFree);

 private:
  CTempDir m_dir;
  bool m_mounted = false;
};
