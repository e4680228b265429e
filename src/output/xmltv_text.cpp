// Text of the XMLTV document: escaping and the characters XML 1.0 allows.

#include "output/xmltv_text.h"

#include <cstdint>

#include "output/xml_encode.h"

namespace {

// The attribute flag only changes how '"', tab and line feed are written; '&', '<', '>' and
// carriage return are escaped the same either way.
void Append(std::string_view utf8, bool attribute, std::string* out) {
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0x80) {
      uint32_t code = 0;
      const size_t length = DecodeUtf8(utf8.substr(i), &code);
      // Only the first byte of a bad sequence is skipped, so the next byte is tried as a fresh
      // start.
      if (length == 0) {
        ++i;  // not a character: left out
        continue;
      }
      // A well-formed character is copied as its own UTF-8 bytes, never re-encoded.
      if (code != 0xFFFE && code != 0xFFFF) out->append(utf8.data() + i, length);
      i += length;
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out->append("&amp;");
        break;
      case '<':
        out->append("&lt;");
        break;
      case '>':
        out->append("&gt;");
        break;
      case '"':
        out->append(attribute ? "&quot;" : "\"");
        break;
      case '\t':
        out->append(attribute ? "&#9;" : "\t");
        break;
      case '\n':
        out->append(attribute ? "&#10;" : "\n");
        break;
      case '\r':
        out->append("&#13;");
        break;
      default:
        // Bytes below 0x20 are dropped, while 0x7F passes through unchanged.
        if (c >= 0x20) out->push_back(static_cast<char>(c));  // the other C0 controls: left out
    }
  }
}

}  // namespace

void AppendXmltvText(std::string_view utf8, std::string* out) { Append(utf8, false, out); }

void AppendXmltvAttribute(std::string_view utf8, std::string* out) { Append(utf8, true, out); }
