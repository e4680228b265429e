#pragma once
// Files written whole and put in place only when complete, and the few file
// system, clock and environment primitives the download needs.

#include <cstddef>
#include <ctime>
#include <string>

// A file written under a temporary name in its target's directory and renamed
// over the target by Commit. A file that is not committed is removed when the
// object is destroyed, so a failed download leaves the directory as it was.
// The real implementation is open/write/rename (download_file_posix.cpp).
class CDownloadFile {
 public:
  CDownloadFile() = default;
  ~CDownloadFile();
  CDownloadFile(const CDownloadFile&) = delete;
  CDownloadFile& operator=(const CDownloadFile&) = delete;

  // Creates a fresh temporary file beside target (same directory, name starting
  // with the target's). On failure returns false with *error set to the errno value.
  bool Create(const std::string& target, int* error);
  // Writes all size bytes. On failure returns false with *error set.
  bool Write(const char* data, size_t size, int* error);
  // Flushes and closes the temporary file, then renames it over the target. On
  // failure returns false with *error set; the temporary file is removed and the
  // target is left as it was.
  bool Commit(int* error);
  // Closes and removes the temporary file; the target is untouched.
  void Discard();

 private:
  int m_fd = -1;
  std::string m_target;
  std::string m_tempPath;
};

// Renames from over to (replacing it). On failure returns false with *error set.
bool RenameFile(const std::string& from, const std::string& to, int* error);

// Creates the directory (one level); an existing directory counts as success. On
// failure returns false with *error set.
bool MakeDirectory(const std::string& path, int* error);

// The value of the environment variable name, or def when it is not set or empty.
std::string EnvironmentValue(const char* name, const std::string& def);

// The calendar date of the instant t in the local time zone (TZ).
struct CLocalDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};
CLocalDate LocalDateOf(time_t t);
