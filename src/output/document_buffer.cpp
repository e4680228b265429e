// The block an EPG document is formatted in, and its hand-over to the file.

#include "output/document_buffer.h"

#include <charconv>

#include "platform/staged_file.h"

namespace {

// The block's size. A block handed over is larger than the file's own buffer
// (256 KiB) unless one text alone is that large, and the file writes such a
// block straight out rather than copying it into its buffer first.
constexpr size_t kBlockBytes = 512 * 1024;

}  // namespace

CDocumentBuffer::CDocumentBuffer(CStagedFile& file)
    : m_file(file), m_block(new char[kBlockBytes]), m_capacity(kBlockBytes) {}

void CDocumentBuffer::AppendNumber(int32_t value) {
  constexpr size_t kDigits = 11;  // "-2147483648"
  char* at = Room(kDigits);
  m_size = std::to_chars(at, at + kDigits, value).ptr - m_block.get();
}

void CDocumentBuffer::Flush() {
  m_file.Write(m_block.get(), m_size);
  m_size = 0;
}

void CDocumentBuffer::MakeRoom(size_t n) {
  Flush();
  if (n <= m_capacity) return;
  // One text larger than the block (a description of megabytes): a block of its size.
  m_block.reset(new char[n]);
  m_capacity = n;
}
