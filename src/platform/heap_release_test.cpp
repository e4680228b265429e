#include "platform/heap_release.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "testing/memory_probe.h"

namespace {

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
  const long freed = ProcStatusKiB("VmRSS");
  ASSERT_GT(freed, 0);

  ReleaseFreeHeap();
  const long released = ProcStatusKiB("VmRSS");
  free(stays);
  // 64 MiB were freed: most of it must have left the process.
  EXPECT_LT(released, freed - 32 * 1024) << "resident KiB before " << freed << ", after "
                                         << released;
#endif
}

}  // namespace
