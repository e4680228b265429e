// Faults injected into complete runs: the simulator misbehaving, the process
// killed in the middle of an import, the disk filling up. Each time the user is
// told, and every guide database still holds the last good guide.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "download_support.h"
#include "hardening_support.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The first line where two guide dumps part, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  size_t line = got.rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos ? 0 : line + 1;
  return "got: " + got.substr(line, 160) + "\nwant: " + want.substr(line, 160);
}

// The rows of a guide dump that belong to one provider (channels, shows and the
// provider itself all start with its id).
std::string ProviderRows(const std::string& dump, const std::string& provider) {
  std::string rows;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    end = end == std::string::npos ? dump.size() : end + 1;
    if (dump.compare(start, provider.size() + 1, provider + "|") == 0) {
      rows.append(dump, start, end - start);
    }
    start = end;
  }
  return rows;
}

std::vector<std::string> Dumps(const CGuideInstallation& install) {
  std::vector<std::string> dumps;
  for (const std::string& db : install.Databases()) dumps.push_back(DumpGuide(db));
  return dumps;
}

// A good run from a simulator with this lineup; the guides it left. Databases
// that held the same guide before hold the same guide after (sameBefore).
std::vector<std::string> GoodRun(const CGuideInstallation& install, int stations, int seed,
                                 bool sameBefore = true) {
  CSimulator sim({"--stations", std::to_string(stations), "--seed", std::to_string(seed),
                  "--user", "skyvarn", "--password", "skyvarn"});
  install.UseService(sim.HostPort(), false);
  CWatchedResult r = RunWatched(install.base(), install.Args());
  EXPECT_EQ(r.result.status, 0) << r.result.out;
  EXPECT_NE(r.result.out.find("Done Updating corvana EPG Data"), std::string::npos);
  std::vector<std::string> dumps = Dumps(install);
  for (const std::string& dump : dumps) {
    EXPECT_EQ(dump.find("<unusable"), std::string::npos) << dump.substr(0, 300);
    EXPECT_TRUE(!sameBefore || dump == dumps[0]) << "the databases of one run differ";
  }
  return dumps;
}

TEST(HardeningSimulatorFaults, EveryFaultEndsTheRunWithTheLastGoodGuideInEveryDatabase) {
  static const struct {
    const char* name;
    const char* fault;
    bool zip;
    const char* message;  // what the user is shown
  } kCases[] = {
      {"stalled body", "stall", false, "Operation too slow"},
      {"stalled zipped body", "stall", true, "Operation too slow"},
      {"body cut by a reset", "cut:20000", false, "Connection reset by peer"},
      {"zipped body cut by a reset", "cut:5000", true, "Connection reset by peer"},
      {"body shorter than announced", "short:20000", false, "transfer closed"},
      {"plain reply for a zip", "plain-for-zip", true, "Error reading zip file contents."},
      {"server error", "status:500", false, "Error downloading Zap2it DataDirect Data"},
      {"empty reply", "empty", false, "Error downloading Zap2it DataDirect Data"},
      {"empty zipped reply", "empty", true, "Error downloading Zap2it DataDirect Data"},
  };
  CTempDir second;
  CGuideInstallation install({"", second.path()});
  const std::vector<std::string> good = GoodRun(install, 12, 1);
  const std::string listings = ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml");
  for (const auto& c : kCases) {
    CSimulator sim({"--stations", "30", "--seed", "2", "--fault", c.fault});
    install.UseService(sim.HostPort(), c.zip);
    CWatchedResult r =
        RunWatched(install.base(), install.Args(), {{"SKYVARN_STALL_TIMEOUT", "1"}});
    EXPECT_NE(r.result.out.find(c.message), std::string::npos) << c.name << "\n" << r.result.out;
    EXPECT_EQ(r.result.status, 75) << c.name << ": the listings were not renewed\n"
                                   << r.result.out;
    EXPECT_TRUE(Dumps(install) == good) << c.name << ": the guide changed";
    EXPECT_TRUE(ReadFileOrMissing(install.WorkDir() + "/SkyvarnEPGData.xml") == listings)
        << c.name << ": the earlier listings document changed";
  }
}

// The SQLite journal of a database exists from the first change of an import
// until its commit ends.
std::string Journal(const std::string& db) { return db + "/epgx.dat-journal"; }

TEST(HardeningKilledImport, AKillInTheMiddleOfAnImportLeavesThatGuideAsItWas) {
  // Imports of one run, in order: HD into each database, then SD into each.
  static const struct {
    const char* name;
    int import;  // 1-based: which import of the run is under way
    int samples;  // samples (a few ms apart) the journal has existed
  } kCases[] = {
      {"first import, at its start", 1, 0},
      {"first import, well into it", 1, 15},
      {"second database's HD import", 2, 5},
      {"first database's SD import", 3, 0},
      {"last import, at its start", 4, 0},
  };
  CTempDir second;
  CGuideInstallation install({"", second.path()});
  int seed = 10;
  for (const auto& c : kCases) {
    // A good run first: its commits also clear what an earlier kill left.
    const std::vector<std::string> before = GoodRun(install, 12, ++seed, false);
    CSimulator sim({"--stations", "150", "--seed", "3"});
    install.UseService(sim.HostPort(), false);
    int seen = 0, held = 0;
    std::string inFlight;
    std::string was;  // the database whose import was under way at the last sample
    auto killAt = [&] {
      std::string now;
      for (const std::string& db : install.Databases()) {
        if (FileSize(Journal(db)) > 0) now = db;
      }
      // One database's import can end and the next one's start between two
      // samples: a change of database is a new import too.
      if (!now.empty() && now != was) {
        ++seen;
        held = 0;
      }
      was = now;
      if (now.empty() || seen != c.import) return false;
      if (held++ < c.samples) return false;
      inFlight = now;
      return true;
    };
    CWatchedResult r = RunWatched(install.base(), install.Args(), {}, killAt);
    ASSERT_TRUE(r.killed) << c.name << ": the import was never seen under way\n" << r.result.out;
    EXPECT_EQ(r.result.status, 128 + SIGKILL) << c.name;
    // Imports finished before the kill stay; the one under way is undone whole.
    const size_t index = inFlight == install.Databases()[0] ? 0 : 1;
    // The HD documents (provider 2) go into every database before the SD ones
    // (provider 3). The import under way is undone whole, or was never written;
    // the other provider's rows are what the run did so far.
    const bool hd = c.import <= 2;
    const std::string now = DumpGuide(inFlight);
    const std::string other = DumpGuide(install.Databases()[1 - index]);
    ASSERT_EQ(now.find("<unusable"), std::string::npos) << c.name << ": " << now.substr(0, 200);
    const std::string mine = hd ? "2" : "3", done = hd ? "3" : "2";
    if (FileSize(Journal(inFlight)) > 0) {
      EXPECT_TRUE(ProviderRows(now, mine) == ProviderRows(before[index], mine))
          << c.name << ": the guide changed\n"
          << FirstDifference(ProviderRows(now, mine), ProviderRows(before[index], mine));
    }
    const std::string want = hd ? before[index] : other;
    EXPECT_TRUE(ProviderRows(now, done) == ProviderRows(want, done))
        << c.name << ": the finished part changed\n"
        << FirstDifference(ProviderRows(now, done), ProviderRows(want, done));
  }
  // And the databases take the next run whole.
  GoodRun(install, 150, 3, false);
}

// The size of the listings document a simulator with this lineup sends today.
long ListingsSize(int stations, int seed) {
  CGuideInstallation probe;
  CSimulator sim({"--stations", std::to_string(stations), "--seed", std::to_string(seed)});
  probe.UseService(sim.HostPort(), false);
  CWatchedResult r = RunWatched(probe.base(), probe.Args());
  EXPECT_EQ(r.result.status, 0) << r.result.out;
  return FileSize(probe.WorkDir() + "/SkyvarnEPGData.xml");
}

TEST(HardeningDiskFull, AFullDiskIsReportedAndTheEarlierDataStays) {
  CSmallFileSystem probe(1 << 20);
  if (!probe.ok()) GTEST_SKIP() << "this machine does not allow mounting a small tmpfs";
  const long newListings = ListingsSize(60, 5);
  ASSERT_GT(newListings, 0);

  static const struct {
    const char* name;
    bool databaseOnSmallDisk;  // else the work directory is on it
    long slack;                 // bytes left beyond the new listings (work directory)
    const char* message;
    const char* intactFile;     // a file of the work directory that must keep its bytes
  } kCases[] = {
      {"while the listings are saved", false, -65536, "Error downloading Zap2it DataDirect Data",
       "SkyvarnEPGData.xml"},
      {"while the EPG documents are written", false, 32768, "No space left on device",
       "corvanaEPGDataHD.xml"},
      {"while the database is written", true, 0, "disk full", nullptr},
  };
  for (const auto& c : kCases) {
    CSmallFileSystem small(64 << 20);
    ASSERT_TRUE(small.ok());
    CTempDir disk;
    const std::string work = c.databaseOnSmallDisk ? disk.path() : small.path() + "/work";
    const std::string db = c.databaseOnSmallDisk ? small.path() + "/db" : disk.path();
    mkdir(work.c_str(), 0755);
    mkdir(db.c_str(), 0755);
    CGuideInstallation install({db}, work);
    const std::vector<std::string> good = GoodRun(install, 3, 4);
    const std::string intact =
        c.intactFile ? ReadFileOrMissing(work + "/" + c.intactFile) : std::string();
    const std::string workBefore = TreeListing(work);

    ASSERT_TRUE(small.FillTo(c.databaseOnSmallDisk ? 8192 : newListings + c.slack)) << c.name;
    CSimulator sim({"--stations", "60", "--seed", "5"});
    install.UseService(sim.HostPort(), false);
    CWatchedResult r = RunWatched(install.base(), install.Args());
    EXPECT_NE(r.result.out.find(c.message), std::string::npos) << c.name << "\n" << r.result.out;
    EXPECT_TRUE(Dumps(install) == good) << c.name << ": the guide changed\n" << r.result.out;
    EXPECT_FALSE(Exists(Journal(db))) << c.name;
    if (c.intactFile) {
      EXPECT_TRUE(ReadFileOrMissing(work + "/" + c.intactFile) == intact) << c.name;
    }
    // Nothing half-written is left behind.
    EXPECT_EQ(TreeListing(work), workBefore) << c.name;
  }
}

}  // namespace
