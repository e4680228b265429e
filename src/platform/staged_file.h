#pragma once
// Files put in place whole: every file the run writes (the listings reply, the
// EPG documents) is written under a temporary name beside its target and renamed
// over the target only when complete, so a failed or interrupted write leaves
// the target as it was. The real implementation is mkostemp/write/fsync/rename
// (staged_file_posix.cpp).

#include <cstddef>
#include <string>
#include <string_view>

// Writes go through a buffer to a fresh temporary file beside the target
// ("<target>.partial-XXXXXX"). Finish syncs and closes it; Commit renames it over
// the target and syncs the directory. A file that is not committed is removed
// when the object is destroyed (and, through termination.h, when SIGINT or
// SIGTERM ends the process).
class CStagedFile {
 public:
  CStagedFile() = default;
  ~CStagedFile();
  CStagedFile(const CStagedFile&) = delete;
  CStagedFile& operator=(const CStagedFile&) = delete;

  // Creates the temporary file for path (discarding any earlier one of this
  // object). On failure returns false with *error set to the errno value.
  bool Create(const std::string& path, int* error);
  // Appends data. The first failure is kept (and later writes do nothing); it is
  // error() and is returned by Finish and Commit.
  void Write(std::string_view data);
  void Write(const char* data, size_t size) { Write(std::string_view(data, size)); }
  // The first write failure (an errno value), or 0.
  int error() const { return m_error; }
  // Writes what is buffered, syncs and closes the file, which stays under its
  // temporary name (TempPath). On failure returns false with *error set and the
  // temporary file is removed.
  bool Finish(int* error);
  // Finishes the file if that was not done, renames it to the target and syncs the
  // directory. On failure returns false with *error set; the temporary file is
  // removed and the target is left as it was.
  bool Commit(int* error);
  // Closes and removes the temporary file; the target is untouched.
  void Discard();

  const std::string& TempPath() const { return m_tempPath; }

 private:
  void Flush();
  void WriteOut(std::string_view data);  // straight to the file; keeps the first failure
  void Forget();  // the temporary file is gone or renamed: nothing to remove

  int m_fd = -1;
  bool m_finished = false;
  int m_cleanupSlot = -1;
  std::string m_path;
  std::string m_tempPath;
  std::string m_buffer;
  int m_error = 0;
};
