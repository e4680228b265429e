// skyvarn-bench-import DIR DOCUMENT [TIMES]: imports an EPG document (ISO-8859-1,
// as Skyvarn writes it) into the guide database of DIR TIMES times (default 1)
// with the importer's own code, and prints the seconds of each import: wall
// clock, then the processor time of the whole process and of the thread that
// reads the document (the import stores shows on a second thread). On a busy
// machine the reading thread's time is near what the import takes with a core
// to spare for the writer. For profiling the importer apart from the run (perf
// record skyvarn-bench-import ...).

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/epg_import.h"

namespace {

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: skyvarn-bench-import DIR DOCUMENT [TIMES]\n");
    return 2;
  }
  FILE* in = fopen(argv[2], "rb");
  if (in == nullptr) {
    fprintf(stderr, "skyvarn-bench-import: cannot read %s\n", argv[2]);
    return 1;
  }
  std::u16string document;
  if (fseek(in, 0, SEEK_END) == 0) {
    long size = ftell(in);
    if (size > 0) document.reserve(static_cast<size_t>(size));
    rewind(in);
  }
  // Widened a block at a time, so the program's own share of a profile stays
  // small beside the import's.
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, in)) > 0;) {
    const size_t at = document.size();
    document.resize(at + n);
    char16_t* out = document.data() + at;
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(block[i]);
  }
  fclose(in);
  const int times = argc == 4 ? atoi(argv[3]) : 1;
  for (int i = 0; i < times; ++i) {
    auto start = std::chrono::steady_clock::now();
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    std::string reason = ImportEpgDocument(argv[1], document, kDefaultBusyTimeoutMs);
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (!reason.empty()) {
      fprintf(stderr, "%s\n", reason.c_str());
      return 1;
    }
    printf("import %d %.3f cpu %.3f reader %.3f\n", i + 1, seconds.count(),
           CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process,
           CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread);
  }
  return 0;
}
