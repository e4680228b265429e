#pragma once
// The text of one EPG document on its way to its file: formatted in place in one
// block of memory and handed to the file a large block at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "output/xml_encode.h"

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
  void AppendText(std::string_view utf8) {
    m_size = WriteEpgText(utf8, Room(kEpgTextGrowth * utf8.size())) - m_block.get();
  }
  // ' name="value"', the value as AppendText writes it.
  void AppendAttribute(std::string_view name, std::string_view value) {
    // One room for the whole: attributes are most of a line.
    char* at = Room(name.size() + 4 + kEpgTextGrowth * value.size());
    *at++ = ' ';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    *at++ = '=';
    *at++ = '"';
    at = WriteEpgText(value, at);
    *at++ = '"';
    m_size = at - m_block.get();
  }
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
