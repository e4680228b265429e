// Text of the EPG documents: the escapes and the ISO-8859-1 form of UTF-8 text.

#include "output/xml_encode.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The escape of one of the five escaped bytes (five bytes each), or nullptr.
const char* Escape(char c) {
  switch (c) {
    case '"':
      return "&#34;";
    case '&':
      return "&#38;";
    case '\'':
      return "&#39;";
    case '<':
      return "&#60;";
    case '>':
      return "&#62;";
    default:
      return nullptr;
  }
}

// The five bytes of an escape at out; the end of them.
char* WriteEscape(char* out, const char* escape) {
  std::memcpy(out, escape, 5);
  return out + 5;
}

}  // namespace

size_t DecodeUtf8(std::string_view text, uint32_t* code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length;
  uint32_t value;
  uint32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

namespace {

// What a byte of UTF-8 text needs from the EPG writer: nothing (copied as it is),
// an escape, or decoding (the start of a sequence, or a stray byte copied as it is).
enum ByteClass : unsigned char { kPlain, kEscaped, kBeyondAscii };

constexpr auto kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kBeyondAscii;
  for (unsigned char c : {'"', '&', '\'', '<', '>', '\\'}) classes[c] = kEscaped;
  return classes;
}();

ByteClass ClassOf(char c) {
  return static_cast<ByteClass>(kByteClasses[static_cast<unsigned char>(c)]);
}

// Copies the N bytes at *in to *out and moves both past them when the text has N
// more bytes and they are all plain; false (nothing moved) when not. The classes
// are looked up all at once, without a branch per byte.
template <size_t... I>
bool CopyPlain(const char** in, const char* end, char** out, std::index_sequence<I...>) {
  constexpr size_t kCount = sizeof...(I);
  if (end - *in < static_cast<ptrdiff_t>(kCount)) return false;
  if ((kByteClasses[static_cast<unsigned char>((*in)[I])] | ...) != kPlain) return false;
  std::memcpy(*out, *in, kCount);
  *in += kCount;
  *out += kCount;
  return true;
}

// Writes the character at *in (a byte of 0x80 or above) to out: one byte up to
// U+00FF, a character reference above, the byte itself when no well-formed
// sequence starts there. Advances *in past what it took; returns the end of what
// it wrote.
char* WriteBeyondAscii(const char** in, const char* end, char* out) {
  uint32_t code = 0;
  const size_t length = DecodeUtf8(std::string_view(*in, end - *in), &code);
  if (length == 0) {
    *out++ = **in;
    ++*in;
    return out;
  }
  *in += length;
  if (code <= 0xFF) {
    *out++ = static_cast<char>(code);
    return out;
  }
  *out++ = '&';
  *out++ = '#';
  // At most 10 bytes ("&#1114111;") for a sequence of 2 or more: well within
  // kEpgTextGrowth.
  out = std::to_chars(out, out + 7, code).ptr;
  *out++ = ';';
  return out;
}

}  // namespace

char* WriteEpgText(std::string_view utf8, char* out) {
  // The escaped bytes are ASCII and never part of a multi-byte sequence, so the
  // two steps run as one.
  const char* in = utf8.data();
  const char* const end = in + utf8.size();
  while (in != end) {
    // Most text is plain: it is checked and copied eight bytes at a time, then
    // four, then one, which takes half the instructions of a byte at a time.
    while (CopyPlain(&in, end, &out, std::make_index_sequence<8>())) {
    }
    CopyPlain(&in, end, &out, std::make_index_sequence<4>());
    while (in != end && ClassOf(*in) == kPlain) *out++ = *in++;
    if (in == end) break;
    const char c = *in;
    switch (ClassOf(c)) {
      case kPlain:
        break;  // copied above
      case kBeyondAscii:
        out = WriteBeyondAscii(&in, end, out);
        break;
      case kEscaped:
        if (c == '\\') {
          // Only a backslash before a double quote is an escape: the pair is one quote.
          if (end - in >= 2 && in[1] == '"') {
            out = WriteEscape(out, Escape('"'));
            in += 2;
          } else {
            *out++ = c;
            ++in;
          }
        } else {
          out = WriteEscape(out, Escape(c));
          ++in;
        }
        break;
    }
  }
  return out;
}
