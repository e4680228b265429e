// The settings of every reader of a listings reply (see xerces_setup.h).

#include "listings/xerces_setup.h"

#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

// The reader keeps only a pointer to the security manager; in CHardenedReader the manager is
// declared first, so it is destroyed after the reader.
CHardenedReader NewHardenedReader() {
  CHardenedReader made;
  made.reader.reset(XMLReaderFactory::createXMLReader());
  SAX2XMLReader& reader = *made.reader;
  // Qualified names arrive as written, prefixes included.
  reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
  reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
  reader.setFeature(XMLUni::fgXercesSchema, false);
  reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
  // The library itself never resolves or fetches an external entity.
  reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  made.security = std::make_unique<SecurityManager>();
  made.security->setEntityExpansionLimit(kEntityExpansionLimit);
  // The manager is created and limited before it is handed to the reader.
  reader.setProperty(XMLUni::fgXercesSecurityManager, made.security.get());
  return made;
}
