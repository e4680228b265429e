#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/download_file.h"

bool MakeDirectory(const std::string& path, int* error) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  int e = errno;
  struct stat st;
  if (e == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = e;
  return false;
}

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
