#include "listings/xml_reader.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

namespace {

// More than any listings reply holds; a document that defines entities expanding
// beyond this (the "billion laughs") stops with a fatal error.
constexpr XMLSize_t kEntityExpansionLimit = 100000;
// The longest text one node may hold, in UTF-16 units. Real listings hold texts
// of a few hundred characters; a reply with a text of megabytes is hostile, and
// holding it would cost memory without bound.
constexpr size_t kMaxTextLength = 4 << 20;
// The node pool keeps this many nodes at most, and text storage up to this size.
constexpr size_t kMaxFreeNodes = 4096;
constexpr size_t kMaxKeptText = 4096;

// The number of ASCII units at the start of text.
size_t AsciiPrefix(const char16_t* text, size_t length) {
  size_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time: any bit above the low seven ends the prefix.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 8 <= length; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) !=
        0xFFFF) {
      break;
    }
  }
#endif
  while (i < length && text[i] < 0x80) ++i;
  return i;
}

// Copies ASCII units as bytes.
void NarrowAscii(const char16_t* text, size_t length, char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= length; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
  }
#endif
  for (; i < length; ++i) out[i] = static_cast<char>(text[i]);
}

// Appends the UTF-8 form of UTF-16 text to *out, at its exact size. A surrogate
// without its partner (which the parser never passes on) becomes U+FFFD.
void AppendUtf8Text(const char16_t* text, size_t length, std::string* out) {
  if (length == 0) return;
  // Names and most texts are ASCII, and most of any text is: that part is
  // measured and copied eight units at a time.
  const size_t ascii = AsciiPrefix(text, length);
  size_t bytes = ascii;
  for (size_t i = ascii; i < length; ++i) {
    const char16_t c = text[i];
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;  // a surrogate pair: 3 + 3 >= 4
  }
  const size_t start = out->size();
  out->resize(start + bytes);
  char* p = out->data() + start;
  NarrowAscii(text, ascii, p);
  p += ascii;
  for (size_t i = ascii; i < length; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    *p++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  out->resize(static_cast<size_t>(p - out->data()));
}

}  // namespace

std::string Utf8FromXml(const char16_t* text) {
  std::string out;
  if (text && *text) {
    AppendUtf8Text(text, std::char_traits<char16_t>::length(text), &out);
  }
  return out;
}

std::unique_ptr<CXmlNode> CXmlNodePool::Take(CXmlNode::Kind kind) {
  std::unique_ptr<CXmlNode> node;
  if (m_free.empty()) {
    node = std::make_unique<CXmlNode>();
  } else {
    node = std::move(m_free.back());
    m_free.pop_back();
  }
  node->m_kind = kind;
  return node;
}

void CXmlNodePool::Give(std::unique_ptr<CXmlNode> node) {
  if (!node) return;
  size_t next = m_free.size();
  m_free.push_back(std::move(node));
  // Breadth first through the subtree: each node's children join the list.
  for (; next < m_free.size(); ++next) {
    CXmlNode* free = m_free[next].get();
    for (auto& child : free->m_children) m_free.push_back(std::move(child));
    free->m_children.clear();
    free->m_name.clear();
    free->m_attributes.clear();
    // A text of hostile size is not worth keeping.
    if (free->m_value.capacity() > kMaxKeptText) {
      std::string().swap(free->m_value);
    } else {
      free->m_value.clear();
    }
  }
  // What a record of the service needs, and not what a hostile one did.
  if (m_free.size() > kMaxFreeNodes) m_free.resize(kMaxFreeNodes);
}

CXmlPullReader::Event& CXmlPullReader::EventQueue::Push(Event::Type type) {
  if (m_tail == m_slots.size()) m_slots.emplace_back();
  Event& event = m_slots[m_tail++];
  event.m_type = type;
  event.m_name.clear();
  event.m_value.clear();
  event.m_attributes.clear();
  return event;
}

void CXmlPullReader::EventQueue::Take(Event* event) {
  std::swap(*event, m_slots[m_head++]);
  if (m_head == m_tail) Clear();
}

// Turns the reader's callbacks into events, merging adjacent character data.
class CXmlPullReader::Handler : public DefaultHandler {
 public:
  Handler(EventQueue* events, CXmlNodePool* pool, ErrorHandler* errors)
      : m_events(events), m_pool(pool), m_errors(errors) {}

  void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const Attributes& attrs) override {
    FlushText();
    std::string* name;
    std::vector<std::pair<std::string, std::string>>* attributes;
    if (m_open) {
      ++m_depth;
      CXmlNode* node = AddNode(CXmlNode::Kind::kElement);
      m_open->push_back(node);
      name = &node->m_name;
      attributes = &node->m_attributes;
    } else {
      Event& event = Push(Event::Type::kStart);
      name = &event.m_name;
      attributes = &event.m_attributes;
    }
    AppendUtf8(qname, XMLString::stringLen(qname), name);
    XMLSize_t count = attrs.getLength();
    attributes->resize(count);
    for (XMLSize_t i = 0; i < count; ++i) {
      const XMLCh* attributeName = attrs.getQName(i);
      const XMLCh* value = attrs.getValue(i);
      AppendUtf8(attributeName, XMLString::stringLen(attributeName), &(*attributes)[i].first);
      AppendUtf8(value, XMLString::stringLen(value), &(*attributes)[i].second);
    }
  }
  // Nothing reads an end's name: the reader follows nesting by depth.
  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    FlushText();
    if (m_open) {
      --m_depth;
      m_open->pop_back();
      // The record is complete: what follows is queued as events again.
      if (m_open->empty()) m_open = nullptr;
      return;
    }
    Push(Event::Type::kEnd);
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    if (m_depth == 0 && !m_inCData) return;
    std::u16string& text = m_inCData ? m_cdata : m_text;
    if (text.size() + length > kMaxTextLength) {
      Refuse("A text longer than 4194304 characters is not allowed", u"");
      return;
    }
    text.append(chars, length);
  }
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
    characters(chars, length);
  }
  void comment(const XMLCh* const chars, const XMLSize_t length) override {
    if (m_inDtd) return;
    FlushText();
    if (m_open) {
      AppendUtf8(chars, length, &AddNode(CXmlNode::Kind::kComment)->m_value);
      return;
    }
    Event& event = Push(Event::Type::kComment);
    AppendUtf8(chars, length, &event.m_value);
  }
  void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
    if (m_inDtd) return;
    FlushText();
    std::string* name;
    std::string* value;
    if (m_open) {
      CXmlNode* node = AddNode(CXmlNode::Kind::kProcessingInstruction);
      name = &node->m_name;
      value = &node->m_value;
    } else {
      Event& event = Push(Event::Type::kProcessingInstruction);
      name = &event.m_name;
      value = &event.m_value;
    }
    AppendUtf8(target, XMLString::stringLen(target), name);
    AppendUtf8(data, XMLString::stringLen(data), value);
  }
  void startCDATA() override {
    FlushText();
    m_inCData = true;
  }
  void endCDATA() override {
    m_inCData = false;
    std::string* value = m_open ? &AddNode(CXmlNode::Kind::kCData)->m_value
                                : &Push(Event::Type::kCData).m_value;
    AppendUtf8(m_cdata.data(), m_cdata.size(), value);
    m_cdata.clear();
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
  void endDocument() override { FlushText(); }

  // True once the document asked for something outside itself: the parse ends
  // there, as after a fatal error.
  bool refused() const { return m_refused; }

  // While open is set, what the parser reads goes into the tree of the record
  // being built instead of the event queue: open holds its open elements,
  // innermost last, and is let go (the handler's pointer reset) once the last of
  // them ended.
  void BuildInto(std::vector<CXmlNode*>* open) { m_open = open; }
  bool building() const { return m_open != nullptr; }

  void Reset() {
    m_open = nullptr;
    m_refused = false;
    m_text.clear();
    m_cdata.clear();
    m_inCData = m_inDtd = false;
    m_depth = 0;
  }

  // A failure to open the document, reported as the library's document parse
  // reports it: a fatal error without location.
  void ReportOpenFailure(const XMLCh* message) {
    if (!m_errors) return;
    const XMLCh empty[] = {0};
    SAXParseException exc(message, empty, empty, 0, 0);
    m_errors->fatalError(exc);
  }

 private:
  Event& Push(Event::Type type) {
    if (type == Event::Type::kStart) ++m_depth;
    if (type == Event::Type::kEnd) --m_depth;
    return m_events->Push(type);
  }
  void FlushText() {
    if (m_text.empty()) return;
    std::string* value = m_open ? &AddNode(CXmlNode::Kind::kText)->m_value
                                : &Push(Event::Type::kText).m_value;
    AppendUtf8(m_text.data(), m_text.size(), value);
    m_text.clear();
  }
  // A new last child of the innermost open element of the record being built.
  CXmlNode* AddNode(CXmlNode::Kind kind) {
    auto& children = m_open->back()->m_children;
    children.push_back(m_pool->Take(kind));
    return children.back().get();
  }

  // Reports the refusal as a fatal error of the parse, where the document stands.
  void Refuse(const char* what, const XMLCh* name) {
    if (m_refused) return;
    m_refused = true;
    std::u16string message(what, what + strlen(what));
    message += name;
    if (m_errors && m_locator) {
      SAXParseException exc(message.c_str(), *m_locator);
      m_errors->fatalError(exc);
    }
  }

  void AppendUtf8(const char16_t* text, size_t length, std::string* out) {
    AppendUtf8Text(text, length, out);
  }

  EventQueue* m_events;
  CXmlNodePool* m_pool;
  std::vector<CXmlNode*>* m_open = nullptr;
  ErrorHandler* m_errors;
  const Locator* m_locator = nullptr;
  bool m_refused = false;
  std::u16string m_text;
  std::u16string m_cdata;
  bool m_inCData = false;
  bool m_inDtd = false;
  int m_depth = 0;
};

struct CXmlPullReader::Parser {
  std::unique_ptr<SAX2XMLReader> reader;
  std::unique_ptr<SecurityManager> security;
  std::unique_ptr<MemBufInputSource> memory;
  XMLPScanToken token;
};

CXmlPullReader::CXmlPullReader(ErrorHandler* errorHandler)
    : m_handler(std::make_unique<Handler>(&m_events, &m_pool, errorHandler)),
      m_parser(std::make_unique<Parser>()) {
  SAX2XMLReader* reader = XMLReaderFactory::createXMLReader();
  m_parser->reader.reset(reader);
  // Names as written (prefix included), no validation: the document is read as
  // the listings walk reads it, by qualified names.
  reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
  reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
  reader->setFeature(XMLUni::fgXercesSchema, false);
  // The reply arrives over plain HTTP: nothing outside it is ever fetched, and
  // entity expansion is bounded.
  reader->setFeature(XMLUni::fgXercesLoadExternalDTD, false);
  reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  m_parser->security = std::make_unique<SecurityManager>();
  m_parser->security->setEntityExpansionLimit(kEntityExpansionLimit);
  reader->setProperty(XMLUni::fgXercesSecurityManager, m_parser->security.get());
  reader->setContentHandler(m_handler.get());
  reader->setLexicalHandler(m_handler.get());
  reader->setDeclarationHandler(m_handler.get());
  reader->setErrorHandler(errorHandler);
}

CXmlPullReader::~CXmlPullReader() {
  if (!m_done) Stop();
}

bool CXmlPullReader::OpenFile(const std::string& path) {
  return Begin([&] { return m_parser->reader->parseFirst(path.c_str(), m_parser->token); });
}

bool CXmlPullReader::OpenText(std::string text, const std::string& systemId) {
  m_text = std::move(text);
  m_parser->memory = std::make_unique<MemBufInputSource>(
      reinterpret_cast<const XMLByte*>(m_text.data()), m_text.size(), systemId.c_str());
  return Begin([&] { return m_parser->reader->parseFirst(*m_parser->memory, m_parser->token); });
}

bool CXmlPullReader::Begin(const std::function<bool()>& parseFirst) {
  m_events.Clear();
  m_handler->Reset();
  m_done = true;
  try {
    m_done = !parseFirst() || m_handler->refused();
  } catch (const OutOfMemoryException&) {
    m_failure = Failure::kOther;
  } catch (const XMLException& e) {
    // The document could not be opened or read.
    m_handler->ReportOpenFailure(e.getMessage());
  } catch (const SAXParseException& e) {
    m_failure = Failure::kSaxParseException;
    m_failureMessage = Utf8FromXml(e.getMessage());
  } catch (...) {
    m_failure = Failure::kOther;
  }
  if (m_done) Stop();
  return !m_done;
}

void CXmlPullReader::Pull() {
  if (m_done) return;
  try {
    if (!m_parser->reader->parseNext(m_parser->token) || m_handler->refused()) m_done = true;
  } catch (const XMLException& e) {
    m_failure = Failure::kXmlException;
    m_failureMessage = Utf8FromXml(e.getMessage());
    m_done = true;
  } catch (const SAXParseException& e) {
    m_failure = Failure::kSaxParseException;
    m_failureMessage = Utf8FromXml(e.getMessage());
    m_done = true;
  } catch (...) {
    m_failure = Failure::kOther;
    m_done = true;
  }
  if (m_done) Stop();
}

void CXmlPullReader::Stop() {
  m_done = true;
  try {
    m_parser->reader->parseReset(m_parser->token);
  } catch (...) {
  }
}

bool CXmlPullReader::Next(Event* event) {
  // The handler queues a text event only once what follows it has begun, so every
  // queued event is complete.
  while (m_events.Empty()) {
    m_events.Clear();
    if (m_done) return false;
    Pull();
  }
  if (m_failure != Failure::kNone) {
    m_events.Clear();
    return false;
  }
  m_events.Take(event);
  return true;
}

bool CXmlPullReader::SkipElement() {
  int depth = 1;
  Event event;
  while (depth > 0) {
    if (!Next(&event)) return false;
    if (event.m_type == Event::Type::kStart) ++depth;
    if (event.m_type == Event::Type::kEnd) --depth;
  }
  return true;
}

namespace {

// The node of an event, its name, value and attributes swapped in: the event
// keeps the storage the node had.
std::unique_ptr<CXmlNode> LeafNode(CXmlPullReader::Event& event, CXmlNodePool& pool) {
  using Type = CXmlPullReader::Event::Type;
  CXmlNode::Kind kind = CXmlNode::Kind::kElement;
  switch (event.m_type) {
    case Type::kText:
      kind = CXmlNode::Kind::kText;
      break;
    case Type::kCData:
      kind = CXmlNode::Kind::kCData;
      break;
    case Type::kComment:
      kind = CXmlNode::Kind::kComment;
      break;
    case Type::kProcessingInstruction:
      kind = CXmlNode::Kind::kProcessingInstruction;
      break;
    case Type::kStart:
    case Type::kEnd:
      break;
  }
  std::unique_ptr<CXmlNode> node = pool.Take(kind);
  if (kind == CXmlNode::Kind::kElement) {
    node->m_name.swap(event.m_name);
    node->m_attributes.swap(event.m_attributes);
    return node;
  }
  if (kind == CXmlNode::Kind::kProcessingInstruction) node->m_name.swap(event.m_name);
  node->m_value.swap(event.m_value);
  return node;
}

}  // namespace

bool CXmlPullReader::BuildNode(Event&& first, std::unique_ptr<CXmlNode>* out) {
  bool element = first.m_type == Event::Type::kStart;
  std::unique_ptr<CXmlNode> root = LeafNode(first, m_pool);
  if (!element) {
    *out = std::move(root);
    return true;
  }
  // Open elements, innermost last; no recursion, however deep the record.
  std::vector<CXmlNode*>& open = m_open;
  open.assign(1, root.get());
  // What the parser has queued already is taken as events.
  Event event;
  while (!open.empty() && !m_events.Empty()) {
    if (!Next(&event)) return false;
    if (event.m_type == Event::Type::kEnd) {
      open.pop_back();
      continue;
    }
    bool start = event.m_type == Event::Type::kStart;
    open.back()->m_children.push_back(LeafNode(event, m_pool));
    if (start) open.push_back(open.back()->m_children.back().get());
  }
  if (!open.empty()) {
    // The rest is read straight into the tree, without events.
    m_events.Clear();
    m_handler->BuildInto(&open);
    while (m_handler->building()) {
      if (m_done) break;
      Pull();
    }
    m_handler->BuildInto(nullptr);
    if (!open.empty() || m_failure != Failure::kNone) {
      if (m_failure != Failure::kNone) m_events.Clear();
      return false;
    }
  }
  *out = std::move(root);
  return true;
}

void CXmlPullReader::Drain() {
  Event event;
  while (Next(&event)) {
  }
}

CXmlReaderSection::CXmlReaderSection(CXmlPullReader& reader, CXmlPullReader::Event&& element)
    : m_reader(reader) {
  m_element.m_kind = CXmlNode::Kind::kElement;
  m_element.m_name = std::move(element.m_name);
  m_element.m_attributes = std::move(element.m_attributes);
}

bool CXmlReaderSection::Next(std::unique_ptr<CXmlNode>* child) {
  // The record handed out before is done with: its nodes build the next one.
  if (*child) m_reader.Recycle(std::move(*child));
  if (m_ended) return false;
  if (!m_reader.Next(&m_event) || m_event.m_type == CXmlPullReader::Event::Type::kEnd) {
    m_ended = true;
    return false;
  }
  if (!m_reader.BuildNode(std::move(m_event), child)) {
    m_ended = true;
    return false;
  }
  return true;
}

void CXmlReaderSection::Finish() {
  std::unique_ptr<CXmlNode> child;
  while (!m_ended) {
    CXmlPullReader::Event event;
    if (!m_reader.Next(&event) || event.m_type == CXmlPullReader::Event::Type::kEnd) {
      m_ended = true;
    } else if (event.m_type == CXmlPullReader::Event::Type::kStart) {
      if (!m_reader.SkipElement()) m_ended = true;
    }
  }
}
