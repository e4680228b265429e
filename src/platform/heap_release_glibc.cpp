#include "platform/heap_release.h"

// A C library header first: glibc names itself (__GLIBC__) in one of them, and
// without it the test below would quietly compile the release away.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReleaseFreeHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
