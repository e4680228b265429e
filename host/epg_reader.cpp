// The XML parser as the importer has it read an EPG document (see epg_reader.h):
// the UTF-16 text is handed to libxml2's push parser as UTF-8, a slice at a time,
// so no whole second copy of the document is held.

#include "host/epg_reader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// UTF-16 units converted and handed over at a time.
constexpr size_t kSliceUnits = 256 * 1024;

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes the UTF-8 form of text to out (room for 3 bytes a unit). A surrogate
// without its partner is written as its own three-byte form, which the parser
// refuses as a character outside XML, with its place.
size_t Utf8Slice(std::u16string_view text, char* out) {
  char* p = out;
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII four units at a time.
    while (n - i >= 4) {
      uint64_t units;
      memcpy(&units, s + i, sizeof units);
      if ((units & 0xFF80FF80FF80FF80ull) != 0) break;
      p[0] = static_cast<char>(s[i]);
      p[1] = static_cast<char>(s[i + 1]);
      p[2] = static_cast<char>(s[i + 2]);
      p[3] = static_cast<char>(s[i + 3]);
      p += 4;
      i += 4;
    }
    if (i == n) break;
    uint32_t c = s[i++];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (IsHigh(static_cast<char16_t>(c)) && i < n && IsLow(s[i])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<size_t>(p - out);
}

struct CContextFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

bool ParseEpgDocument(std::u16string_view document, const xmlSAXHandler* sax, void* user) {
  // The handler is copied into the context; its callbacks get the context.
  std::unique_ptr<xmlParserCtxt, CContextFree> ctxt(
      xmlCreatePushParserCtxt(const_cast<xmlSAXHandler*>(sax), nullptr, nullptr, 0,
                              "EPG document"));
  if (ctxt == nullptr) return false;
  ctxt->_private = user;
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);

  std::vector<char> slice(3 * kSliceUnits);
  size_t at = 0;
  for (;;) {
    size_t units = std::min(kSliceUnits, document.size() - at);
    // A surrogate pair stays in one slice.
    if (units > 1 && at + units < document.size() && IsHigh(document[at + units - 1])) --units;
    const bool last = at + units == document.size();
    const size_t bytes = Utf8Slice(document.substr(at, units), slice.data());
    at += units;
    xmlParseChunk(ctxt.get(), slice.data(), static_cast<int>(bytes), last ? 1 : 0);
    if (last || ctxt->disableSAX != 0 || ctxt->instate == XML_PARSER_EOF) break;
  }
  return true;
}
