#pragma once
// The text of one EPG document on its way to its file: formatted in place in one
// block of memory and handed to the file a large block at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

class CStagedFile;

// Appends go to the block; whenever one does not fit, what is waiting is handed to
// the file first. Nothing reaches the file before that or Flush; the file's write
// failures are the file's to report (CStagedFile keeps the first).
class CDocumentBuffer {
 public:
  explicit CDocumentBuffer(CStagedFile& file);
  CDocumentBuffer(const CDocumentBuffer&) = delete;
  CDocumentBuffer& operator=(const CDocumentBuffer&) = delete;

  // Bytes copied as they are: markup, and texts that need no escaping.
  void Append(std::string_view bytes) {
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    m_size += bytes.size();
  }
  // UTF-8 text escaped and in ISO-8859-1, as WriteEpgText writes it.
  void AppendText(std::string_view utf8);
  // value in decimal.
  void AppendNumber(int32_t value);
  // Hands what is waiting to the file.
  void Flush();

 private:
  // Where the next n bytes go: the block has room for them from there.
  char* Room(size_t n) {
    if (n > m_capacity - m_size) MakeRoom(n);
    return m_block.get() + m_size;
  }
  void MakeRoom(size_t n);

  CStagedFile& m_file;
  std::unique_ptr<char[]> m_block;
  size_t m_capacity;
  size_t m_size = 0;
};
