#pragma once
// Xerces' SAX2 reader set up the way every reader of a listings reply has it:
// the listings reader, the configuration page (through it) and the benchmark's
// bare scan. A reply arrives over the network: nothing outside it is fetched,
// and the expansion of the entities it declares itself is bounded.

#include <memory>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/SecurityManager.hpp>

// A reader and the security manager it holds a pointer to.
struct CHardenedReader {
  std::unique_ptr<XERCES_CPP_NAMESPACE_QUALIFIER SecurityManager> security;
  std::unique_ptr<XERCES_CPP_NAMESPACE_QUALIFIER SAX2XMLReader> reader;
};

// A new reader: names as written (prefix included, no namespace processing), no
// validation, no external DTD or entity, at most kEntityExpansionLimit
// expansions. The XML library must be initialised. Handlers are the caller's.
CHardenedReader NewHardenedReader();

// Expansions of entities that the document declares itself (the predefined ones,
// &amp; and the like, do not count): a listings reply declares none. A document
// that expands beyond this (the "billion laughs") stops with a fatal error, soon
// enough that the configuration page can show the refusal at once.
constexpr XMLSize_t kEntityExpansionLimit = 10000;
