/*
 * Reads a file's byte size with stat, leaving *size alone on failure.
 */
#include "platform/file_size.h"

#include <sys/stat.h>

bool FileSize(const std::string& path, uint64_t* size) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}
