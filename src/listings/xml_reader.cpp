#include "listings/xml_reader.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/sax/Locator.hpp>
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

// The parse runs on a thread of its own, a step ahead of the walk: Xerces reads
// the document there and its callbacks are recorded into a log of chunks, which
// the walk's thread replays into the handler step by step. Scanning the text and
// building the records thus share the machine's cores, and what the walk sees is
// what it would see if the parser ran on its own thread: the same callbacks, the
// same error reports and failures, in the same order, step for step.
namespace xml_log {

// The entries of the log. Each is a kind unit and its fields: numbers as four
// units, texts as a length (four units), their units and a NUL unit.
enum Entry : char16_t {
  kStartElement = 1,  // qualified name, attribute count, (name, value) pairs
  kEndElement,
  kCharacters,       // text
  kOverlongText,     // line, column: characters left out of the log (see below)
  kComment,          // text
  kProcessingInstruction,  // target, data
  kStartCData,
  kEndCData,
  kStartDtd,            // line, column, system id
  kEndDtd,
  kExternalEntityDecl,  // line, column, name
  kEndDocument,
  kLocatorIds,          // public id, system id: where the following positions are
  kWarning,             // message, public id, system id, line, column
  kError,
  kFatalError,
  kResetErrors,
  kStepEnd,  // result, and a message unless the step continues: one step ended
};

// How a step of the parser ended.
enum StepResult : char16_t {
  kStepContinues = 1,  // more to read
  kStepEndsDocument,   // the parser stopped: the document ended or a fatal error
  kStepOpenFailure,    // the first step could not open or read the document
  kStepXmlException,
  kStepSaxParseException,
  kStepOtherException,
};

// A chunk of log is handed over once it holds this many units, after the step
// that filled it; at most kMaxChunks wait for the walk, so the parser runs at
// most a few megabytes ahead.
constexpr size_t kChunkUnits = 64 * 1024;
constexpr size_t kMaxChunks = 8;

// What the two threads share.
struct CLogPipe {
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::u16string> m_full;    // recorded, oldest first
  std::vector<std::u16string> m_spare;  // replayed, for the recorder to reuse
  bool m_finished = false;              // the recorder handed over its last step
  std::atomic<bool> m_stop{false};      // the walk wants no more (set under the mutex)
};

struct CText16 {
  const char16_t* m_data = nullptr;
  size_t m_size = 0;
};

// Reads the fields of log entries.
class CLogReader {
 public:
  void Reset(const std::u16string* chunk) {
    m_at = chunk ? chunk->data() : nullptr;
    m_end = chunk ? chunk->data() + chunk->size() : nullptr;
  }
  bool AtEnd() const { return m_at == m_end; }
  char16_t Unit() { return *m_at++; }
  uint64_t Number() {
    uint64_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint64_t>(*m_at++) << (16 * i);
    return value;
  }
  CText16 Text() {
    const size_t size = static_cast<size_t>(Number());
    CText16 text{m_at, size};
    m_at += size + 1;
    return text;
  }

 private:
  const char16_t* m_at = nullptr;
  const char16_t* m_end = nullptr;
};

// The position of the document the parser reported with a callback.
struct CXmlPosition {
  XMLFileLoc m_line = 0;
  XMLFileLoc m_column = 0;
};

}  // namespace xml_log

using xml_log::CText16;
using xml_log::CXmlPosition;

// Turns the replayed callbacks into events, merging adjacent character data.
class CXmlPullReader::Handler {
 public:
  Handler(EventQueue* events, CXmlNodePool* pool, ErrorHandler* errors)
      : m_events(events), m_pool(pool), m_errors(errors) {}

  void StartElement(CText16 qname, const std::vector<std::pair<CText16, CText16>>& attrs) {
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
    AppendUtf8(qname, name);
    attributes->resize(attrs.size());
    for (size_t i = 0; i < attrs.size(); ++i) {
      AppendUtf8(attrs[i].first, &(*attributes)[i].first);
      AppendUtf8(attrs[i].second, &(*attributes)[i].second);
    }
  }
  // Nothing reads an end's name: the reader follows nesting by depth.
  void EndElement() {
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
  // The recorder counts the characters of a text as this handler does: a text
  // that goes beyond the limit arrives as OverlongText instead.
  void Characters(CText16 chars) {
    if (m_depth == 0 && !m_inCData) return;
    std::u16string& text = m_inCData ? m_cdata : m_text;
    if (text.size() + chars.m_size > kMaxTextLength) {
      Refuse("A text longer than 4194304 characters is not allowed", u"", CXmlPosition());
      return;
    }
    text.append(chars.m_data, chars.m_size);
  }
  // The characters that take a text beyond the limit (left out of the log), with
  // where the parser was.
  void OverlongText(const CXmlPosition& at) {
    if (m_depth == 0 && !m_inCData) return;
    Refuse("A text longer than 4194304 characters is not allowed", u"", at);
  }
  void Comment(CText16 chars) {
    if (m_inDtd) return;
    FlushText();
    if (m_open) {
      AppendUtf8(chars, &AddNode(CXmlNode::Kind::kComment)->m_value);
      return;
    }
    Event& event = Push(Event::Type::kComment);
    AppendUtf8(chars, &event.m_value);
  }
  void ProcessingInstruction(CText16 target, CText16 data) {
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
    AppendUtf8(target, name);
    AppendUtf8(data, value);
  }
  void StartCData() {
    FlushText();
    m_inCData = true;
  }
  void EndCData() {
    m_inCData = false;
    std::string* value = m_open ? &AddNode(CXmlNode::Kind::kCData)->m_value
                                : &Push(Event::Type::kCData).m_value;
    AppendUtf8Text(m_cdata.data(), m_cdata.size(), value);
    m_cdata.clear();
  }
  void StartDtd(CText16 systemId, const CXmlPosition& at) {
    m_inDtd = true;
    if (systemId.m_size != 0) Refuse("An external DTD is not allowed: ", systemId.m_data, at);
  }
  void ExternalEntityDecl(CText16 name, const CXmlPosition& at) {
    Refuse("An external entity is not allowed: ", name.m_data, at);
  }
  void EndDtd() { m_inDtd = false; }
  void EndDocument() { FlushText(); }

  // Where the positions of the following callbacks are.
  void SetLocatorIds(CText16 publicId, CText16 systemId) {
    m_publicId.assign(publicId.m_data, publicId.m_size);
    m_systemId.assign(systemId.m_data, systemId.m_size);
  }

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
    m_publicId.clear();
    m_systemId.clear();
  }

  // A failure to open the document, reported as the library's document parse
  // reports it: a fatal error without location.
  void ReportOpenFailure(const XMLCh* message) {
    if (!m_errors) return;
    const XMLCh empty[] = {0};
    SAXParseException exc(message, empty, empty, 0, 0);
    m_errors->fatalError(exc);
  }

  ErrorHandler* errors() const { return m_errors; }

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
    AppendUtf8Text(m_text.data(), m_text.size(), value);
    m_text.clear();
  }
  // A new last child of the innermost open element of the record being built.
  CXmlNode* AddNode(CXmlNode::Kind kind) {
    auto& children = m_open->back()->m_children;
    children.push_back(m_pool->Take(kind));
    return children.back().get();
  }

  // Reports the refusal as a fatal error of the parse, where the document stands.
  void Refuse(const char* what, const XMLCh* name, const CXmlPosition& at) {
    if (m_refused) return;
    m_refused = true;
    std::u16string message(what, what + strlen(what));
    message += name;
    if (m_errors) {
      SAXParseException exc(message.c_str(), m_publicId.c_str(), m_systemId.c_str(), at.m_line,
                            at.m_column);
      m_errors->fatalError(exc);
    }
  }

  static void AppendUtf8(CText16 text, std::string* out) {
    AppendUtf8Text(text.m_data, text.m_size, out);
  }

  EventQueue* m_events;
  CXmlNodePool* m_pool;
  std::vector<CXmlNode*>* m_open = nullptr;
  ErrorHandler* m_errors;
  bool m_refused = false;
  std::u16string m_text;
  std::u16string m_cdata;
  bool m_inCData = false;
  bool m_inDtd = false;
  int m_depth = 0;
  std::u16string m_publicId;
  std::u16string m_systemId;
};

namespace xml_log {

// Thrown through the parser from a callback when the walk wants no more.
struct CRecordingStopped {};

// The parser's handler on the parse thread: every callback the walk's handler
// uses, and every error report, is written to the log as it comes.
class CXmlRecorder : public DefaultHandler {
 public:
  explicit CXmlRecorder(CLogPipe& pipe) : m_pipe(pipe) {}

  void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }

  void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                    const Attributes& attrs) override {
    Spill();
    m_run = 0;
    Unit(kStartElement);
    Text(qname);
    const XMLSize_t count = attrs.getLength();
    Number64(count);
    for (XMLSize_t i = 0; i < count; ++i) {
      Text(attrs.getQName(i));
      Text(attrs.getValue(i));
    }
  }
  void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override {
    Spill();
    m_run = 0;
    Unit(kEndElement);
  }
  void characters(const XMLCh* const chars, const XMLSize_t length) override {
    Spill();
    // A text beyond the reader's limit is refused by the walk's handler before
    // it reads these characters: they are not copied, however many follow.
    if (m_run + length > kMaxTextLength) {
      m_run = kMaxTextLength + 1;
      Ids();
      Unit(kOverlongText);
      Position();
      return;
    }
    m_run += length;
    Unit(kCharacters);
    Text(chars, length);
  }
  void ignorableWhitespace(const XMLCh* const chars, const XMLSize_t length) override {
    characters(chars, length);
  }
  void comment(const XMLCh* const chars, const XMLSize_t length) override {
    Spill();
    m_run = 0;
    Unit(kComment);
    Text(chars, length);
  }
  void processingInstruction(const XMLCh* const target, const XMLCh* const data) override {
    Spill();
    m_run = 0;
    Unit(kProcessingInstruction);
    Text(target);
    Text(data);
  }
  void startCDATA() override {
    Spill();
    m_run = 0;
    Unit(kStartCData);
  }
  void endCDATA() override {
    Spill();
    m_run = 0;
    Unit(kEndCData);
  }
  void startDTD(const XMLCh* const, const XMLCh* const, const XMLCh* const systemId) override {
    Spill();
    m_run = 0;
    Ids();
    Unit(kStartDtd);
    Position();
    Text(systemId);
  }
  void externalEntityDecl(const XMLCh* const name, const XMLCh* const,
                          const XMLCh* const) override {
    Spill();
    m_run = 0;
    Ids();
    Unit(kExternalEntityDecl);
    Position();
    Text(name);
  }
  void endDTD() override {
    Spill();
    m_run = 0;
    Unit(kEndDtd);
  }
  void endDocument() override {
    Spill();
    m_run = 0;
    Unit(kEndDocument);
  }

  void warning(const SAXParseException& exc) override { Report(kWarning, exc); }
  void error(const SAXParseException& exc) override { Report(kError, exc); }
  void fatalError(const SAXParseException& exc) override { Report(kFatalError, exc); }
  void resetErrors() override {
    Spill();
    Unit(kResetErrors);
  }

  // Ends a step of the parser with its result.
  void EndStep(StepResult result, const XMLCh* message = nullptr) {
    Unit(kStepEnd);
    Unit(result);
    if (result != kStepContinues) Text(message);
  }
  // Hands the log over when a chunk is full, or always when last is set; false
  // when the walk wants no more.
  bool HandOver(bool last) {
    if (!last && m_chunk.size() < kChunkUnits) return true;
    std::unique_lock<std::mutex> lock(m_pipe.m_mutex);
    m_pipe.m_changed.wait(lock, [&] { return m_pipe.m_stop || m_pipe.m_full.size() < kMaxChunks; });
    if (m_pipe.m_stop) return false;
    m_pipe.m_full.push_back(std::move(m_chunk));
    m_chunk.clear();
    if (!m_pipe.m_spare.empty()) {
      m_chunk = std::move(m_pipe.m_spare.back());
      m_pipe.m_spare.pop_back();
    }
    if (last) m_pipe.m_finished = true;
    m_pipe.m_changed.notify_all();
    return true;
  }
  void Reset() {
    m_chunk.clear();
    m_locator = nullptr;
    m_publicId = m_systemId = nullptr;
    m_run = 0;
  }

 private:
  // Before an entry: a full chunk is handed over in the middle of a step too, so
  // that one long step (a document type of a million comments, which the walk
  // drops) waits for the walk instead of filling memory. The walk replays a step
  // across chunks. When the walk wants no more, the step is abandoned.
  void Spill() {
    if (m_chunk.size() >= kChunkUnits && !HandOver(false)) throw CRecordingStopped();
  }
  void Unit(char16_t unit) { m_chunk.push_back(unit); }
  void Number64(uint64_t value) {
    for (int i = 0; i < 4; ++i) m_chunk.push_back(static_cast<char16_t>(value >> (16 * i)));
  }
  void Text(const XMLCh* text) { Text(text, text ? XMLString::stringLen(text) : 0); }
  void Text(const XMLCh* text, size_t length) {
    Number64(length);
    if (length != 0) m_chunk.append(text, length);
    m_chunk.push_back(u'\0');
  }
  // A kLocatorIds entry when the document the parser reads changed (an entity):
  // written before an entry that carries a position.
  void Ids() {
    const XMLCh* publicId = m_locator ? m_locator->getPublicId() : nullptr;
    const XMLCh* systemId = m_locator ? m_locator->getSystemId() : nullptr;
    if (publicId == m_publicId && systemId == m_systemId) return;
    m_publicId = publicId;
    m_systemId = systemId;
    Unit(kLocatorIds);
    Text(publicId);
    Text(systemId);
  }
  // The line and column of the parser now.
  void Position() {
    Number64(m_locator ? m_locator->getLineNumber() : 0);
    Number64(m_locator ? m_locator->getColumnNumber() : 0);
  }
  void Report(Entry kind, const SAXParseException& exc) {
    Spill();
    Unit(kind);
    Text(exc.getMessage());
    Text(exc.getPublicId());
    Text(exc.getSystemId());
    Number64(exc.getLineNumber());
    Number64(exc.getColumnNumber());
  }

  CLogPipe& m_pipe;
  std::u16string m_chunk;
  const Locator* m_locator = nullptr;
  const XMLCh* m_publicId = nullptr;
  const XMLCh* m_systemId = nullptr;
  size_t m_run = 0;  // units of the characters since the last other callback
};

}  // namespace xml_log

using namespace xml_log;

struct CXmlPullReader::Parser {
  std::unique_ptr<SAX2XMLReader> reader;
  std::unique_ptr<SecurityManager> security;
  std::unique_ptr<MemBufInputSource> memory;
  std::string path;
  XMLPScanToken token;
  CLogPipe pipe;
  CXmlRecorder recorder{pipe};
  std::thread thread;
  bool begun = false;  // a parse was started and not yet reset
  // The chunk being replayed, and where.
  std::u16string chunk;
  CLogReader log;
  std::vector<std::pair<CText16, CText16>> attributes;

  // The parse thread: the first step, then one step after the other until the
  // document ends, a step throws, or the walk wants no more.
  void Run(bool fromFile) {
    try {
      StepResult result = First(fromFile);
      while (result == kStepContinues) {
        if (!recorder.HandOver(false) || pipe.m_stop) return;
        result = Next();
      }
      recorder.HandOver(true);
    } catch (...) {
      // Out of memory for the log itself: the walk finds the log ended without
      // a result and stops there.
      std::lock_guard<std::mutex> lock(pipe.m_mutex);
      pipe.m_finished = true;
      pipe.m_changed.notify_all();
    }
  }

  StepResult First(bool fromFile) {
    try {
      const bool more = fromFile ? reader->parseFirst(path.c_str(), token)
                                 : reader->parseFirst(*memory, token);
      recorder.EndStep(more ? kStepContinues : kStepEndsDocument);
      return more ? kStepContinues : kStepEndsDocument;
    } catch (const OutOfMemoryException&) {
      recorder.EndStep(kStepOtherException);
    } catch (const XMLException& e) {
      // The document could not be opened or read.
      recorder.EndStep(kStepOpenFailure, e.getMessage());
    } catch (const SAXParseException& e) {
      recorder.EndStep(kStepSaxParseException, e.getMessage());
    } catch (...) {
      recorder.EndStep(kStepOtherException);
    }
    return kStepEndsDocument;
  }

  StepResult Next() {
    try {
      const bool more = reader->parseNext(token);
      recorder.EndStep(more ? kStepContinues : kStepEndsDocument);
      return more ? kStepContinues : kStepEndsDocument;
    } catch (const XMLException& e) {
      recorder.EndStep(kStepXmlException, e.getMessage());
    } catch (const SAXParseException& e) {
      recorder.EndStep(kStepSaxParseException, e.getMessage());
    } catch (...) {
      recorder.EndStep(kStepOtherException);
    }
    return kStepEndsDocument;
  }

  // The next recorded chunk into chunk (the one replayed goes back for reuse);
  // false when the recorder handed over its last.
  bool NextChunk() {
    std::unique_lock<std::mutex> lock(pipe.m_mutex);
    if (chunk.capacity() != 0) {
      chunk.clear();
      pipe.m_spare.push_back(std::move(chunk));
      chunk = std::u16string();
    }
    pipe.m_changed.wait(lock, [&] { return !pipe.m_full.empty() || pipe.m_finished; });
    if (pipe.m_full.empty()) {
      log.Reset(nullptr);
      return false;
    }
    chunk = std::move(pipe.m_full.front());
    pipe.m_full.pop_front();
    pipe.m_changed.notify_all();
    log.Reset(&chunk);
    return true;
  }

  // Ends the parse thread, wherever it is, and resets the parser.
  void End() {
    if (thread.joinable()) {
      {
        std::lock_guard<std::mutex> lock(pipe.m_mutex);
        pipe.m_stop = true;
      }
      pipe.m_changed.notify_all();
      thread.join();
    }
    if (begun) {
      begun = false;
      try {
        reader->parseReset(token);
      } catch (...) {
      }
    }
    pipe.m_full.clear();
    pipe.m_finished = false;
    pipe.m_stop = false;
    chunk.clear();
    log.Reset(nullptr);
  }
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
  CXmlRecorder* recorder = &m_parser->recorder;
  reader->setContentHandler(recorder);
  reader->setLexicalHandler(recorder);
  reader->setDeclarationHandler(recorder);
  reader->setErrorHandler(recorder);
}

CXmlPullReader::~CXmlPullReader() { Stop(); }

bool CXmlPullReader::OpenFile(const std::string& path) {
  Stop();
  m_parser->path = path;
  return Begin(true);
}

bool CXmlPullReader::OpenText(std::string text, const std::string& systemId) {
  Stop();
  m_text = std::move(text);
  m_parser->memory = std::make_unique<MemBufInputSource>(
      reinterpret_cast<const XMLByte*>(m_text.data()), m_text.size(), systemId.c_str());
  return Begin(false);
}

bool CXmlPullReader::Begin(bool fromFile) {
  m_events.Clear();
  m_handler->Reset();
  m_parser->recorder.Reset();
  m_done = true;
  try {
    m_parser->begun = true;
    m_parser->thread = std::thread([parser = m_parser.get(), fromFile] { parser->Run(fromFile); });
  } catch (...) {
    // No thread to parse on (the system is out of them).
    m_failure = Failure::kOther;
    Stop();
    return false;
  }
  m_done = false;
  Replay();
  if (m_done) Stop();
  return !m_done;
}

void CXmlPullReader::Pull() {
  if (m_done) return;
  Replay();
  if (m_done) Stop();
}

void CXmlPullReader::Replay() {
  // The error handler may throw, as a SAX handler does to end the parse: it ends
  // here as it would have ended with the parser under it.
  try {
    ReplayStep();
  } catch (const SAXParseException& e) {
    m_failure = Failure::kSaxParseException;
    m_failureMessage = Utf8FromXml(e.getMessage());
    m_done = true;
  } catch (const OutOfMemoryException&) {
    m_failure = Failure::kOther;
    m_done = true;
  } catch (const XMLException& e) {
    m_failure = Failure::kXmlException;
    m_failureMessage = Utf8FromXml(e.getMessage());
    m_done = true;
  } catch (...) {
    m_failure = Failure::kOther;
    m_done = true;
  }
}

void CXmlPullReader::ReplayStep() {
  Parser& parser = *m_parser;
  CLogReader& log = parser.log;
  Handler& handler = *m_handler;
  for (;;) {
    if (log.AtEnd() && !parser.NextChunk()) {
      // The recorder ended without a result: nothing more can be read.
      m_failure = Failure::kOther;
      m_done = true;
      return;
    }
    const char16_t kind = log.Unit();
    switch (kind) {
      case kStartElement: {
        const CText16 qname = log.Text();
        parser.attributes.resize(static_cast<size_t>(log.Number()));
        for (auto& attribute : parser.attributes) {
          attribute.first = log.Text();
          attribute.second = log.Text();
        }
        handler.StartElement(qname, parser.attributes);
        break;
      }
      case kEndElement:
        handler.EndElement();
        break;
      case kCharacters:
        handler.Characters(log.Text());
        break;
      case kOverlongText: {
        CXmlPosition at{log.Number(), log.Number()};
        handler.OverlongText(at);
        break;
      }
      case kComment:
        handler.Comment(log.Text());
        break;
      case kProcessingInstruction: {
        const CText16 target = log.Text();
        handler.ProcessingInstruction(target, log.Text());
        break;
      }
      case kStartCData:
        handler.StartCData();
        break;
      case kEndCData:
        handler.EndCData();
        break;
      case kStartDtd: {
        CXmlPosition at{log.Number(), log.Number()};
        handler.StartDtd(log.Text(), at);
        break;
      }
      case kEndDtd:
        handler.EndDtd();
        break;
      case kExternalEntityDecl: {
        CXmlPosition at{log.Number(), log.Number()};
        handler.ExternalEntityDecl(log.Text(), at);
        break;
      }
      case kEndDocument:
        handler.EndDocument();
        break;
      case kLocatorIds: {
        const CText16 publicId = log.Text();
        handler.SetLocatorIds(publicId, log.Text());
        break;
      }
      case kWarning:
      case kError:
      case kFatalError: {
        const CText16 message = log.Text();
        const CText16 publicId = log.Text();
        const CText16 systemId = log.Text();
        const XMLFileLoc line = log.Number();
        const XMLFileLoc column = log.Number();
        if (ErrorHandler* errors = handler.errors()) {
          SAXParseException exc(message.m_data, publicId.m_data, systemId.m_data, line, column);
          if (kind == kWarning) {
            errors->warning(exc);
          } else if (kind == kError) {
            errors->error(exc);
          } else {
            errors->fatalError(exc);
          }
        }
        break;
      }
      case kResetErrors:
        if (ErrorHandler* errors = handler.errors()) errors->resetErrors();
        break;
      case kStepEnd: {
        const char16_t result = log.Unit();
        EndStep(result, result == kStepContinues ? u"" : log.Text().m_data);
        return;
      }
      default:
        // A log this reader did not write: stop rather than guess.
        m_failure = Failure::kOther;
        m_done = true;
        return;
    }
  }
}

void CXmlPullReader::EndStep(char16_t result, const char16_t* message) {
  switch (result) {
    case kStepContinues:
      m_done = m_handler->refused();
      return;
    case kStepEndsDocument:
      m_done = true;
      return;
    case kStepOpenFailure:
      m_handler->ReportOpenFailure(message);
      m_done = true;
      return;
    case kStepXmlException:
      m_failure = Failure::kXmlException;
      break;
    case kStepSaxParseException:
      m_failure = Failure::kSaxParseException;
      break;
    default:
      m_failure = Failure::kOther;
      m_done = true;
      return;
  }
  m_failureMessage = Utf8FromXml(message);
  m_done = true;
}

void CXmlPullReader::Stop() {
  m_done = true;
  m_parser->End();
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
