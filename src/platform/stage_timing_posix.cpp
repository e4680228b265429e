#include "platform/stage_timing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

CStageTiming::CStageTiming(const char* stage) : m_stage(stage), m_path(getenv("SKYVARN_TIMINGS")) {
  if (m_path != nullptr && *m_path == '\0') m_path = nullptr;
  if (m_path != nullptr) m_startNs = MonotonicNs();
}

CStageTiming::~CStageTiming() {
  if (m_path == nullptr) return;
  const int64_t elapsed = MonotonicNs() - m_startNs;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  char line[256];
  int n = snprintf(line, sizeof line, "%s %lld.%06lld %ld\n", m_stage,
                   static_cast<long long>(elapsed / 1000000000),
                   static_cast<long long>(elapsed % 1000000000 / 1000), usage.ru_maxrss);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return;
  // One write of the whole line with O_APPEND, so lines of runs that share the
  // file never interleave.
  int fd = open(m_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = write(fd, line, static_cast<size_t>(n));
  (void)written;
  close(fd);
}
