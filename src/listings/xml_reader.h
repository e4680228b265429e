#pragma once
// The listings document read as a stream: Xerces' SAX2 reader in progressive mode,
// pulled one node at a time, so that memory holds the record being read and never
// the document. Each node comes out as the DOM would show it: adjacent character
// data merged into one text node, CDATA sections and comments as nodes of their
// own, element values empty. The parser itself runs a few steps ahead on a thread
// of its own (see xml_reader.cpp); what the reader hands out is as if it ran here.

#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "listings/xml_record.h"

XERCES_CPP_NAMESPACE_BEGIN
class ErrorHandler;
XERCES_CPP_NAMESPACE_END

// Nodes of records the section parsers are done with, kept for the next records
// with the storage of their names, texts, attributes and child lists: a record is
// built without a trip to the allocator for each of its nodes.
class CXmlNodePool {
 public:
  // A node of that kind with no name, value, attributes or children.
  std::unique_ptr<CXmlNode> Take(CXmlNode::Kind kind);
  // Takes back the node and its whole subtree, without recursion.
  void Give(std::unique_ptr<CXmlNode> node);

 private:
  std::vector<std::unique_ptr<CXmlNode>> m_free;
};

class CXmlPullReader {
 public:
  // One step of the document in document order.
  struct Event {
    enum class Type { kStart, kEnd, kText, kCData, kComment, kProcessingInstruction };
    Type m_type = Type::kText;
    std::string m_name;   // element name (kStart) or PI target; empty for kEnd
    std::string m_value;  // text, CDATA, comment or PI data (UTF-8)
    std::vector<std::pair<std::string, std::string>> m_attributes;  // kStart only
  };

  // How the parse stopped when it did not reach the end of the document cleanly
  // on its own terms: the library threw instead of reporting through the handler.
  enum class Failure { kNone, kXmlException, kSaxParseException, kOther };

  // errorHandler (not owned) receives the parser's warnings, errors and fatal
  // errors as they occur. The XML library must be initialised for the reader's
  // lifetime.
  explicit CXmlPullReader(XERCES_CPP_NAMESPACE_QUALIFIER ErrorHandler* errorHandler);
  ~CXmlPullReader();
  CXmlPullReader(const CXmlPullReader&) = delete;
  CXmlPullReader& operator=(const CXmlPullReader&) = delete;

  // Starts reading the file at path, or the given text (systemId names it in error
  // reports). False when the parse could not start (reported to the error handler,
  // or Failed() says what the library threw).
  bool OpenFile(const std::string& path);
  bool OpenText(std::string text, const std::string& systemId);

  // The next event into *event; false at the end of the document, after a parse
  // error, and after a library exception (Failed()). Once false, always false.
  bool Next(Event* event);
  // Skips the rest of the element whose start was the last event taken, through
  // its end. False when the document stopped first.
  bool SkipElement();
  // Reads the node that starts with event (taken by Next) as a whole tree: for an
  // element, its attributes and every descendant, through its end. False when the
  // document stopped before the element ended (the partial tree is dropped).
  bool BuildNode(Event&& event, std::unique_ptr<CXmlNode>* node);
  // Reads the rest of the document, building nothing: parse errors that lie
  // beyond what the walk needed are found this way.
  void Drain();
  // Takes back a record that BuildNode built, once its reader is done with it.
  void Recycle(std::unique_ptr<CXmlNode> node) { m_pool.Give(std::move(node)); }

  Failure failure() const { return m_failure; }
  const std::string& failureMessage() const { return m_failureMessage; }

  class Handler;

 private:
  // Starts the parse of the file (m_parser's path) or of m_text; what OpenFile
  // and OpenText share.
  bool Begin(bool fromFile);
  void Pull();    // takes the parser's next step; sets m_done when it stopped
  void Replay();  // replays the recorded callbacks of one step into the handler
  void ReplayStep();  // what Replay does, letting the handlers' exceptions through
  void EndStep(char16_t result, const char16_t* message);
  void Stop();    // ends the parse thread and resets the parser

  std::unique_ptr<Handler> m_handler;
  struct Parser;
  std::unique_ptr<Parser> m_parser;
  std::string m_text;  // for OpenText: kept alive for the input source
  // Events queued by the handler and not yet taken: m_slots[m_head, m_tail). The
  // slots are reused from one parse step to the next, with their strings' storage.
  struct EventQueue {
    std::vector<Event> m_slots;
    size_t m_head = 0;
    size_t m_tail = 0;
    bool Empty() const { return m_head == m_tail; }
    void Clear() { m_head = m_tail = 0; }
    Event& Push(Event::Type type);
    // Swaps the first waiting event into *event (which hands its storage back).
    void Take(Event* event);
  };
  EventQueue m_events;
  CXmlNodePool m_pool;
  // The open elements of the record BuildNode is building.
  std::vector<CXmlNode*> m_open;
  bool m_done = true;
  Failure m_failure = Failure::kNone;
  std::string m_failureMessage;
};

// The child nodes of one element of the stream, as a CXmlSection: built and handed
// out one at a time.
class CXmlReaderSection : public CXmlSection {
 public:
  // element: the section element's start event (its children are not read yet).
  CXmlReaderSection(CXmlPullReader& reader, CXmlPullReader::Event&& element);
  const CXmlNode& Element() const override { return m_element; }
  bool Next(std::unique_ptr<CXmlNode>* child) override;
  // Skips what a parser left of the section, through its end.
  void Finish();

 private:
  CXmlPullReader& m_reader;
  CXmlNode m_element;
  CXmlPullReader::Event m_event;  // reused for every child
  bool m_ended = false;
};

// UTF-16 text of the XML library as UTF-8.
std::string Utf8FromXml(const char16_t* text);
