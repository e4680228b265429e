/*
 * CBlockFile wraps one stdio FILE: Open closes any file already open first, Read passes fread's
 * count through, and Close serves the destructor too.
 */
#include "platform/block_file.h"

#include <cerrno>

CBlockFile::~CBlockFile() { Close(); }

bool CBlockFile::Open(const std::string& path) {
  Close();
  // The "e" in "re" is glibc's close-on-exec flag.
  m_file = fopen(path.c_str(), "re");
  return m_file != nullptr;
}

long CBlockFile::Read(char* buffer, size_t size) {
  if (m_file == nullptr) {
    errno = EBADF;
    return -1;
  }
  size_t n = fread(buffer, 1, size, m_file);
  // -1 comes only when nothing was read and the error flag is set.
  if (n == 0 && ferror(m_file)) return -1;
  return static_cast<long>(n);
}

void CBlockFile::Close() {
  if (m_file != nullptr) fclose(m_file);
  m_file = nullptr;
}
