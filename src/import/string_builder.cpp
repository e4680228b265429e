/*
 * Implements CStringBuilder over one malloc'd block, a write pointer and a length. Append checks
 * that the piece and a terminator fit, and otherwise calls Grow, which copies into a larger block
 * before freeing the old one. Appendf formats into a stack area first and uses a heap area of
 * exact size only for longer output. XmlEncode replaces a buffer's content with the escaped text.
 */
#include "import/string_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "output/xml_encode.h"

CStringBuilder::CStringBuilder() {
  m_buffer = static_cast<char*>(malloc(kInitialCapacity));
  // If malloc fails, capacity stays 0, so the first non-empty Append tries Grow.
  if (m_buffer != nullptr) m_capacity = kInitialCapacity;
  Empty();
}

CStringBuilder::~CStringBuilder() { free(m_buffer); }

void CStringBuilder::Empty() {
  m_length = 0;
  m_writePos = m_buffer;
  if (m_buffer != nullptr) m_buffer[0] = '\0';
}

bool CStringBuilder::Grow(size_t count) {
  const size_t kMax = std::numeric_limits<size_t>::max();
  // Refuses a size that 2 x capacity + count would overflow, before anything is allocated.
  if (m_capacity > (kMax - count) / 2) return false;
  size_t capacity = 2 * m_capacity + count;
  char* buffer = static_cast<char*>(malloc(capacity));
  if (buffer == nullptr) return false;
  if (m_length > 0) memcpy(buffer, m_buffer, m_length);
  free(m_buffer);
  m_buffer = buffer;
  m_capacity = capacity;
  m_writePos = m_buffer + m_length;
  return true;
}

bool CStringBuilder::Append(const char* text, size_t count) {
  if (count == 0) return true;
  // Requires length + count < capacity, leaving room for the terminator. E.g. with 499999 bytes
  // held in 500000, appending 1 grows to 2*500000+1 = 1000001.
  if (count >= m_capacity || m_length >= m_capacity - count) {
    if (!Grow(count)) return false;
  }
  memcpy(m_writePos, text, count);
  m_writePos += count;
  m_length += count;
  *m_writePos = '\0';
  return true;
}

bool CStringBuilder::Append(const char* text) { return Append(text, strlen(text)); }

bool CStringBuilder::Append(char c) { return Append(&c, 1); }

bool CStringBuilder::Appendf(const char* format, ...) {
  char area[kFormatArea];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(area, sizeof area, format, args);
  va_end(args);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof area) return Append(area, static_cast<size_t>(n));

  // n is the exact length without the terminator, so n + 1 bytes hold the whole output; the
  // arguments are restarted for the second pass.
  char* large = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (large == nullptr) return false;
  va_start(args, format);
  int m = vsnprintf(large, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  bool ok = m == n && Append(large, static_cast<size_t>(n));
  free(large);
  return ok;
}

CStringBuilder::operator const char*() const {
  if (m_buffer == nullptr) return "";
  m_buffer[m_length] = '\0';
  return m_buffer;
}

const char* CStringBuilder::XmlEncode(CStringBuilder& buffer, const char* text) {
  const std::string encoded = ::XmlEncode(text);
  buffer.Empty();
  buffer.Append(encoded.data(), encoded.size());
  return buffer;
}
