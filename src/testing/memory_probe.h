#pragma once
// The test process's own memory, for tests that check what a piece of work keeps
// or how high it takes the process. Under a sanitizer the allocator is the
// sanitizer's own (it keeps what was freed and grows by its own rules):
// SKYVARN_OWN_ALLOCATOR is defined there, and such tests skip.

#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKYVARN_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define SKYVARN_OWN_ALLOCATOR 1
#endif
#endif

// A field of /proc/self/status in KiB ("VmRSS": resident now, "VmHWM": the
// peak); -1 when it cannot be read.
long ProcStatusKiB(const std::string& field);
