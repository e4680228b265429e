// The staged file: a target is replaced whole or not at all, and nothing of a
// temporary name outlives the object or a SIGTERM.

#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "platform/termination.h"
#include "testing/fakes.h"

namespace {

// Lists only the direct entries of folder, not recursing. The tests compare this set to prove that
// no temporary name is left beside the target.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(CStagedFile, CommitReplacesTheTargetWhole) {
  CTempDir dir;
  const std::string target = dir.Write("doc.xml", "an earlier document, longer than the new one");
  CStagedFile file;
  int error = 0;
  ASSERT_TRUE(file.Create(target, &error));
  file.Write("<new>");
  file.Write(std::string(300 * 1024, 'x'));  // past the buffer
  file.Write("</new>");
  // After the writes the target still holds its earlier text, because everything written so far
  // sits under the temporary name.
  EXPECT_EQ(ReadFileOrMissing(target), "an earlier document, longer than the new one");
  ASSERT_TRUE(file.Commit(&error)) << error;
  EXPECT_EQ(ReadFileOrMissing(target), "<new>" + std::string(300 * 1024, 'x') + "</new>");
  // After Commit only the target's own name is left in the folder.
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
}

TEST(CStagedFile, AFileNotCommittedLeavesTheTargetAsItWas) {
  CTempDir dir;
  const std::string target = dir.Write("doc.xml", "kept");
  {
    CStagedFile file;
    int error = 0;
    ASSERT_TRUE(file.Create(target, &error));
    file.Write("half a docu");
  }
  {
    CStagedFile finished;
    int error = 0;
    ASSERT_TRUE(finished.Create(target, &error));
    finished.Write("whole but refused");
    ASSERT_TRUE(finished.Finish(&error));
    EXPECT_EQ(ReadFileOrMissing(finished.TempPath()), "whole but refused");
    // The folder holds two names here: the target and the finished temporary file.
    EXPECT_EQ(Names(dir.path()).size(), 2u);
  }
  EXPECT_EQ(ReadFileOrMissing(target), "kept");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
}

TEST(CStagedFile, FinishKeepsTheTemporaryNameUntilCommit) {
  CTempDir dir;
  const std::string target = dir.path() + "/reply.xml";
  CStagedFile file;
  int error = 0;
  ASSERT_TRUE(file.Create(target, &error));
  file.Write("<reply/>");
  ASSERT_TRUE(file.Finish(&error));
  EXPECT_EQ(ReadFileOrMissing(target), "<missing>");
  // rfind with position 0 returns 0 only when TempPath starts with the target path followed by
  // ".partial-".
  EXPECT_EQ(file.TempPath().rfind(target + ".partial-", 0), 0u) << file.TempPath();
  ASSERT_TRUE(file.Commit(&error));
  EXPECT_EQ(ReadFileOrMissing(target), "<reply/>");
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"reply.xml"});
}

TEST(CStagedFile, AMissingFolderIsReportedWithItsErrno) {
  CTempDir dir;
  CStagedFile file;
  int error = 0;
  EXPECT_FALSE(file.Create(dir.path() + "/no/such/doc.xml", &error));
  EXPECT_EQ(error, ENOENT);
  // Commit after a failed Create also returns false, and nothing is left in the folder.
  EXPECT_FALSE(file.Commit(&error));
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{});
}

TEST(Termination, SigtermRemovesTheTemporaryFilesAndEndsWith128PlusTheSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    CTempDir dir;
    const std::string target = dir.Write("doc.xml", "kept");
    // The fork puts the handler's _exit in the child, so it does not end the test process.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallTerminationHandlers();
      CStagedFile file;
      int error = 0;
      // Exit codes 1 and 2 mark a failed setup or a signal that did not end the process. Either
      // one makes WEXITSTATUS differ from 128 plus the signal.
      if (!file.Create(target, &error)) _exit(1);
      file.Write("partly written");
      // A second registered file makes the handler remove more than one path.
      CStagedFile other;
      if (!other.Create(dir.path() + "/other.xml", &error)) _exit(1);
      raise(signal);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must exit normally rather than be killed, because the handler ends it through
    // _exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_EQ(ReadFileOrMissing(target), "kept");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"doc.xml"});
  }
}

}  // namespace
