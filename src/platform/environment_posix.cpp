// Settings read from the environment (see environment.h).

#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>

std::string EnvironmentValue(const char* name, const std::string& def) {
  const char* value = getenv(name);
  return value && *value ? std::string(value) : def;
}

bool EnvironmentNumber(const char* name, long least, long most, long* value) {
  const char* text = getenv(name);
  // Unset and empty both mean nothing was said: success, with *value untouched.
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  errno = 0;
  const long number = strtol(text, &end, 10);
  // end == text catches no digits, *end catches trailing text, ERANGE catches overflow; strtol
  // skips leading blanks, so " 5" passes.
  if (end == text || *end != '\0' || errno == ERANGE || number < least || number > most) {
    return false;
  }
  *value = number;
  return true;
}
