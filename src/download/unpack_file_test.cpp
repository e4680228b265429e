/*
 * Tests UnpackFile, which takes the first entry of a zip archive into a staged reply file, and
 * IsSafeEntryName, which decides whether an entry name stays inside its folder. Each test builds
 * an archive in a fresh temporary folder, runs UnpackFile with a fake console, and then lists
 * every file left below that folder. Success must leave only the archive and the reply's temporary
 * file, and only a call of Commit puts the content at the listings path. A failure prints one
 * console line, or for an archive without entries sets the caller's error text, and must leave
 * nothing behind.
 */
#include "download/unpack_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/staged_file.h"
#include "testing/fakes.h"
#include "testing/zip_fixtures.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Every path below folder, relative to it, the unpacked file's temporary name
// given as "<reply>".
std::set<std::string> FilesBelow(const std::string& folder, const CStagedFile& reply) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string path = entry.path().string();
    // Strips the folder and its separator from each path, e.g. folder "/t/d" and "/t/d/work/a.zip"
    // give "work/a.zip". The reply's temporary file shows as "<reply>", so the expected sets need
    // not know its generated name. Folders are listed too, which is why "work" appears in the
    // failure test.
    files.insert(path == reply.TempPath() ? "<reply>" : path.substr(folder.size() + 1));
  }
  return files;
}

// Only the first entry is unpacked, whatever its name, folder or size; an empty entry still
// succeeds with empty content.
TEST(UnpackFile, TheFirstEntryBecomesThePendingReply) {
  static const struct {
    const char* name;
    Entries entries;
    const char* wantContent;
  } kCases[] = {
      {"one entry", {{"listings.xml", "<a>one</a>"}}, "<a>one</a>"},
      {"two entries: the first counts", {{"first.xml", "1st"}, {"second.xml", "2nd"}}, "1st"},
      {"entry in a folder", {{"sub/doc.xml", "deep"}}, "deep"},
      {"empty entry", {{"empty.xml", ""}}, ""},
  };
  for (const auto& c : kCases) {
    CTempDir dir;
    const std::string archive = dir.path() + "/SkyvarnEPGData.zip";
    const std::string listings = dir.path() + "/SkyvarnEPGData.xml";
    WriteZipArchive(archive, c.entries);
    CFakeConsole console;
    CStagedFile reply;
    std::string error;
    EXPECT_TRUE(UnpackFile(console, archive, listings, &reply, &error)) << c.name;
    EXPECT_EQ(ReadFileOrMissing(reply.TempPath()), c.wantContent) << c.name;
    // Before Commit the listings file must not exist, and the archive must still be there beside
    // the reply.
    EXPECT_EQ(FilesBelow(dir.path(), reply),
              (std::set<std::string>{"SkyvarnEPGData.zip", "<reply>"}))
        << c.name;
    EXPECT_EQ(console.m_out, "") << c.name;
    EXPECT_EQ(error, "") << c.name;
    int commitError = 0;
    // Only after Commit does the listings path hold the content; until then a failed run would
    // leave the old listings untouched.
    EXPECT_TRUE(reply.Commit(&commitError)) << c.name;
    EXPECT_EQ(ReadFileOrMissing(listings), c.wantContent) << c.name;
  }
}

// An entry's name never decides where its content is written: names that equal work files, the
// archive itself or a nested path must all land only in the reply.
TEST(UnpackFile, AnEntryNamedLikeAFileOfTheWorkDirectoryTouchesNothing) {
  static const char* const kWorkFiles[] = {"epgx.dat", "corvanaEPGDataHD.xml",
                                           "corvanaEPGDataSD.xml", "Skyvarn.ini",
                                           "SkyvarnEPGData.xml"};
  static const char* const kNames[] = {"epgx.dat",           "corvanaEPGDataHD.xml",
                                       "Skyvarn.ini",        "SkyvarnEPGData.xml",
                                       "SkyvarnEPGData.zip", "db/epgx.dat"};
  for (const char* name : kNames) {
    CTempDir dir;
    for (const char* file : kWorkFiles) dir.Write(file, std::string("kept ") + file);
    const std::string archive = dir.path() + "/SkyvarnEPGData.zip";
    WriteZipArchive(archive, {{name, "<new/>"}});
    const std::string archiveBytes = ReadFileOrMissing(archive);
    CFakeConsole console;
    CStagedFile reply;
    std::string error;
    // ASSERT rather than EXPECT: if unpacking failed, the checks below would say nothing about
    // overwriting.
    ASSERT_TRUE(UnpackFile(console, archive, dir.path() + "/SkyvarnEPGData.xml", &reply, &error))
        << name;
    for (const char* file : kWorkFiles) {
      EXPECT_EQ(ReadFileOrMissing(dir.path() + "/" + file), std::string("kept ") + file) << name;
    }
    // Even an entry named like the archive must not rewrite the archive being read.
    EXPECT_EQ(ReadFileOrMissing(archive), archiveBytes) << name;
    std::set<std::string> want = {"SkyvarnEPGData.zip", "<reply>"};
    for (const char* file : kWorkFiles) want.insert(file);
    // No "db" folder may appear for the "db/epgx.dat" entry, and no extra file for any other name.
    EXPECT_EQ(FilesBelow(dir.path(), reply), want) << name;
    EXPECT_EQ(ReadFileOrMissing(reply.TempPath()), "<new/>") << name;
  }
}

// Every case here is reported on the console only, with an empty error text. Each one must also
// leave the folder as it was before the call.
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
    // The archive sits one level down in "work", so an entry climbing out by ".." would land in
    // dir itself, where FilesBelow would see it.
    const std::string archive = dir.path() + "/work/a.zip";
    ASSERT_EQ(mkdir((dir.path() + "/work").c_str(), 0777), 0) << c.name;
    if (c.raw != nullptr) {
      dir.Write("work/a.zip", c.raw);
    } else {
      WriteZipArchive(archive, c.entries);
    }
    if (c.damage) {
      std::string bytes = ReadFileOrMissing(archive);
      // The ASSERT makes sure the content is stored as plain bytes in the archive; otherwise there
      // would be nothing here to damage.
      size_t at = bytes.find("PAYLOAD");
      ASSERT_NE(at, std::string::npos) << c.name;
      bytes[at] = 'X';
      dir.Write("work/a.zip", bytes);
    }
    CFakeConsole console;
    CStagedFile reply;
    std::string error;
    EXPECT_FALSE(UnpackFile(console, archive, dir.path() + "/work/SkyvarnEPGData.xml", &reply,
                            &error))
        << c.name;
    EXPECT_EQ(console.m_out, c.wantOut) << c.name;
    EXPECT_EQ(error.empty(), !c.wantError) << c.name;
    EXPECT_EQ(FilesBelow(dir.path(), reply), (std::set<std::string>{"work", "work/a.zip"}))
        << c.name;
  }
  // The absolute-name case must not have written outside the temporary folder.
  EXPECT_EQ(ReadFileOrMissing("/tmp/skyvarn-evil.xml"), "<missing>");
}

TEST(UnpackFile, AnEntryLargerThanTheLimitIsRefusedAndNothingKept) {
  // The entry holds 2000 bytes: a limit of 1999 refuses it, while 2000 accepts it, so an entry
  // exactly at the limit fits.
  for (uint64_t limit : {uint64_t{1999}, uint64_t{2000}}) {
    CTempDir dir;
    WriteZipArchive(dir.path() + "/a.zip", {{"doc.xml", std::string(2000, 'z')}});
    CFakeConsole console;
    CStagedFile reply;
    std::string error;
    bool fits = limit >= 2000;
    EXPECT_EQ(fits, UnpackFile(console, dir.path() + "/a.zip", dir.path() + "/doc.xml", &reply,
                               &error, limit))
        << limit;
    EXPECT_EQ(fits ? "" : "Error getting zip file name.\n", console.m_out) << limit;
    // A refused entry leaves no temporary reply file.
    EXPECT_EQ(fits ? std::string(2000, 'z') : "<missing>", ReadFileOrMissing(reply.TempPath()))
        << limit;
    if (!fits) {
      EXPECT_EQ(FilesBelow(dir.path(), reply), (std::set<std::string>{"a.zip"}));
    }
  }
}

// Unlike the failures above, an archive without entries prints nothing and sets the error text,
// leaving the report to the caller.
TEST(UnpackFile, AnArchiveWithoutEntriesIsAnErrorForTheCaller) {
  CTempDir dir;
  const std::string archive = dir.Write("a.zip", EmptyZipArchive());
  CFakeConsole console;
  CStagedFile reply;
  std::string error;
  EXPECT_FALSE(UnpackFile(console, archive, dir.path() + "/doc.xml", &reply, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(console.m_out, "");
  EXPECT_EQ(FilesBelow(dir.path(), reply), (std::set<std::string>{"a.zip"}));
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
