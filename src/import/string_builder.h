#pragma once
// A growable 8-bit text buffer that gathers a long text from many pieces without
// reallocating for each piece.

#include <cstddef>

// Starts with room for 500000 bytes; a piece that does not fit grows the storage
// to 2 x capacity + the piece's length, so appending costs amortised constant
// time per byte. The content is always followed by a zero byte.
//
// Nothing throws: an append whose storage cannot be grown returns false and
// leaves the buffer exactly as it was.
class CStringBuilder {
 public:
  static constexpr size_t kInitialCapacity = 500000;
  // Largest formatted piece that Appendf formats without a second pass.
  static constexpr size_t kFormatArea = 65536;

  CStringBuilder();
  ~CStringBuilder();
  CStringBuilder(const CStringBuilder&) = delete;
  CStringBuilder& operator=(const CStringBuilder&) = delete;

  // Drops the content; the storage and its capacity stay.
  void Empty();

  // Appends exactly count bytes of text (which may hold zero bytes). A count of 0
  // does nothing and returns true.
  bool Append(const char* text, size_t count);
  // Appends a zero-terminated text without its terminator.
  bool Append(const char* text);
  // Appends one byte.
  bool Append(char c);
  // Appends the vsprintf-style formatting of the arguments. A piece longer than
  // the 65535 bytes of the formatting area is formatted whole in a larger area.
  // A formatting error appends nothing and returns false.
  bool Appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The content as a zero-terminated text. Valid until the next append that grows
  // the storage, or the destruction of the buffer.
  operator const char*() const;
  const char* c_str() const { return *this; }

  size_t length() const { return m_length; }
  size_t capacity() const { return m_capacity; }

  // Empties buffer, appends the escaped form of text (the EPG document escaping:
  // " & ' < > become &#34; &#38; &#39; &#60; &#62;, and a backslash followed by a
  // double quote becomes one &#34;) and returns the buffer's content.
  static const char* XmlEncode(CStringBuilder& buffer, const char* text);

 private:
  bool Grow(size_t count);

  char* m_buffer = nullptr;
  char* m_writePos = nullptr;
  size_t m_length = 0;
  size_t m_capacity = 0;
};
