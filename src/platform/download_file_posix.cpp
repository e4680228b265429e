#include "platform/download_file.h"

#include <errno.h>

#include <cstdlib>
#include <ctime>

std::string EnvironmentValue(const char* name, const std::string& def) {
  const char* value = getenv(name);
  return value && *value ? std::string(value) : def;
}

bool PositiveEnvironmentNumber(const char* name, long* value) {
  const char* text = getenv(name);
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  errno = 0;
  long number = strtol(text, &end, 10);
  if (end == text || *end != '\0' || number <= 0 || errno == ERANGE) return false;
  *value = number;
  return true;
}

CLocalDate LocalDateOf(time_t t) {
  struct tm local {};
  tzset();
  localtime_r(&t, &local);
  return CLocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
