// The program's own path, found as the shell found it.

#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "testing/fakes.h"

namespace {

// Sets PATH and the current directory for one test, and puts both back.
class CScopedSearch {
 public:
  // Records whether PATH existed and its value, and the working directory, so the destructor
  // restores the exact previous state, unset PATH included.
  CScopedSearch(const std::string& path, const std::string& cwd) {
    const char* old = getenv("PATH");
    m_hadPath = old != nullptr;
    if (old) m_path = old;
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) m_cwd = buffer;
    setenv("PATH", path.c_str(), 1);
    if (chdir(cwd.c_str()) != 0) ADD_FAILURE() << cwd;
  }
  ~CScopedSearch() {
    if (m_hadPath) {
      setenv("PATH", m_path.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    if (chdir(m_cwd.c_str()) != 0) ADD_FAILURE() << m_cwd;
  }

 private:
  bool m_hadPath = false;
  std::string m_path;
  std::string m_cwd;
};

// Writes a shell script and sets its mode; 0644 makes a file ProgramPath must pass over.
std::string Executable(const CTempDir& dir, const std::string& name, mode_t mode = 0755) {
  std::string path = dir.Write(name, "#!/bin/sh\n");
  chmod(path.c_str(), mode);
  return path;
}

TEST(ProgramPath, FoundAsTheShellFoundIt) {
  CTempDir dir;
  int unused = 0;
  (void)unused;
  mkdir((dir.path() + "/a").c_str(), 0755);
  mkdir((dir.path() + "/b").c_str(), 0755);
  mkdir((dir.path() + "/elsewhere").c_str(), 0755);
  mkdir((dir.path() + "/a/Skyvarn.d").c_str(), 0755);
  Executable(dir, "a/plain", 0644);  // not executable: skipped
  Executable(dir, "b/plain");
  Executable(dir, "b/Skyvarn");
  Executable(dir, "elsewhere/Skyvarn");
  Executable(dir, "elsewhere/local");
  // a/linked points to b/Skyvarn; the expected result keeps the link's own path, since FullPath
  // does not resolve links.
  symlink((dir.path() + "/b/Skyvarn").c_str(), (dir.path() + "/a/linked").c_str());

  const std::string a = dir.path() + "/a";
  const std::string b = dir.path() + "/b";
  const std::string elsewhere = dir.path() + "/elsewhere";
  // Every case runs with PATH a:b from inside elsewhere, so a result in elsewhere would show the
  // current directory was searched by mistake.
  static const struct {
    const char* name;
    const char* argv0;
    const char* want;  // relative to the folder; nullptr: /proc/self/exe
  } kCases[] = {
      {"a slash: the path itself, even if a PATH folder has the name", "./Skyvarn",
       "/elsewhere/Skyvarn"},
      {"a bare name: the first executable on PATH, not the current directory", "Skyvarn",
       "/b/Skyvarn"},
      {"a file without execute permission is passed over", "plain", "/b/plain"},
      {"a symbolic link keeps its own folder", "linked", "/a/linked"},
      {"nowhere on PATH: the running program", "no-such-program", nullptr},
  };
  for (const auto& c : kCases) {
    // A fresh search object per case restores PATH and the directory between cases.
    CScopedSearch search(a + ":" + b, elsewhere);
    std::string want;
    if (c.want) {
      want = dir.path() + c.want;
    } else {
      // No file of that name is on PATH, so the expected value is the running program, read from
      // /proc/self/exe the same way.
      char self[4096];
      ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
      ASSERT_GT(n, 0);
      want.assign(self, static_cast<size_t>(n));
    }
    EXPECT_EQ(ProgramPath(c.argv0), want) << c.name;
  }
  // An empty PATH entry is the current directory, as for execvp.
  CScopedSearch search(a + "::" + b, elsewhere);
  // With a::b the empty entry is searched between a and b, so local is found in elsewhere, and
  // Skyvarn in elsewhere wins over b/Skyvarn.
  EXPECT_EQ(ProgramPath("local"), elsewhere + "/local");
  EXPECT_EQ(ProgramPath("Skyvarn"), elsewhere + "/Skyvarn");
}

}  // namespace
