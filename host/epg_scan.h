#pragma once
// A quick reader for EPG documents of the plain form the listings writer
// produces: an XML declaration of version 1.0, one root element, elements with
// attributes, text, character references and the five predefined entities, and
// no document type, comment, processing instruction or CDATA section. It reads
// the UTF-16 document in place and hands its elements and text to a handler as
// a SAX2 reader with namespaces off would: attribute values normalized as CDATA
// (tab, line feed and carriage return each a blank, a CR LF pair one blank),
// line ends in text as line feeds.
//
// Whatever falls outside that form, or is not well-formed, makes it stop and
// decline: the document is then for the full XML parser, which says what is
// wrong with it. A document it reads to its end, the full parser reads without
// an error and with the same elements, attributes and text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The attributes of one start tag, in the order of the document; valid for the
// duration of the StartElement call that gets them.
class CScanAttributes {
 public:
  size_t size() const { return m_items.size(); }
  std::u16string_view Name(size_t i) const { return m_items[i].name; }
  std::u16string_view Value(size_t i) const { return m_items[i].value; }
  // The value of the attribute called name; false when there is none.
  bool Find(std::u16string_view name, std::u16string_view* value) const {
    for (const CItem& item : m_items) {
      if (item.name == name) {
        *value = item.value;
        return true;
      }
    }
    return false;
  }

 private:
  friend class CDocumentScanner;
  struct CItem {
    std::u16string_view name, value;
  };
  std::vector<CItem> m_items;
};

// What the scanner reports. Text may come in several pieces.
class CScanHandler {
 public:
  virtual void StartElement(std::u16string_view name, const CScanAttributes& attrs) = 0;
  virtual void EndElement() = 0;
  virtual void Characters(std::u16string_view text) = 0;

 protected:
  ~CScanHandler() = default;
};

// Reads document into handler. True when the whole document was read; false
// when the scanner declined it, after handing over any part of it.
bool ScanEpgDocument(std::u16string_view document, CScanHandler* handler);
