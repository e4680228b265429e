#pragma once
// The fixture of the importer's tests: the importer library loaded through the
// registry and the dispatch layer as the program loads it, fresh guide databases,
// and the shows the tests import and read back.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/guide_database.h"
#include "host/host_test_support.h"
#include "testing/fakes.h"

class ImporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("CORVANA_IMPORT_BUSY_TIMEOUT_MS");
    std::string registry = m_dir.Write("registry.reg", ImporterRegistration(BuiltImporterPath()));
    m_importer = std::make_unique<CLoadedImporter>(registry);
    ASSERT_TRUE(m_importer->ok()) << m_importer->error();
  }

  // A new guide database directory under the test directory.
  std::string NewDatabase(const std::string& name) {
    std::string dir = m_dir.path() + "/" + name;
    mkdir(dir.c_str(), 0700);
    std::string err;
    EXPECT_TRUE(CreateGuideDatabase(dir, &err)) << err;
    return dir;
  }

  std::string Import(const std::string& dir, const std::string& doc) {
    return m_importer->Import(dir, doc);
  }

  CTempDir m_dir;
  std::unique_ptr<CLoadedImporter> m_importer;
};

// Four hourly shows from 00:00 on each channel, titled "<prefix> HH".
inline std::vector<TestShow> Hourly(const std::vector<std::string>& channels, int firstHour, int count,
                             const std::string& prefix) {
  std::vector<TestShow> shows;
  for (const std::string& c : channels) {
    for (int h = firstHour; h < firstHour + count; ++h) {
      char start[32], end[32];
      snprintf(start, sizeof start, "2005-09-16T%02d:00:00", h);
      snprintf(end, sizeof end, "2005-09-16T%02d:00:00", h + 1);
      shows.push_back({c, start, end, prefix + " " + std::to_string(h), "", ""});
    }
  }
  return shows;
}

// The shows of the guide of db as provider|channel|start|end|title lines.
inline std::string TitlesOf(const std::string& db) {
  // provider|channel|start|end|title only.
  std::string all = DumpShows(db), out;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t eol = all.find('\n', pos);
    std::string line = all.substr(pos, eol - pos);
    size_t cut = 0;
    for (int i = 0; i < 5; ++i) cut = line.find('|', cut) + 1;
    out += line.substr(0, cut - 1) + "\n";
    pos = eol + 1;
  }
  return out;
}
