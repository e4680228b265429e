/*
 * Printf formats into a 512-byte stack buffer, and only longer output is formatted a second time
 * into a heap buffer of the exact size.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void CConsole::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The copy is needed because the first vsnprintf consumes args.
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // n excludes the terminator, so n equal to 512 means the text was truncated.
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(copy);
    Write(std::string_view(small, n));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  Write(std::string_view(big.data(), n));
}

void Alert(CConsole& console, std::string_view text) {
  console.Write(text);
  console.Write("\n");
  console.WaitKey(false);
}
