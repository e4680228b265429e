// CStagedFile on POSIX: a mkostemp file beside the target, fsync, rename, and an
// fsync of the directory so that the rename itself survives a power cut.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/staged_file.h"
#include "platform/termination.h"

namespace {

constexpr size_t kBufferSize = 256 * 1024;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncDirectory(const std::string& path) {
  int fd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: the rename is done whatever this answers
  close(fd);
}

}  // namespace

CStagedFile::~CStagedFile() { Discard(); }

bool CStagedFile::Create(const std::string& path, int* error) {
  Discard();
  std::string pattern = path + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // mkostemp makes the file private; the run's files are as readable as any other
  // file the user creates.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  m_fd = fd;
  m_finished = false;
  m_error = 0;
  m_path = path;
  m_tempPath = name.data();
  m_cleanupSlot = RegisterTemporaryFile(m_tempPath.c_str());
  m_buffer.reserve(kBufferSize);
  return true;
}

void CStagedFile::Write(std::string_view data) {
  if (m_fd < 0 || m_error != 0) return;
  if (m_buffer.size() + data.size() > kBufferSize && !m_buffer.empty()) Flush();
  if (data.size() >= kBufferSize) {
    WriteOut(data);  // one large piece goes out as it is
    return;
  }
  m_buffer.append(data);
}

void CStagedFile::Flush() {
  WriteOut(m_buffer);
  m_buffer.clear();
}

void CStagedFile::WriteOut(std::string_view data) {
  size_t done = 0;
  while (done < data.size() && m_error == 0) {
    ssize_t n = write(m_fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
    } else {
      done += static_cast<size_t>(n);
    }
  }
}

bool CStagedFile::Finish(int* error) {
  if (m_finished) return true;
  if (m_fd < 0) {
    *error = m_error != 0 ? m_error : EBADF;
    return false;
  }
  Flush();
  int fd = m_fd;
  m_fd = -1;
  if (m_error == 0 && fsync(fd) != 0 && errno != EINVAL) m_error = errno;
  // The descriptor is released by close whatever it answers.
  if (close(fd) != 0 && m_error == 0) m_error = errno;
  if (m_error != 0) {
    *error = m_error;
    unlink(m_tempPath.c_str());
    Forget();
    return false;
  }
  m_finished = true;
  return true;
}

bool CStagedFile::Commit(int* error) {
  if (!Finish(error)) return false;
  if (rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
    m_error = errno;
    *error = m_error;
    unlink(m_tempPath.c_str());
    Forget();
    return false;
  }
  Forget();
  SyncDirectory(m_path);
  return true;
}

void CStagedFile::Discard() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
  Forget();
  m_buffer.clear();
}

void CStagedFile::Forget() {
  UnregisterTemporaryFile(m_cleanupSlot);
  m_cleanupSlot = -1;
  m_tempPath.clear();
  m_finished = false;
}
