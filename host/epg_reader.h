#pragma once
// The XML parser as the importer has it read an EPG document.

#include <xercesc/sax2/DefaultHandler.hpp>

#include <string_view>

// Parses the UTF-16 document in place into handler (content, errors, lexical
// events, entities) with namespaces, validation, schemas and external DTDs off
// and entity expansion limited. XMLPlatformUtils must be started; exceptions of
// the parser and of the handler reach the caller.
void ParseEpgDocument(std::u16string_view document, xercesc::DefaultHandler* handler);
