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

#include "listings/xml_text.h"

XERCES_CPP_NAMESPACE_BEGIN
class Attributes;
class ErrorHandler;
XERCES_CPP_NAMESPACE_END

// A name as the document writes it (an element's or an attribute's, prefix
// included). Valid only during the call it is handed to.
class CXmlName {
 public:
  explicit CXmlName(const char16_t* name) : m_name(name ? name : u"") {}
  // The name is exactly ascii (letter case counts).
  bool Is(std::string_view ascii) const { return XmlEquals(m_name, ascii); }
  std::string Utf8() const;

 private:
  std::u16string_view m_name;
};

// The row of rows (a table with an m_name) whose name is name, or -1. The
// search starts at *next and goes round; *next becomes the row after the one
// found. The service writes the attributes of an element, and the children of a
// record, in the same order every time: with the rows in that order, each name
// is found at the first try.
template <class Row, size_t N>
int FindRow(const CXmlName& name, const Row (&rows)[N], size_t* next) {
  for (size_t tried = 0, i = *next; tried < N; ++tried, ++i) {
    if (i >= N) i = 0;
    if (name.Is(rows[i].m_name)) {
      *next = i + 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// An element as it starts: its qualified name as written and its attributes.
// Valid only during the call it is handed to.
class CXmlElement {
 public:
  CXmlElement(const char16_t* name, const XERCES_CPP_NAMESPACE_QUALIFIER Attributes& attributes)
      : m_name(name), m_attributes(attributes) {}
  const CXmlName& name() const { return m_name; }
  bool Is(std::string_view name) const { return m_name.Is(name); }
  std::string Name() const { return m_name.Utf8(); }
  size_t AttributeCount() const;
  // A reader that looks one attribute's name up among several takes the name
  // once and compares it as often as it needs.
  CXmlName AttributeName(size_t i) const;
  bool AttributeIs(size_t i, std::string_view name) const { return AttributeName(i).Is(name); }
  // The value of attribute i into *value (UTF-8).
  void AttributeValue(size_t i, std::string* value) const;
  // The value of the attribute of that name into *value; false (and *value
  // unchanged) when there is none.
  bool Attribute(std::string_view name, std::string* value) const;

 private:
  CXmlName m_name;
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
