/*
 * Reads the INI file and replaces it as one step, with POSIX calls. ReadIniFile treats a missing
 * file as empty text. SaveIniFile writes a temporary file beside the real target, flushes it and
 * renames it over the target. Describe builds each failure message from the operation, the path
 * and the errno text.
 */
#include "ini_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text_file.h"

namespace {

std::string Describe(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + strerror(error);
}

}  // namespace

bool ReadIniFile(const std::string& path, std::string* text, std::string* err) {
  int error = 0;
  std::string read;
  if (!ReadWholeFile(path, &read, &error)) {
    // Only ENOENT counts as success; on any other failure *text keeps its old content.
    if (error == ENOENT) {
      text->clear();
      return true;
    }
    *err = Describe("Cannot read", path, error);
    return false;
  }
  *text = std::move(read);
  return true;
}

bool SaveIniFile(const std::string& path, const std::string& text, std::string* err) {
  std::string target = path;
  struct stat st;
  // lstat sees the link itself, and resolving it puts the temporary file beside the target, so the
  // rename replaces the target and leaves the link in place.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
      *err = Describe("Cannot follow the link", path, errno);
      return false;
    }
    target = resolved;
  }
  mode_t mode = 0644;
  // A missing target keeps 0644; the mask drops the file type bits.
  if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // mkstemp replaces the six X's with a unique name and creates the file for the owner only, so
  // the fchmod below sets the wanted mode.
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *err = Describe("Cannot create a temporary file beside", target, errno);
    return false;
  }
  int error = 0;
  size_t done = 0;
  // write may store fewer bytes than asked, so the loop runs until every byte is written, and an
  // EINTR retries.
  while (error == 0 && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  // The data is flushed before the rename, so the name never points at data that is not yet on
  // disk.
  if (error == 0 && fsync(fd) != 0) error = errno;
  // close always runs, but its error counts only when nothing failed before it.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    // The rename is the last step, so after any failure only the temporary file needs removing.
    unlink(temp.c_str());
    *err = Describe("Cannot write", target, error);
    return false;
  }
  return true;
}
