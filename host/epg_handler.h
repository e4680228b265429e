#pragma once
// The SAX handler of an import: takes the events of the XML parser for an EPG
// document, checks the document's shape and hands its provider, channels and
// shows to the store.

#include <libxml/parser.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/epg_store.h"

// Room for the decoded attribute values of one start tag; the texts keep their
// storage from one tag to the next.
class CDecodedValues {
 public:
  // An empty text that stays where it is until Reset.
  std::string& Next() {
    if (m_used == m_texts.size()) m_texts.emplace_back();
    std::string& text = m_texts[m_used++];
    text.clear();
    return text;
  }
  void Reset() { m_used = 0; }

 private:
  std::deque<std::string> m_texts;
  size_t m_used = 0;
};

// The document must have the root corvanaEPG with exactly one Provider that has
// an ID, every Channel (directly inside the Provider) an ID, every Show (directly
// inside the Provider) a StartTime and an EndTime of the form
// YYYY-MM-DDTHH:MM:SS (end not before start) and a ChannelID of a Channel of the
// document. Document type declarations are refused. The first problem ends the
// parse; its text starts "document line L, column C: " where the document shows
// where it is.
class CEpgHandler {
 public:
  explicit CEpgHandler(CEpgStore* store) : m_store(store) {}
  CEpgHandler(const CEpgHandler&) = delete;
  CEpgHandler& operator=(const CEpgHandler&) = delete;

  // The callbacks for the parser; each takes the parser context whose _private
  // is this handler.
  static const xmlSAXHandler* Callbacks();

  // After the parse: the checks that need the whole document, then the store's
  // end of the import. Returns false with *err set on any problem.
  bool Finish(std::string* err);

  // Ends the parse when a callback could not allocate memory.
  void OutOfMemory(xmlParserCtxtPtr ctxt);

 private:
  // The names the handler looks for as the parser's dictionary holds them: the
  // parser hands over every name from it, so a name is known by its address.
  enum Element { kRoot, kProvider, kChannel, kShow, kElementCount };
  struct CNames {
    xmlDictPtr dict = nullptr;
    const xmlChar* element[kElementCount] = {};
    const xmlChar* show[kShowFieldCount] = {};
    const xmlChar* channel[kChannelFieldCount] = {};
  };
  template <int N>
  static int FieldOf(const xmlChar* const (&names)[N], const xmlChar* name, int* next);

  struct CChannelSeen {
    bool listed = false;
    int firstShowLine = 0, firstShowColumn = 0;
  };

  static void OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaulted, const xmlChar** attributes);
  static void OnEndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar* uri);
  static void OnCharacters(void* ctx, const xmlChar* text, int length);
  static void OnDoctype(void* ctx, const xmlChar* name, const xmlChar* publicId,
                        const xmlChar* systemId);
  static void OnError(void* ctx, xmlErrorPtr error);

  bool LearnNames(xmlParserCtxtPtr ctxt);
  void Start(xmlParserCtxtPtr ctxt, const xmlChar* localname, std::string_view name,
             int namespaceCount,
             const xmlChar** namespaces, int attributeCount, const xmlChar** attributes);
  void End();
  void StartProvider(int attributeCount, const xmlChar** attributes);
  void AddChannel(int attributeCount, const xmlChar** attributes);
  void StartShow(int attributeCount, const xmlChar** attributes);
  void AddShow();
  void Fail(const std::string& text);
  CChannelSeen& Seen(uint32_t channel);
  std::string Where(int line, int column) const;
  std::string Where() const { return Where(m_line, m_column); }

  CEpgStore* m_store;
  xmlParserCtxtPtr m_ctxt = nullptr;
  CNames m_names;
  std::string m_error;
  // Where the element being started ends (as a line and a column just past it).
  int m_line = 0, m_column = 0;

  int m_depth = 0;
  bool m_sawProvider = false;
  bool m_inProvider = false;
  bool m_inShow = false;
  std::string m_namespace, m_version, m_captureTime;
  std::vector<CChannelSeen> m_seen;  // by the store's channel number

  // The show being read: its attributes that every show needs, and whether they
  // were there and sound; its texts are with the store already.
  struct CPendingShow {
    int64_t start = 0, end = 0;
    uint32_t channel = 0;
    uint8_t flags = 0;
    bool startOk = false, endOk = false, channelOk = false;
    int line = 0, column = 0;
  } m_show;
  std::string m_description;
  CDecodedValues m_decoded;
};
