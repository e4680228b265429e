/*
 * Tests CStageTiming by pointing SKYVARN_TIMINGS at a temporary file through CTimingsEnv and
 * parsing the appended lines with Lines. Nested stages must append in the order they end, the
 * variable must be read only at construction, an empty value must turn timing off, and a path that
 * cannot be written must be ignored.
 */
#include "platform/stage_timing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fakes.h"

namespace {

struct CLine {
  std::string stage;
  double seconds = -1;
  long kib = -1;
  double cpu = -1;
  std::string rest;
};

// Each line splits into stage, seconds, KiB and CPU seconds; anything left over lands in rest, so
// an empty rest means exactly four fields.
std::vector<CLine> Lines(const std::string& text) {
  std::vector<CLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    CLine l;
    fields >> l.stage >> l.seconds >> l.kib >> l.cpu;
    std::getline(fields, l.rest);
    lines.push_back(l);
  }
  return lines;
}

// Sets SKYVARN_TIMINGS for the life of the object and restores the old value.
class CTimingsEnv {
 public:
  explicit CTimingsEnv(const char* value) {
    const char* old = getenv("SKYVARN_TIMINGS");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value == nullptr) {
      unsetenv("SKYVARN_TIMINGS");
    } else {
      setenv("SKYVARN_TIMINGS", value, 1);
    }
  }
  ~CTimingsEnv() {
    if (m_had) {
      setenv("SKYVARN_TIMINGS", m_old.c_str(), 1);
    } else {
      unsetenv("SKYVARN_TIMINGS");
    }
  }

 private:
  bool m_had = false;
  std::string m_old;
};

TEST(StageTiming, AppendsOneLinePerStageInTheOrderTheyEnd) {
  CTempDir dir;
  // The existing line must survive, which shows the file is appended to and not truncated.
  const std::string path = dir.Write("timings", "earlier 1.5 100 1.25\n");
  CTimingsEnv env(path.c_str());
  {
    CStageTiming outer("parse");
    { CStageTiming inner("output-hd"); }
  }
  { CStageTiming last("import-sd"); }

  std::vector<CLine> lines = Lines(ReadFileOrMissing(path));
  ASSERT_EQ(lines.size(), 4u) << ReadFileOrMissing(path);
  EXPECT_EQ(lines[0].stage, "earlier");
  // The inner stage ends before the outer one, so output-hd comes before parse.
  const char* const kWant[] = {"output-hd", "parse", "import-sd"};
  for (int i = 0; i < 3; ++i) {
    const CLine& l = lines[i + 1];
    EXPECT_EQ(l.stage, kWant[i]);
    EXPECT_GE(l.seconds, 0.0) << l.stage;
    EXPECT_GT(l.kib, 0) << l.stage;
    EXPECT_GE(l.cpu, 0.0) << l.stage;
    EXPECT_EQ(l.rest, "") << l.stage;
  }
  // The outer stage holds the inner one.
  EXPECT_GE(lines[2].seconds, lines[1].seconds);
}

TEST(StageTiming, OffUnlessTheVariableNamesAFile) {
  CTempDir dir;
  const std::string path = dir.path() + "/timings";
  {
    CTimingsEnv unset(nullptr);
    {
      CStageTiming stage("download");
      // The choice is made when the stage starts: set now, it is ignored.
      setenv("SKYVARN_TIMINGS", path.c_str(), 1);
    }
  }
  {
    CTimingsEnv empty("");
    CStageTiming stage("download");
  }
  // Neither the unset nor the empty variable creates the file.
  EXPECT_EQ(ReadFileOrMissing(path), "<missing>");
}

TEST(StageTiming, AFileThatCannotBeWrittenIsIgnored) {
  CTempDir dir;
  // A path inside a directory that does not exist makes open fail; the destructor then returns
  // quietly and creates nothing.
  const std::string path = dir.path() + "/no such directory/timings";
  CTimingsEnv env(path.c_str());
  { CStageTiming stage("parse"); }
  EXPECT_EQ(ReadFileOrMissing(path), "<missing>");
}

}  // namespace
