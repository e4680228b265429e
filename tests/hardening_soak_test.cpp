// Many complete runs in a row against the simulator, the lineup changing from run
// to run and a fault in every tenth, into two guide databases. After each run
// both databases hold exactly the guide of the last run that succeeded, and a
// run's memory and open files do not grow from run to run.
//
// SKYVARN_SOAK_RUNS sets the number of runs (scripts/soak: 200; the suite: 10).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "download_support.h"
#include "hardening_support.h"

namespace {

int Runs() {
  const char* text = getenv("SKYVARN_SOAK_RUNS");
  int runs = text ? atoi(text) : 0;
  return runs > 0 ? runs : 10;
}

struct CFault {
  const char* fault;
  bool zip;
  const char* message;
};

// One after another, every tenth run.
const CFault kFaults[] = {
    {"cut:30000", false, "Connection reset by peer"},
    {"stall", true, "Operation too slow"},
    {"plain-for-zip", true, "Error reading zip file contents."},
    {"short:10000", false, "transfer closed"},
    {"status:503", false, "Error downloading Zap2it DataDirect Data"},
    {"cut:4000", true, "Connection reset by peer"},
};

TEST(HardeningSoak, EveryRunLeavesTheLastGoodGuideAndNothingGrows) {
  CTempDir second;
  CGuideInstallation install({"", second.path()});
  const int runs = Runs();
  std::string lastGood;
  // Per lineup size: peak memory and open files of its first and latest good run.
  std::map<int, std::pair<long, long>> memory;
  std::map<int, std::pair<int, int>> files;
  int faults = 0;
  for (int run = 1; run <= runs; ++run) {
    const bool faulty = run % 10 == 0;
    const CFault& fault = kFaults[(run / 10 - 1 + std::size(kFaults)) % std::size(kFaults)];
    // The lineup changes every run: a new seed, and 5 to 40 stations in turn.
    const int stations = 5 + 7 * (run % 6);
    std::vector<std::string> args = {"--stations", std::to_string(stations), "--seed",
                                     std::to_string(run)};
    if (faulty) {
      args.push_back("--fault");
      args.push_back(fault.fault);
    }
    CSimulator sim(args);
    const bool zip = faulty ? fault.zip : run % 3 == 0;
    install.UseService(sim.HostPort(), zip);
    CWatchedResult r =
        RunWatched(install.base(), install.Args(), {{"SKYVARN_STALL_TIMEOUT", "1"}});
    ASSERT_EQ(r.result.status, faulty ? 75 : 0) << "run " << run << "\n" << r.result.out;
    const std::string first = DumpGuide(install.Databases()[0]);
    const std::string other = DumpGuide(install.Databases()[1]);
    ASSERT_EQ(first.find("<unusable"), std::string::npos) << "run " << run << ": " << first.substr(0, 200);
    ASSERT_TRUE(first == other) << "run " << run << ": the databases differ";
    if (faulty && run > 1) {
      ++faults;
      EXPECT_NE(r.result.out.find(fault.message), std::string::npos)
          << "run " << run << " (" << fault.fault << ")\n" << r.result.out;
      ASSERT_TRUE(first == lastGood) << "run " << run << " (" << fault.fault << "): the guide changed";
    } else if (!faulty) {
      ASSERT_FALSE(first == lastGood) << "run " << run << ": the new lineup did not arrive";
      lastGood = first;
      memory.emplace(stations, std::make_pair(r.peakRssKb, 0L)).first->second.second =
          r.peakRssKb;
      files.emplace(stations, std::make_pair(r.peakOpenFiles, 0)).first->second.second =
          r.peakOpenFiles;
    }
  }
  // The latest run of a lineup size needs no more than the first run of that size
  // did, give or take a margin for the lineup's content. Under AddressSanitizer a
  // process's resident memory is the sanitizer's quarantine and shadow as much as
  // the program's, so there only the open files are compared.
#if !defined(__SANITIZE_ADDRESS__)
  for (const auto& [stations, peaks] : memory) {
    EXPECT_LE(peaks.second, peaks.first + peaks.first / 4 + 2048)
        << stations << " stations: peak memory in kB grew";
  }
#endif
  for (const auto& [stations, peaks] : files) {
    // Sampled a few milliseconds apart: a socket or file of a moment may be caught
    // in one run and missed in another.
    EXPECT_LE(peaks.second, peaks.first + 2) << stations << " stations: open files grew";
  }
  RecordProperty("faults", faults);
  RecordProperty("runs", runs);
}

}  // namespace
