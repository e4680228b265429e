// The XML parser as the importer has it read an EPG document (see epg_reader.h):
// libxml2 reads the UTF-16 text as UTF-8 through a read callback that converts
// the slice it asks for, so no whole second copy of the document is held.

#include "host/epg_reader.h"

#include <algorithm>
#include <memory>

#include "platform/wide_text.h"

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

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
  // A surrogate without its partner stays one, for the parser to refuse.
  const size_t bytes = EncodeUtf8(source->rest.substr(0, units), buffer, LoneSurrogate::kKeep);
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
