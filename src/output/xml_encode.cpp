#include "output/xml_encode.h"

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

// The length of the well-formed UTF-8 sequence at the start of text and its code
// point, or 0 when the bytes there are not one.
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

void AppendCharacterReference(uint32_t code, std::string* out) {
  out->append("&#");
  out->append(std::to_string(code));
  out->push_back(';');
}

}  // namespace

std::string XmlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      out.append("&#34;");
      ++i;
    } else if (const char* escaped = Escape(c)) {
      out.append(escaped);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void AppendLatin1(std::string_view utf8, std::string* out) {
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = 0;
    size_t length = c < 0x80 ? 0 : DecodeUtf8(utf8.substr(i), &code);
    if (length == 0) {
      out->push_back(static_cast<char>(c));
      ++i;
    } else {
      if (code <= 0xFF) {
        out->push_back(static_cast<char>(code));
      } else {
        AppendCharacterReference(code, out);
      }
      i += length;
    }
  }
}

void AppendEpgText(std::string_view utf8, std::string* out) {
  // The escaped bytes are ASCII and never part of a multi-byte sequence, so the
  // two steps can run as one.
  size_t plain = 0;  // start of the run not yet appended
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    const char* escaped = nullptr;
    size_t skip = 1;
    if (c == '\\' && i + 1 < utf8.size() && utf8[i + 1] == '"') {
      escaped = "&#34;";
      skip = 2;
    } else {
      escaped = Escape(c);
    }
    if (!escaped) continue;
    AppendLatin1(utf8.substr(plain, i - plain), out);
    out->append(escaped);
    i += skip - 1;
    plain = i + 1;
  }
  AppendLatin1(utf8.substr(plain), out);
}
