#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/staged_file.h"

namespace {

constexpr size_t kBufferSize = 256 * 1024;

}  // namespace

CStagedFile::~CStagedFile() { Discard(); }

bool CStagedFile::Create(const std::string& path, int* error) {
  Discard();
  m_path = path;
  m_tempPath = path + ".partial";
  m_error = 0;
  m_fd = open(m_tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m_fd < 0) {
    *error = errno;
    return false;
  }
  m_buffer.reserve(kBufferSize);
  return true;
}

void CStagedFile::Write(std::string_view data) {
  if (m_fd < 0 || m_error != 0) return;
  m_buffer.append(data);
  if (m_buffer.size() >= kBufferSize) Flush();
}

void CStagedFile::Flush() {
  size_t done = 0;
  while (done < m_buffer.size() && m_error == 0) {
    ssize_t n = write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  m_buffer.clear();
}

bool CStagedFile::Commit(int* error) {
  if (m_fd < 0) {
    *error = m_error != 0 ? m_error : EBADF;
    return false;
  }
  Flush();
  int fd = m_fd;
  m_fd = -1;
  // The descriptor is released by close whatever it answers.
  if (close(fd) != 0 && m_error == 0) m_error = errno;
  if (m_error == 0 && rename(m_tempPath.c_str(), m_path.c_str()) != 0) m_error = errno;
  if (m_error != 0) {
    unlink(m_tempPath.c_str());
    *error = m_error;
    return false;
  }
  return true;
}

void CStagedFile::Discard() {
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  unlink(m_tempPath.c_str());
  m_buffer.clear();
}
