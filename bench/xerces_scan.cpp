// skyvarn-bench-scan FILE: the bare Xerces-C SAX2 scan of a document, the
// reference point of the benchmark. The reader is the listings reader's own
// (NewHardenedReader), and the handler only counts elements and characters, so
// what is measured is the parser alone. Prints "elements N characters M"; exit status 1 when the
// document cannot be read or is not well-formed.

#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdio>
#include <memory>

#include "listings/xerces_setup.h"

using namespace xercesc;

namespace {

class CCountingHandler : public DefaultHandler {
 public:
  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const,
                    const Attributes&) override {
    ++m_elements;
  }
  void characters(const XMLCh* const, const XMLSize_t length) override { m_characters += length; }
  void fatalError(const SAXParseException& e) override { throw e; }

  unsigned long long m_elements = 0;
  unsigned long long m_characters = 0;
};

int Scan(const char* path) {
  CHardenedReader hardened = NewHardenedReader();
  SAX2XMLReader* reader = hardened.reader.get();
  CCountingHandler handler;
  reader->setContentHandler(&handler);
  reader->setErrorHandler(&handler);
  try {
    reader->parse(path);
  } catch (const SAXParseException& e) {
    char* message = XMLString::transcode(e.getMessage());
    fprintf(stderr, "%s: line %llu: %s\n", path, static_cast<unsigned long long>(e.getLineNumber()),
            message);
    XMLString::release(&message);
    return 1;
  } catch (const XMLException& e) {
    char* message = XMLString::transcode(e.getMessage());
    fprintf(stderr, "%s: %s\n", path, message);
    XMLString::release(&message);
    return 1;
  }
  printf("elements %llu characters %llu\n", handler.m_elements, handler.m_characters);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: skyvarn-bench-scan FILE\n");
    return 2;
  }
  try {
    XMLPlatformUtils::Initialize();
  } catch (const XMLException&) {
    fprintf(stderr, "skyvarn-bench-scan: Xerces-C cannot start\n");
    return 1;
  }
  int status = Scan(argv[1]);
  XMLPlatformUtils::Terminate();
  return status;
}
