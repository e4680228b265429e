#pragma once
// The XML parser as the importer has it read an EPG document: libxml2's SAX2
// reader, hardened.

#include <libxml/parser.h>

#include <string_view>

// Parses the UTF-16 document, handing its events to sax; each callback gets the
// parser context, whose _private is user. The text is already decoded: the
// encoding that the document declares is ignored. No network, no external
// entities or DTDs are loaded, entities are not substituted beyond the
// predefined ones and character references, and libxml2's default limits on
// entity expansion and sizes hold. A callback that calls xmlStopParser ends the
// parse. Returns false when libxml2 cannot start a parse (out of memory).
bool ParseEpgDocument(std::u16string_view document, const xmlSAXHandler* sax, void* user);
