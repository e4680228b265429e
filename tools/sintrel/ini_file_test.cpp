/*
 * Tests SaveIniFile and ReadIniFile in a fresh temporary directory from CTempDir. A save keeps the
 * file's mode, creates a missing file with 0644, follows a link and leaves nothing behind when it
 * fails. A read of a missing file yields empty text.
 */
#include "ini_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "testing/fakes.h"

namespace {

// Lists a directory's entries without . and .., or an empty set if the directory cannot be opened.
// The tests compare it to show that no temporary file was left beside the INI.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  closedir(d);
  return names;
}

TEST(SaveIniFile, ReplacesTheFileAndKeepsItsMode) {
  CTempDir dir;
  std::string path = dir.Write("Skyvarn.ini", "[Channels]\r\n7=52,1\r\n");
  // 0600 differs from the 0644 default, so finding it after the save shows the mode was copied.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  std::string err;
  ASSERT_TRUE(SaveIniFile(path, "[Channels]\r\n7=52,2\r\n", &err)) << err;
  EXPECT_EQ(ReadFileOrMissing(path), "[Channels]\r\n7=52,2\r\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Skyvarn.ini"});
}

TEST(SaveIniFile, CreatesAMissingFile) {
  CTempDir dir;
  std::string path = dir.path() + "/Skyvarn.ini";
  std::string err;
  ASSERT_TRUE(SaveIniFile(path, "[Options]\nDownloadZip=false\n", &err)) << err;
  EXPECT_EQ(ReadFileOrMissing(path), "[Options]\nDownloadZip=false\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(SaveIniFile, FollowsALinkToItsTarget) {
  CTempDir dir;
  std::string target = dir.Write("real.ini", "old\n");
  std::string link = dir.path() + "/Skyvarn.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string err;
  ASSERT_TRUE(SaveIniFile(link, "new\n", &err)) << err;
  EXPECT_EQ(ReadFileOrMissing(target), "new\n");
  struct stat st;
  // lstat looks at the link itself: it must still be a link and not a plain file put in its place.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(SaveIniFile, AFailedSaveLeavesNothingBehind) {
  CTempDir dir;
  // A directory where the file should be: the rename fails after the write.
  std::string path = dir.path() + "/Skyvarn.ini";
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  std::string err;
  EXPECT_FALSE(SaveIniFile(path, "x\n", &err));
  EXPECT_EQ(err, "Cannot write " + path + ": Is a directory");
  // Only the directory is listed afterwards, so the temporary file written beside it was unlinked.
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"Skyvarn.ini"});

  // A missing parent directory fails earlier, at mkstemp, so the message differs from the one
  // above.
  std::string missing = dir.path() + "/nowhere/Skyvarn.ini";
  EXPECT_FALSE(SaveIniFile(missing, "x\n", &err));
  EXPECT_EQ(err, "Cannot create a temporary file beside " + missing + ": No such file or directory");
}

TEST(ReadIniFile, AMissingFileReadsEmpty) {
  CTempDir dir;
  std::string text = "stale", err;
  ASSERT_TRUE(ReadIniFile(dir.path() + "/Skyvarn.ini", &text, &err)) << err;
  EXPECT_EQ(text, "");
  std::string path = dir.Write("Skyvarn.ini", "[Options]\r\n");
  ASSERT_TRUE(ReadIniFile(path, &text, &err)) << err;
  EXPECT_EQ(text, "[Options]\r\n");
  // A directory is not a missing file, so reading it fails rather than yielding empty text.
  EXPECT_FALSE(ReadIniFile(dir.path(), &text, &err));
}

}  // namespace
