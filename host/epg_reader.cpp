// The XML parser as the importer has it read an EPG document (see epg_reader.h):
// libxml2 reads the UTF-16 text as UTF-8 through a read callback, from blocks
// converted ahead of it, so no whole second copy of the document is held.

#include "host/epg_reader.h"

#include <memory>

#include "host/utf8_feed.h"

namespace {

int ReadSlice(void* context, char* buffer, int length) {
  return static_cast<CUtf8Feed*>(context)->Read(buffer, length);
}

int CloseSource(void*) { return 0; }

struct CContextFree {
  void operator()(xmlParserCtxtPtr ctxt) const { xmlFreeParserCtxt(ctxt); }
};

}  // namespace

bool ParseEpgDocument(std::u16string_view document, const xmlSAXHandler* sax, void* user) {
  // Sets up libxml2's global tables once; does nothing after the first call.
  xmlInitParser();
  CUtf8Feed source(document);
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
