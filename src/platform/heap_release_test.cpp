#include "platform/heap_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SKYVARN_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define SKYVARN_OWN_ALLOCATOR 1
#endif
#endif

namespace {

long ResidentKiB() {
  long pages = 0;
  long resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
  fclose(f);
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(ReleaseFreeHeap, HandsAFreedModelBackToTheSystem) {
#if defined(SKYVARN_OWN_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own free memory";
#else
  // A model's worth of small records, and one record made after them that stays:
  // freeing the others cannot simply shrink the heap from its end.
  constexpr size_t kBlocks = 64 * 1024;
  std::vector<char*> blocks(kBlocks);
  for (char*& block : blocks) {
    block = static_cast<char*>(malloc(1024));
    memset(block, 1, 1024);
  }
  char* stays = static_cast<char*>(malloc(1024));
  memset(stays, 1, 1024);
  for (char* block : blocks) free(block);
  const long freed = ResidentKiB();
  ASSERT_GT(freed, 0);

  ReleaseFreeHeap();
  const long released = ResidentKiB();
  free(stays);
  // 64 MiB were freed: most of it must have left the process.
  EXPECT_LT(released, freed - 32 * 1024) << "resident KiB before " << freed << ", after "
                                         << released;
#endif
}

}  // namespace
