#include "download/unpack_file.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/download_file.h"
#include "testing/fakes.h"
#include "testing/zip_fixtures.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(UnpackFile, ExtractsTheFirstEntryBesideTheArchive) {
  static const struct {
    const char* name;
    Entries entries;
    const char* wantName;
    const char* wantContent;
  } kCases[] = {
      {"one entry", {{"listings.xml", "<a>one</a>"}}, "listings.xml", "<a>one</a>"},
      {"two entries: the first counts",
       {{"first.xml", "1st"}, {"second.xml", "2nd"}},
       "first.xml",
       "1st"},
      {"entry in a folder", {{"sub/doc.xml", "deep"}}, "sub/doc.xml", "deep"},
      {"empty entry", {{"empty.xml", ""}}, "empty.xml", ""},
  };
  for (const auto& c : kCases) {
    CTempDir dir;
    const std::string archive = dir.path() + "/SkyvarnEPGData.zip";
    WriteZipArchive(archive, c.entries);
    CFakeConsole console;
    std::string unpacked = "before", error;
    EXPECT_TRUE(UnpackFile(console, archive, &unpacked, &error)) << c.name;
    EXPECT_EQ(unpacked, dir.path() + "/" + c.wantName) << c.name;
    EXPECT_EQ(ReadFileOrMissing(unpacked), c.wantContent) << c.name;
    EXPECT_EQ(console.m_out, "") << c.name;
    EXPECT_EQ(error, "") << c.name;
    if (c.entries.size() > 1) {
      // Only the entry the program uses is written into the work directory.
      EXPECT_EQ(ReadFileOrMissing(dir.path() + "/" + c.entries[1].first), "<missing>") << c.name;
    }
  }
}

TEST(UnpackFile, ReplacesAnEarlierFileOfTheSameName) {
  CTempDir dir;
  dir.Write("doc.xml", "old content that is longer than the new one");
  WriteZipArchive(dir.path() + "/a.zip", {{"doc.xml", "new"}});
  CFakeConsole console;
  std::string unpacked, error;
  ASSERT_TRUE(UnpackFile(console, dir.path() + "/a.zip", &unpacked, &error));
  EXPECT_EQ(ReadFileOrMissing(dir.path() + "/doc.xml"), "new");
}

TEST(UnpackFile, FailuresReportAndLeaveNothingBehind) {
  static const struct {
    const char* name;
    Entries entries;      // used when raw is empty
    const char* raw;      // archive bytes instead of entries
    bool damage;          // flip a byte of the first entry's content
    const char* wantOut;  // console
    bool wantError;       // an error for the caller to report
  } kCases[] = {
      {"not an archive",
       {},
       "<?xml version='1.0'?><plain/>",
       false,
       "Error reading zip file contents.\n",
       false},
      {"empty file", {}, "", false, "Error reading zip file contents.\n", false},
      {"climbs out of the folder",
       {{"../evil.xml", "x"}},
       nullptr,
       false,
       "Error getting zip file name.\n",
       false},
      {"climbs out through a folder",
       {{"sub/../../evil.xml", "x"}},
       nullptr,
       false,
       "Error getting zip file name.\n",
       false},
      {"absolute name",
       {{"/tmp/skyvarn-evil.xml", "x"}},
       nullptr,
       false,
       "Error getting zip file name.\n",
       false},
      {"a folder first",
       {{"folder/", ""}, {"doc.xml", "x"}},
       nullptr,
       false,
       "Error getting zip file name.\n",
       false},
      {"damaged content",
       {{"doc.xml", "PAYLOAD-PAYLOAD-PAYLOAD"}},
       nullptr,
       true,
       "Error getting zip file name.\n",
       false},
  };
  for (const auto& c : kCases) {
    CTempDir dir;
    const std::string archive = dir.path() + "/work/a.zip";
    int mkdirError = 0;
    ASSERT_TRUE(MakeDirectory(dir.path() + "/work", &mkdirError)) << c.name;
    if (c.raw != nullptr) {
      dir.Write("work/a.zip", c.raw);
    } else {
      WriteZipArchive(archive, c.entries);
    }
    if (c.damage) {
      std::string bytes = ReadFileOrMissing(archive);
      size_t at = bytes.find("PAYLOAD");
      ASSERT_NE(at, std::string::npos) << c.name;
      bytes[at] = 'X';
      dir.Write("work/a.zip", bytes);
    }
    CFakeConsole console;
    std::string unpacked = "before", error;
    EXPECT_FALSE(UnpackFile(console, archive, &unpacked, &error)) << c.name;
    EXPECT_EQ(console.m_out, c.wantOut) << c.name;
    EXPECT_EQ(error.empty(), !c.wantError) << c.name;
    EXPECT_EQ(unpacked, "before") << c.name;
    EXPECT_EQ(ReadFileOrMissing(dir.path() + "/evil.xml"), "<missing>") << c.name;
    EXPECT_EQ(ReadFileOrMissing(dir.path() + "/work/doc.xml"), "<missing>") << c.name;
  }
  EXPECT_EQ(ReadFileOrMissing("/tmp/skyvarn-evil.xml"), "<missing>");
}

TEST(UnpackFile, AnEntryLargerThanTheLimitIsRefusedAndNothingKept) {
  for (uint64_t limit : {uint64_t{1999}, uint64_t{2000}}) {
    CTempDir dir;
    dir.Write("doc.xml", "earlier");
    WriteZipArchive(dir.path() + "/a.zip", {{"doc.xml", std::string(2000, 'z')}});
    CFakeConsole console;
    std::string unpacked, error;
    bool fits = limit >= 2000;
    EXPECT_EQ(fits, UnpackFile(console, dir.path() + "/a.zip", &unpacked, &error, limit)) << limit;
    EXPECT_EQ(fits ? "" : "Error getting zip file name.\n", console.m_out) << limit;
    EXPECT_EQ(fits ? std::string(2000, 'z') : "earlier", ReadFileOrMissing(dir.path() + "/doc.xml"))
        << limit;
  }
}

TEST(UnpackFile, AnArchiveWithoutEntriesIsAnErrorForTheCaller) {
  CTempDir dir;
  const std::string archive = dir.Write("a.zip", EmptyZipArchive());
  CFakeConsole console;
  std::string unpacked = "before", error;
  EXPECT_FALSE(UnpackFile(console, archive, &unpacked, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(console.m_out, "");
  EXPECT_EQ(unpacked, "before");
}

TEST(IsSafeEntryName, RefusesNamesThatLeaveTheFolder) {
  static const struct {
    const char* name;
    bool safe;
  } kCases[] = {
      {"doc.xml", true},  {"a/b/doc.xml", true}, {"..doc.xml", true},
      {"doc..xml", true}, {"../doc.xml", false}, {"a/../../doc.xml", false},
      {"a/..", false},    {"..", false},         {"/doc.xml", false},
      {"", false},        {"a//b", false},       {"folder/", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

}  // namespace
