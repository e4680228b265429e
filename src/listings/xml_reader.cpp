// The listings document read as a stream in one thread: the SAX2 handler that
// turns Xerces' callbacks into the walker's nodes, the reader's settings, and
// the parse itself.

#include "listings/xml_reader.h"

#include <cstring>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "listings/xerces_setup.h"
#include "listings/xml_text.h"
#include "platform/file_size.h"

using namespace xercesc;

namespace {

// Elements between two progress reports: about a tenth of a percent of a large
// reply, and nothing measurable in the parse.
constexpr uint64_t kProgressElements = 4096;

// A local file whose stream stays visible, so that its position (how far the
// parser has read) can be asked during the parse. The parser owns the stream.
class CTrackedFileSource : public LocalFileInputSource {
 public:
  explicit CTrackedFileSource(const char* path) : LocalFileInputSource(Transcoded(path).get()) {}
  BinInputStream* makeStream() const override {
    m_stream = LocalFileInputSource::makeStream();
    return m_stream;
  }
  mutable BinInputStream* m_stream = nullptr;

 private:
  static std::unique_ptr<XMLCh[], void (*)(XMLCh*)> Transcoded(const char* path) {
    return {XMLString::transcode(path), [](XMLCh* p) { XMLString::release(&p); }};
  }
};

// The longest text one node may hold, in UTF-16 units. Real listings hold texts
// of a few hundred characters; a reply with a text of megabytes is hostile, and
// holding it would cost memory without bound.
constexpr size_t kMaxTextLength = 4 << 20;

}  // namespace

std::string CXmlName::Utf8() const { return Utf8FromWide(m_name); }

size_t CXmlElement::AttributeCount() const { return m_attributes.getLength(); }

CXmlName CXmlElement::AttributeName(size_t i) const { return CXmlName(m_attributes.getQName(i)); }

void CXmlElement::AttributeValue(size_t i, std::string* value) const {
  value->clear();
  const XMLCh* text = m_attributes.getValue(i);
  AppendUtf8(std::u16string_view(text, XMLString::stringLen(text)), value);
}

bool CXmlElement::Attribute(std::string_view name, std::string* value) const {
  const XMLSize_t count = m_attributes.getLength();
  for (XMLSize_t i = 0; i < count; ++i) {
    if (AttributeIs(i, name)) {
      AttributeValue(i, value);
      return true;
    }
  }
  return false;
}

// Xerces' callbacks as the walker's nodes: adjacent character data merged into
// one text node (handed on when the next other callback comes), CDATA sections,
// comments and processing instructions as nodes; those of the document type
// dropped. After a refusal nothing more reaches the walker.
class CXmlStream::Handler : public DefaultHandler {
 public:
  void Reset(CXmlWalker* walker, ErrorHandler* errors, std::function<void()> progress) {
    m_walker = walker;
    m_progress = std::move(progress);
    m_elements = 0;
    m_errors = errors;
    m_refused = false;
    m_depth = 0;
    m_text.clear();
    m_textUnits = 0;
    m_pending = 0;
    m_inCData = m_inDtd = false;
  }
  // Thrown through the library once a refusal is reported: the parse ends there.
  struct CRefused {};

  void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const Attributes& attrs) override {
    if (m_refused) return;
    if (m_progress && ++m_elements % kProgressElements == 0) m_progress();
    FlushText();
    ++m_depth;
    m_walker->Start(m_depth, CXmlElement(qname, attrs));
  }
  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    if (m_refused) return;
    FlushText();
    m_walker->End(m_depth);
    --m_depth;
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (m_refused || (m_depth == 0 && !m_inCData) || length == 0) return;
    // A text beyond the limit is refused before its characters are kept.
    if (m_textUnits + length > kMaxTextLength) {
      Refuse("A text longer than 4194304 characters is not allowed", u"");
      return;
    }
    if (m_textUnits == 0) {
      // A text node or CDATA section begins.
      m_text.clear();
      m_wanted = m_walker->WantsValue(m_depth + 1);
    }
    m_textUnits += length;
    if (m_wanted) AppendUtf8(std::u16string_view(chars, length), &m_text, &m_pending);
  }
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
    characters(chars, length);
  }
  void comment(const XMLCh* const chars, const XMLSize_t length) override {
    if (m_refused || m_inDtd) return;
    FlushText();
    m_value.clear();
    AppendUtf8(std::u16string_view(chars, length), &m_value);
    m_walker->Leaf(m_depth + 1, CXmlLeaf{CXmlLeaf::Kind::kComment, m_value, {}});
  }
  void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
    if (m_refused || m_inDtd) return;
    FlushText();
    const std::string name = Utf8FromXml(target);
    m_value = Utf8FromXml(data);
    m_walker->Leaf(m_depth + 1,
                   CXmlLeaf{CXmlLeaf::Kind::kProcessingInstruction, m_value, name});
  }
  void startCDATA() override {
    if (m_refused) return;
    FlushText();
    m_inCData = true;
    m_text.clear();
    m_wanted = m_walker->WantsValue(m_depth + 1);
  }
  void endCDATA() override {
    if (m_refused) return;
    m_inCData = false;
    FinishUtf8(&m_text, &m_pending);
    m_textUnits = 0;
    m_walker->Leaf(m_depth + 1, CXmlLeaf{CXmlLeaf::Kind::kCData, m_text, {}});
    m_text.clear();
  }
  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const systemId) override {
    m_inDtd = true;
    if (systemId && *systemId) Refuse("An external DTD is not allowed: ", systemId);
  }
  void externalEntityDecl(const XMLCh* const name, const XMLCh* const,
                          const XMLCh* const) override {
    Refuse("An external entity is not allowed: ", name);
  }
  void endDTD() override { m_inDtd = false; }
  void endDocument() override {
    if (!m_refused) FlushText();
  }

 private:
  // Hands on the text node being read, if any.
  void FlushText() {
    if (m_textUnits == 0 || m_inCData) return;
    FinishUtf8(&m_text, &m_pending);
    m_textUnits = 0;
    m_walker->Leaf(m_depth + 1, CXmlLeaf{CXmlLeaf::Kind::kText, m_text, {}});
  }

  // Reports the refusal as a fatal error of the parse, where the document stands.
  void Refuse(const char* what, const XMLCh* name) {
    if (m_refused) return;
    m_refused = true;
    std::u16string message(what, what + strlen(what));
    message += name;
    const XMLCh empty[] = {0};
    const XMLCh* publicId = m_locator ? m_locator->getPublicId() : nullptr;
    const XMLCh* systemId = m_locator ? m_locator->getSystemId() : nullptr;
    if (m_errors) {
      SAXParseException exc(message.c_str(), publicId ? publicId : empty,
                            systemId ? systemId : empty,
                            m_locator ? m_locator->getLineNumber() : 0,
                            m_locator ? m_locator->getColumnNumber() : 0);
      m_errors->fatalError(exc);
    }
    throw CRefused();
  }

  CXmlWalker* m_walker = nullptr;
  // Asked every kProgressElements elements (nothing when empty).
  std::function<void()> m_progress;
  uint64_t m_elements = 0;
  ErrorHandler* m_errors = nullptr;
  const Locator* m_locator = nullptr;
  bool m_refused = false;
  int m_depth = 0;
  std::string m_text;       // the text node or CDATA section being read
  size_t m_textUnits = 0;   // its length in UTF-16 units (0: none being read)
  char16_t m_pending = 0;   // a high surrogate waiting for its partner
  bool m_wanted = true;     // the walker reads the value of the text being read
  std::string m_value;      // a comment's or processing instruction's
  bool m_inCData = false;
  bool m_inDtd = false;
};

struct CXmlStream::Parser {
  CHardenedReader hardened = NewHardenedReader();
  Handler handler;
  ErrorHandler* errors = nullptr;
};

CXmlStream::CXmlStream(ErrorHandler* errorHandler) : m_parser(std::make_unique<Parser>()) {
  m_parser->errors = errorHandler;
  SAX2XMLReader* reader = m_parser->hardened.reader.get();
  Handler* handler = &m_parser->handler;
  reader->setContentHandler(handler);
  reader->setLexicalHandler(handler);
  reader->setDeclarationHandler(handler);
  reader->setErrorHandler(errorHandler);
}

CXmlStream::~CXmlStream() = default;

void CXmlStream::ReadFile(const std::string& path, CXmlWalker& walker) {
  Read(&path, {}, path, walker);
}

void CXmlStream::ReadText(std::string_view text, const std::string& systemId,
                          CXmlWalker& walker) {
  Read(nullptr, text, systemId, walker);
}

void CXmlStream::Read(const std::string* path, std::string_view text, const std::string& systemId,
                      CXmlWalker& walker) {
  m_failure = Failure::kNone;
  m_failureMessage.clear();
  Handler& handler = m_parser->handler;
  // The file is read through a source that tells how far the parser has read.
  const CTrackedFileSource* tracked = nullptr;
  std::function<void()> progress;
  uint64_t size = 0;
  if (path && m_progress && FileSize(*path, &size) && size > 0) {
    progress = [this, &tracked, size] {
      if (tracked && tracked->m_stream) {
        m_progress(static_cast<double>(tracked->m_stream->curPos()) / static_cast<double>(size));
      }
    };
  }
  handler.Reset(&walker, m_parser->errors, std::move(progress));
  SAX2XMLReader& reader = *m_parser->hardened.reader;
  MemBufInputSource memory(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                           systemId.c_str());
  // The error handler may throw, as a SAX handler does to end the parse: the
  // parse ends there with what it threw. A document that cannot be opened is
  // reported by the library as a fatal error without a position.
  try {
    if (path) {
      CTrackedFileSource file(path->c_str());
      tracked = &file;
      reader.parse(file);
      tracked = nullptr;
    } else {
      reader.parse(memory);
    }
  } catch (const Handler::CRefused&) {
    // Reported as a fatal error already.
  } catch (const OutOfMemoryException&) {
    m_failure = Failure::kOther;
  } catch (const XMLException& e) {
    m_failure = Failure::kXmlException;
    m_failureMessage = Utf8FromXml(e.getMessage());
  } catch (const SAXParseException& e) {
    m_failure = Failure::kSaxParseException;
    m_failureMessage = Utf8FromXml(e.getMessage());
  } catch (...) {
    m_failure = Failure::kOther;
  }
}
