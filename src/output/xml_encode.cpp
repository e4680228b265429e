// Text of the EPG documents: the escapes and the ISO-8859-1 form of UTF-8 text.

#include "output/xml_encode.h"

#include <array>
#include <cstdint>

namespace {

// The replacement of an escaped byte, or nullptr.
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

void AppendCharacterReference(uint32_t code, std::string* out) {
  out->append("&#");
  out->append(std::to_string(code));
  out->push_back(';');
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

// What a byte of UTF-8 text needs from the EPG writer: nothing (copied in a run
// with its neighbours), an escape, or decoding (the start of a sequence, or a
// stray byte copied as it is).
enum ByteClass : unsigned char { kPlain, kEscaped, kBeyondAscii };

constexpr auto kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 0x80; c < 0x100; ++c) classes[c] = kBeyondAscii;
  for (unsigned char c : {'"', '&', '\'', '<', '>', '\\'}) classes[c] = kEscaped;
  return classes;
}();

// Appends the character at utf8[*i] (a byte of 0x80 or above): one byte up to U+00FF,
// a character reference above, the byte itself when no well-formed sequence
// starts there. Advances *i past what it took.
void AppendBeyondAscii(std::string_view utf8, size_t* i, std::string* out) {
  uint32_t code = 0;
  const size_t length = DecodeUtf8(utf8.substr(*i), &code);
  if (length == 0) {
    out->push_back(utf8[*i]);
    ++*i;
    return;
  }
  if (code <= 0xFF) {
    out->push_back(static_cast<char>(code));
  } else {
    AppendCharacterReference(code, out);
  }
  *i += length;
}

// The end of the run of bytes of class kPlain that starts at i.
size_t RunEnd(std::string_view text, size_t i) {
  while (i < text.size() && kByteClasses[static_cast<unsigned char>(text[i])] == kPlain) ++i;
  return i;
}

}  // namespace

void AppendEpgText(std::string_view utf8, std::string* out) {
  // The escaped bytes are ASCII and never part of a multi-byte sequence, so the
  // two steps can run as one.
  for (size_t i = 0; i < utf8.size();) {
    const size_t run = RunEnd(utf8, i);
    out->append(utf8.data() + i, run - i);
    i = run;
    if (i == utf8.size()) break;
    const char c = utf8[i];
    if (kByteClasses[static_cast<unsigned char>(c)] == kBeyondAscii) {
      AppendBeyondAscii(utf8, &i, out);
    } else if (c == '\\') {
      // Only a backslash before a double quote is an escape: the pair is one quote.
      if (i + 1 < utf8.size() && utf8[i + 1] == '"') {
        out->append("&#34;");
        i += 2;
      } else {
        out->push_back(c);
        ++i;
      }
    } else {
      out->append(Escape(c));
      ++i;
    }
  }
}
