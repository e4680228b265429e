/*
 * Reads files through POSIX open and read. ReadWholeFile refuses anything that is not a regular
 * file, checks the size against 64 MiB both before and while reading, and hands over the text only
 * at the end. ReadFileStart reads up to a byte count and stops early at end of file. Both set
 * *error and return false on any failure, and both leave *text untouched unless they succeed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text_file.h"

bool ReadWholeFile(const std::string& path, std::string* text, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = errno;
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return false;
  }
  // 64 << 20 is 67108864 bytes. Checking fstat's size first refuses a large file without reading
  // any of it, and the check after each read also catches a file that grows while it is being
  // read.
  if (st.st_size > (64 << 20)) {
    *error = EFBIG;
    close(fd);
    return false;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // An interrupted read is simply retried. Every other negative result ends the read with errno.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > (64u << 20)) {
      *error = EFBIG;
      close(fd);
      return false;
    }
  }
  close(fd);
  *text = std::move(out);
  return true;
}

bool ReadFileStart(const std::string& path, size_t size, std::string* text, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  // The string is sized up front so read can fill it in place. The resize afterwards trims it to
  // the bytes actually read, so a file shorter than size gives a shorter text.
  std::string out(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, out.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  out.resize(done);
  *text = std::move(out);
  return true;
}
