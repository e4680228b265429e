/*
 * Implements CStageTiming with POSIX clocks. The constructor reads SKYVARN_TIMINGS once and, when
 * it names a file, samples the wall clock and the process CPU clock. The destructor takes the
 * differences, reads the peak resident size from getrusage and appends one formatted line to the
 * file.
 */
#include "platform/stage_timing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int64_t ClockNs(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Seconds with six decimals, without the floating-point formatter.
int FormatSeconds(int64_t ns, char* text, size_t size) {
  // Integer division splits whole seconds from the microsecond remainder: 1234567890 ns prints as
  // 1.234567.
  return snprintf(text, size, "%lld.%06lld", static_cast<long long>(ns / 1000000000),
                  static_cast<long long>(ns % 1000000000 / 1000));
}

}  // namespace

CStageTiming::CStageTiming(const char* stage) : m_stage(stage), m_path(getenv("SKYVARN_TIMINGS")) {
  // An empty value counts as off.
  if (m_path != nullptr && *m_path == '\0') m_path = nullptr;
  if (m_path != nullptr) {
    m_startNs = ClockNs(CLOCK_MONOTONIC);
    m_startCpuNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
  }
}

CStageTiming::~CStageTiming() {
  if (m_path == nullptr) return;
  const int64_t elapsed = ClockNs(CLOCK_MONOTONIC) - m_startNs;
  const int64_t cpu = ClockNs(CLOCK_PROCESS_CPUTIME_ID) - m_startCpuNs;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  char seconds[32];
  char cpuSeconds[32];
  FormatSeconds(elapsed, seconds, sizeof seconds);
  FormatSeconds(cpu, cpuSeconds, sizeof cpuSeconds);
  char line[256];
  int n = snprintf(line, sizeof line, "%s %s %ld %s\n", m_stage, seconds, usage.ru_maxrss,
                   cpuSeconds);
  // A line that does not fit in 256 bytes, as with a very long stage name, is dropped rather than
  // written cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return;
  // One write of the whole line with O_APPEND, so lines of runs that share the
  // file never interleave.
  int fd = open(m_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, line, static_cast<size_t>(n));
  (void)written;
  close(fd);
}
