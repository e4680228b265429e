#pragma once
// A file read in blocks, for documents too large to read whole in one call.

#include <cstddef>
#include <cstdio>
#include <string>

// What fopen in read mode, fread and fclose did. Closed when destroyed.
class CBlockFile {
 public:
  CBlockFile() = default;
  ~CBlockFile();
  CBlockFile(const CBlockFile&) = delete;
  CBlockFile& operator=(const CBlockFile&) = delete;

  // Opens path for reading. On failure returns false with errno set.
  bool Open(const std::string& path);
  // Reads up to size bytes into buffer: the count read, 0 at the end of the file,
  // -1 on a read error with errno set (a directory fails here with EISDIR).
  long Read(char* buffer, size_t size);
  void Close();

 private:
  FILE* m_file = nullptr;
};
