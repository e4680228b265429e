// The model: an empty start, Cleanup and ReleaseRecords, airings resolved to
// their programs.

#include "listings/process_data.h"

#include <gtest/gtest.h>

#include "testing/fakes.h"

namespace {

// A fresh model holds no records; the host is the default and no whole URL is set.
TEST(CProcessData, StartsEmptyWithTheServiceEndpoint) {
  CFakePlatform fake;
  CProcessData data(fake.platform);
  EXPECT_EQ("datadirect.webservices.zap2it.com", data.m_serviceHost);
  EXPECT_EQ("", data.m_serviceUrl);
  EXPECT_TRUE(data.m_stations.empty());
  EXPECT_TRUE(data.m_schedules.empty());
  EXPECT_TRUE(data.m_programs.empty());
}

// Two Cleanups in a row must each print their line and leave the model empty, and the host set
// beforehand must survive both.
TEST(CProcessData, CleanupEmptiesTheModelEveryTimeAndKeepsTheEndpoint) {
  CFakePlatform fake;
  CProcessData data(fake.platform);
  data.m_serviceHost = "127.0.0.1:8080";
  data.m_stations.Add("ABC");
  // Ids that differ only in case make two separate stations.
  data.m_stations.Add("abc");
  data.m_schedules.emplace_back();
  data.m_programs.Add("EP1");

  EXPECT_NE(data.FindStation("abc"), data.FindStation("ABC")) << "ids compare by case";
  // A third casing matches neither record.
  EXPECT_EQ(nullptr, data.FindStation("Abc"));
  EXPECT_NE(nullptr, data.FindProgram("EP1"));

  data.Cleanup();
  // A second Cleanup on an already empty model still prints its line.
  data.Cleanup();
  EXPECT_EQ("Freeing up resources...\nFreeing up resources...\n", fake.console.m_out);
  EXPECT_TRUE(data.m_stations.empty());
  EXPECT_TRUE(data.m_schedules.empty());
  EXPECT_TRUE(data.m_programs.empty());
  EXPECT_EQ(nullptr, data.FindProgram("EP1"));
  EXPECT_EQ("127.0.0.1:8080", data.m_serviceHost);
}

// ReleaseRecords must print nothing, yet leave a model that can be refilled and then ended by
// Cleanup as usual.
TEST(CProcessData, ReleaseRecordsEmptiesTheModelQuietlyAndLeavesCleanupItsReport) {
  CFakePlatform fake;
  CProcessData data(fake.platform);
  data.m_serviceHost = "127.0.0.1:8080";
  data.m_stations.Add("ABC");
  // The airing holds a text stored in m_texts, so the arena is emptied together with the records
  // that refer to it.
  data.m_schedules.emplace_back().m_stationId = data.m_texts.Store("ABC");
  data.m_programs.Add("EP1");

  data.ReleaseRecords();
  EXPECT_EQ("", fake.console.m_out);
  EXPECT_TRUE(data.m_stations.empty());
  EXPECT_TRUE(data.m_schedules.empty());
  EXPECT_TRUE(data.m_programs.empty());
  EXPECT_EQ(nullptr, data.FindStation("ABC"));
  EXPECT_EQ(nullptr, data.FindProgram("EP1"));
  EXPECT_EQ("127.0.0.1:8080", data.m_serviceHost);

  // The model can be filled again, and the end of the run is reported as ever.
  data.m_programs.Add("EP2");
  EXPECT_NE(nullptr, data.FindProgram("EP2"));
  data.Cleanup();
  // Only Cleanup's own line appears, which shows that ReleaseRecords added nothing before it.
  EXPECT_EQ("Freeing up resources...\n", fake.console.m_out);
  EXPECT_TRUE(data.m_programs.empty());
}

// Default records have zero channels, false flags and empty texts; IsHDStation depends on the
// sub-channel alone.
TEST(CProcessData, NewRecordsHaveEmptyFieldsAndFalseFlags) {
  CStation station;
  EXPECT_EQ(0, station.m_rfChannel);
  EXPECT_FALSE(CProcessData::IsHDStation(station));
  station.m_subChannel = 1;
  EXPECT_TRUE(CProcessData::IsHDStation(station));
  CSchedule schedule;
  EXPECT_FALSE(schedule.m_repeat || schedule.m_hdtv);
  CProgram program;
  EXPECT_FALSE(program.m_sexAdvisory || program.m_nudityAdvisory || program.m_languageAdvisory ||
               program.m_violenceAdvisory);
  EXPECT_TRUE(program.m_category.empty());
}

}  // namespace

namespace {

// "EP9" has no program and "" is an empty id; both must resolve to -1.
TEST(CProcessData, AiringsFindTheirProgramsByPositionOnceResolved) {
  CFakePlatform fake;
  CProcessData data(fake.platform);
  data.m_programs.Add("EP1").first->m_title = "one";
  data.m_programs.Add("EP2").first->m_title = "two";
  for (const char* id : {"EP2", "EP2", "EP9", "EP1", ""}) {
    data.m_schedules.emplace_back().m_programId = data.m_texts.Store(id);
  }
  // Before resolving, by id.
  EXPECT_EQ(data.ProgramOf(data.m_schedules[0]), data.FindProgram("EP2"));
  data.ResolvePrograms();
  // EP1 was added first, so it is at position 0 and EP2 at 1; the missing and the empty id give
  // -1.
  const int32_t want[] = {1, 1, -1, 0, -1};
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(data.m_schedules[i].m_programIndex, want[i]) << i;
  }
  EXPECT_EQ(data.ProgramOf(data.m_schedules[1])->m_title, "two");
  // The -1 falls back to FindProgram("EP9"), which finds nothing.
  EXPECT_EQ(data.ProgramOf(data.m_schedules[2]), nullptr);
  EXPECT_EQ(data.ProgramOf(data.m_schedules[3])->m_title, "one");
  EXPECT_EQ(data.ProgramOf(data.m_schedules[4]), nullptr);
  // The model is emptied before the destructor, which expects it empty.
  data.Cleanup();
}

}  // namespace
