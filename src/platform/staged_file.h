#pragma once
// A document written in one stream and put in place whole: what the program's
// file class did for the EPG documents, made safe against a half-written file.

#include <cstddef>
#include <string>
#include <string_view>

// Writes go to a temporary file beside the target through a buffer; Commit puts
// the finished file in place of the target in one rename. A file that is not
// committed is removed and the target is left as it was.
class CStagedFile {
 public:
  CStagedFile() = default;
  ~CStagedFile();
  CStagedFile(const CStagedFile&) = delete;
  CStagedFile& operator=(const CStagedFile&) = delete;

  // Creates the temporary file for path. On failure returns false with *error set
  // to the errno value.
  bool Create(const std::string& path, int* error);
  // Appends data. The first failure is kept (and later writes do nothing); it is
  // returned by Commit.
  void Write(std::string_view data);
  // Writes what is buffered, closes the file and renames it to the target. On
  // failure returns false with *error set; the temporary file is removed.
  bool Commit(int* error);

 private:
  void Flush();
  void Discard();

  int m_fd = -1;
  std::string m_path;
  std::string m_tempPath;
  std::string m_buffer;
  int m_error = 0;
};
