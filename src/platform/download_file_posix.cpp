#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/download_file.h"

CDownloadFile::~CDownloadFile() { Discard(); }

bool CDownloadFile::Create(const std::string& target, int* error) {
  Discard();
  std::string pattern = target + ".part-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // mkostemp makes the file private; the documents are as readable as any other
  // file the user creates.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  m_fd = fd;
  m_target = target;
  m_tempPath = name.data();
  return true;
}

bool CDownloadFile::Write(const char* data, size_t size, int* error) {
  if (m_fd < 0) {
    *error = EBADF;
    return false;
  }
  while (size > 0) {
    ssize_t n = write(m_fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CDownloadFile::Commit(int* error) {
  if (m_fd < 0) {
    *error = EBADF;
    return false;
  }
  int fd = m_fd;
  m_fd = -1;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  if (!ok) *error = errno;
  if (close(fd) != 0 && ok) {
    *error = errno;
    ok = false;
  }
  if (ok && rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
    *error = errno;
    ok = false;
  }
  if (!ok) unlink(m_tempPath.c_str());
  m_tempPath.clear();
  return ok;
}

void CDownloadFile::Discard() {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_tempPath.empty()) {
    unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
}

bool RenameFile(const std::string& from, const std::string& to, int* error) {
  if (rename(from.c_str(), to.c_str()) != 0) {
    *error = errno;
    return false;
  }
  return true;
}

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

CLocalDate LocalDateOf(time_t t) {
  struct tm local {};
  tzset();
  localtime_r(&t, &local);
  return CLocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
