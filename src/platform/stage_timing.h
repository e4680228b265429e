#pragma once
// Stage timings of a run, for the benchmark (scripts/bench). Off unless the
// environment variable SKYVARN_TIMINGS names a file; then every finished stage
// appends one line "<stage> <seconds> <peak resident KiB> <CPU seconds>\n" to that
// file (CPU: the process's user and system time during the stage). The
// run's own output is the same either way, and a file that cannot be written
// is ignored.

#include <cstdint>

// Times the scope it lives in: the clock starts when it is made and the line is
// appended when it is destroyed.
class CStageTiming {
 public:
  explicit CStageTiming(const char* stage);
  ~CStageTiming();
  CStageTiming(const CStageTiming&) = delete;
  CStageTiming& operator=(const CStageTiming&) = delete;

 private:
  const char* m_stage;
  const char* m_path;  // nullptr when timings are off
  int64_t m_startNs = 0;
  int64_t m_startCpuNs = 0;
};
