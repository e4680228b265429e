// The XML parser as the importer has it read an EPG document (see epg_reader.h):
// libxml2 reads the UTF-16 text as UTF-8 through a read callback that converts
// the slice it asks for, so no whole second copy of the document is held.

#include "host/epg_reader.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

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

// The document as libxml2 reads it: the rest of the UTF-16 text.
struct CSource {
  std::u16string_view rest;
};

// Fills buffer with the UTF-8 form of as many whole characters of the rest as
// fit (libxml2 asks for thousands of bytes at a time); 0 at the end.
int ReadSlice(void* context, char* buffer, int length) {
  CSource* source = static_cast<CSource*>(context);
  if (length < 4) return source->rest.empty() ? 0 : -1;
  size_t units = std::min(source->rest.size(), static_cast<size_t>(length) / 3);
  // A surrogate pair stays in one slice.
  if (units > 1 && units < source->rest.size() && IsHigh(source->rest[units - 1])) --units;
  const size_t bytes = Utf8Slice(source->rest.substr(0, units), buffer);
  source->rest.remove_prefix(units);
  return static_cast<int>(bytes);
}

int CloseSource(void*) { return 0; }

struct CContextFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

bool ParseEpgDocument(std::u16string_view document, const xmlSAXHandler* sax, void* user) {
  // Sets up libxml2's global tables once; does nothing after the first call.
  xmlInitParser();
  CSource source{document};
  // The handler is copied into the context; its callbacks get the context.
  std::unique_ptr<xmlParserCtxt, CContextFree> ctxt(
      xmlCreateIOParserCtxt(const_cast<xmlSAXHandler*>(sax), nullptr, ReadSlice, CloseSource,
                            &source, XML_CHAR_ENCODING_UTF8));
  if (ctxt == nullptr) return false;
  ctxt->_private = user;
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
  xmlParseDocument(ctxt.get());
  return true;
}
