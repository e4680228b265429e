#pragma once
// The listings document read as a stream, in one thread: Xerces' SAX2 reader
// calls back into the stream, which calls a CXmlWalker for each node as the
// DOM would show it: adjacent character data merged into one text node, CDATA
// sections, comments and processing instructions as nodes of their own. Nothing
// of the document is held beyond the text node being read, so memory does not
// grow with the reply. The reader refuses what a reply sent over the network
// must not do (external DTDs and entities, unbounded entity expansion, texts of
// megabytes) with a fatal error, where the document stands, and the parse ends
// there.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
class ErrorHandler;
XERCES_CPP_NAMESPACE_END

// An element as it starts: its qualified name as written and its attributes.
// Valid only during the call it is handed to.
class CXmlElement {
 public:
  CXmlElement(const char16_t* name, const XERCES_CPP_NAMESPACE_QUALIFIER Attributes& attributes)
      : m_name(name), m_attributes(attributes) {}
  // The name is exactly name (letter case counts).
  bool Is(std::string_view name) const;
  std::string Name() const;  // UTF-8
  size_t AttributeCount() const;
  bool AttributeIs(size_t i, std::string_view name) const;
  std::string AttributeName(size_t i) const;
  // The value of attribute i into *value (UTF-8).
  void AttributeValue(size_t i, std::string* value) const;
  // The value of the attribute of that name into *value; false (and *value
  // unchanged) when there is none.
  bool Attribute(std::string_view name, std::string* value) const;

 private:
  const char16_t* m_name;
  const XERCES_CPP_NAMESPACE_QUALIFIER Attributes& m_attributes;
};

// A node that is not an element, with its DOM node value (UTF-8): the text, the
// CDATA section's or comment's content, the processing instruction's data (and
// its target).
struct CXmlLeaf {
  enum class Kind { kText, kCData, kComment, kProcessingInstruction };
  Kind m_kind;
  std::string_view m_value;
  std::string_view m_target;  // a processing instruction's, else empty
};

// What the stream tells of the document, in document order. depth: the
// document element is at depth 1, its children at 2, … ; comments and
// processing instructions outside it come at depth 1 without an element.
class CXmlWalker {
 public:
  virtual ~CXmlWalker() = default;
  virtual void Start(int depth, const CXmlElement& element) = 0;
  virtual void Leaf(int depth, const CXmlLeaf& leaf) = 0;
  virtual void End(int depth) = 0;
  // Asked as a text node or CDATA section at depth begins: false when its value
  // will not be read, and the Leaf then comes with an empty value (the text is
  // counted against the limit all the same, but not converted).
  virtual bool WantsValue(int /*depth*/) { return true; }
};

class CXmlStream {
 public:
  // How the parse stopped when the library threw instead of reporting through
  // the error handler.
  enum class Failure { kNone, kXmlException, kSaxParseException, kOther };

  // errorHandler (not owned) receives the parser's warnings, errors and fatal
  // errors as they occur. The XML library must be initialised for the stream's
  // lifetime.
  explicit CXmlStream(XERCES_CPP_NAMESPACE_QUALIFIER ErrorHandler* errorHandler);
  ~CXmlStream();
  CXmlStream(const CXmlStream&) = delete;
  CXmlStream& operator=(const CXmlStream&) = delete;

  // Reads the whole file at path, or the text (systemId names it in error
  // reports), into walker, to its end or the first fatal error. A document that
  // cannot be opened is reported to the error handler as a fatal error without a
  // position. Each read starts afresh: a failure of the one before is forgotten.
  void ReadFile(const std::string& path, CXmlWalker& walker);
  void ReadText(std::string_view text, const std::string& systemId, CXmlWalker& walker);
  // Called now and then while ReadFile reads, with the part of the file read so
  // far (0 to 1): for a progress line.
  void SetProgress(std::function<void(double done)> progress) { m_progress = std::move(progress); }

  Failure failure() const { return m_failure; }
  const std::string& failureMessage() const { return m_failureMessage; }

  class Handler;

 private:
  // What ReadFile and ReadText share: the steps of the parse.
  void Read(const std::string* path, std::string_view text, const std::string& systemId,
            CXmlWalker& walker);

  struct Parser;
  std::unique_ptr<Parser> m_parser;
  Failure m_failure = Failure::kNone;
  std::string m_failureMessage;
  std::function<void(double done)> m_progress;
};
