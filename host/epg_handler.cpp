// The SAX handler of an import (see epg_handler.h): libxml2's SAX2 events turned
// into the store's provider, channels and shows.

#include "host/epg_handler.h"

#include <algorithm>
#include <cstring>

namespace {

// A null name or value is read as empty.
std::string_view Text(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

// The value of attribute i of a start tag (libxml2 gives five pointers each:
// local name, prefix, namespace, value start, value end). libxml2 hands over each
// '&' of a value (from "&amp;" or "&#38;") as "&#38;", and no other '&': values
// with one are decoded into the handler's room for them.
std::string_view ValueAt(const xmlChar** attributes, int i, CDecodedValues* decoded) {
  // a points at the five pointers of attribute i; the value runs from a[3] up to a[4] and has no
  // terminating NUL.
  const xmlChar* const* a = attributes + 5 * i;
  std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
  size_t amp = value.find('&');
  // Without any '&' the value is returned as it stands, still pointing into the parser's text.
  if (amp == std::string_view::npos) return value;
  // The decoded text lives in the handler's room, so the returned view points there rather than at
  // the parser's text.
  std::string& text = decoded->Next();
  for (; amp != std::string_view::npos; amp = value.find('&')) {
    text.append(value.substr(0, amp));
    text.push_back('&');
    // Each "&#38;" is skipped as five characters, any other '&' as one; "A&#38;B" becomes "A&B".
    // The min keeps a trailing '&' from running past the end.
    value.remove_prefix(std::min(value.size(), amp + (value.substr(amp, 5) == "&#38;" ? 5 : 1)));
  }
  text.append(value);
  return text;
}

// Finds an attribute without a prefix by its name.
bool FindAttribute(int count, const xmlChar** attributes, std::string_view name,
                   std::string_view* value, CDecodedValues* decoded) {
  for (int i = 0; i < count; ++i) {
    // An attribute with a prefix never matches, so x:ID is not an ID.
    if (Text(attributes[5 * i]) != name || attributes[5 * i + 1] != nullptr) continue;
    *value = ValueAt(attributes, i, decoded);
    return true;
  }
  return false;
}

bool IsTrue(std::string_view v) {
  // Only the four letters of "true", in any mix of cases: "True" and "TRUE" pass, "1" and "yes" do
  // not.
  if (v.size() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    char c = v[i] >= 'A' && v[i] <= 'Z' ? static_cast<char>(v[i] + 32) : v[i];
    if (c != "true"[i]) return false;
  }
  return true;
}

CEpgHandler* HandlerOf(void* ctx) {
  // The handler is found through the parser context's _private pointer, which must be set before
  // parsing begins.
  return static_cast<CEpgHandler*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Runs a callback's work; nothing thrown may cross the parser, which is C: a
// failure to allocate ends the import.
template <class F>
void Guarded(void* ctx, F work) {
  try {
    // Any exception is taken to be a failure to allocate and is turned into the out-of-memory
    // report, which also stops the parser.
    work();
  } catch (...) {
    HandlerOf(ctx)->OutOfMemory(static_cast<xmlParserCtxtPtr>(ctx));
  }
}

}  // namespace

const xmlSAXHandler* CEpgHandler::Callbacks() {
  static const xmlSAXHandler kCallbacks = [] {
    xmlSAXHandler sax;
    // Every callback not set below stays null, so libxml2 skips those events.
    memset(&sax, 0, sizeof sax);
    // The SAX2 magic value makes libxml2 call startElementNs and endElementNs with namespaced
    // names and the five-pointer attributes.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStartElement;
    sax.endElementNs = OnEndElement;
    sax.characters = OnCharacters;
    // Whitespace and CDATA sections reach the same text handler as ordinary characters.
    sax.ignorableWhitespace = OnCharacters;
    sax.cdataBlock = OnCharacters;
    sax.internalSubset = OnDoctype;
    sax.serror = OnError;
    return sax;
  }();
  return &kCallbacks;
}

void CEpgHandler::OnStartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                                 const xmlChar*, int namespaceCount, const xmlChar** namespaces,
                                 int attributeCount, int, const xmlChar** attributes) {
  Guarded(ctx, [&] {
    CEpgHandler* self = HandlerOf(ctx);
    // After the first failure later elements are ignored; the parser is being stopped.
    if (!self->m_error.empty()) return;
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // The element and field names must be interned in this parser's dictionary before any pointer
    // comparison in Start.
    if (!self->LearnNames(ctxt)) return self->OutOfMemory(ctxt);
    // A prefixed element is passed with a null local name, so it matches none of the interned
    // names, and its full prefix:name appears in any message.
    if (prefix != nullptr) {
      // Names with a prefix are none of the document's own.
      std::string name = std::string(Text(prefix)) + ":" + std::string(Text(localname));
      self->Start(ctxt, nullptr, name, namespaceCount, namespaces, attributeCount, attributes);
    } else {
      self->Start(ctxt, localname, Text(localname), namespaceCount, namespaces, attributeCount,
                  attributes);
    }
  });
}

void CEpgHandler::OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&] {
    CEpgHandler* self = HandlerOf(ctx);
    // End is skipped after a failure, so depth and state stay as they were at the failure.
    if (self->m_error.empty()) self->End();
  });
}

void CEpgHandler::OnCharacters(void* ctx, const xmlChar* text, int length) {
  Guarded(ctx, [&] {
    CEpgHandler* self = HandlerOf(ctx);
    // Only text directly inside a Show counts as its description; text in an element nested within
    // it is at depth 4 and left out.
    if (self->m_inShow && self->m_depth == 3) {
      self->m_description.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    }
  });
}

void CEpgHandler::OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&] {
    CEpgHandler* self = HandlerOf(ctx);
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    // The context is kept so that Fail can stop the parser.
    self->m_ctxt = ctxt;
    // Any document type declaration refuses the document, with the position the parser had
    // reached.
    self->Fail(self->Where(ctxt->input->line, ctxt->input->col) +
               "document type declarations are not accepted");
  });
}

void CEpgHandler::OnError(void* ctx, xmlErrorPtr error) {
  Guarded(ctx, [&] {
    // Warnings, and the namespace module's complaints about prefixes (names with
    // a prefix are plain names here), do not end the import.
    if (error == nullptr || error->level < XML_ERR_ERROR || error->domain == XML_FROM_NAMESPACE) {
      return;
    }
    CEpgHandler* self = HandlerOf(ctx);
    self->m_ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    std::string message = error->message != nullptr ? error->message : "not well-formed";
    // libxml2 messages end in a newline; it and any trailing spaces are dropped.
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    // Inner line breaks become spaces so the reason stays a single line.
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // The error's int2 holds its column.
    self->Fail(self->Where(error->line, error->int2) + message);
  });
}

void CEpgHandler::OutOfMemory(xmlParserCtxtPtr ctxt) {
  m_ctxt = ctxt;
  // An earlier failure keeps its message; this only stops the parser.
  if (m_error.empty()) m_error = "out of memory";
  xmlStopParser(ctxt);
}

void CEpgHandler::Fail(const std::string& text) {
  // Only the first failure is reported; the parser is stopped once its context is known.
  if (m_error.empty()) m_error = text;
  if (m_ctxt != nullptr) xmlStopParser(m_ctxt);
}

std::string CEpgHandler::Where(int line, int column) const {
  return "document line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

CEpgHandler::CChannelSeen& CEpgHandler::Seen(uint32_t channel) {
  // The list grows to cover any channel index; entries added start unlisted, with no first show.
  if (channel >= m_seen.size()) m_seen.resize(channel + 1);
  return m_seen[channel];
}

bool CEpgHandler::LearnNames(xmlParserCtxtPtr ctxt) {
  // Names are learned once per dictionary; a new parser with a new dictionary learns them again.
  if (m_names.dict == ctxt->dict) return true;
  static const char* const kElements[kElementCount] = {"corvanaEPG", "Provider", "Channel",
                                                       "Show"};
  auto learn = [&](const char* text) { return xmlDictLookup(ctxt->dict, BAD_CAST text, -1); };
  bool ok = true;
  // xmlDictLookup returns the dictionary's single copy of a name, so later matches can compare
  // pointers instead of text.
  for (int e = 0; e < kElementCount; ++e) ok &= (m_names.element[e] = learn(kElements[e])) != nullptr;
  for (int f = 0; f < kShowFieldCount; ++f) {
    ok &= (m_names.show[f] = learn(kShowFieldNames[f])) != nullptr;
  }
  for (int f = 0; f < kChannelFieldCount; ++f) {
    ok &= (m_names.channel[f] = learn(kChannelFieldNames[f])) != nullptr;
  }
  // A failed lookup leaves the dictionary unrecorded, so the next element tries again; the caller
  // meanwhile reports out of memory.
  if (ok) m_names.dict = ctxt->dict;
  return ok;
}

// The field whose name is at name, or -1. Documents give the attributes in one
// order: the search starts after the field found last (*next).
template <int N>
int CEpgHandler::FieldOf(const xmlChar* const (&names)[N], const xmlChar* name, int* next) {
  // The search goes round once from *next: with N = 3 and *next = 2 it tries fields 2, 0, 1. *next
  // may end up equal to N, which wraps at the next call.
  for (int k = 0, f = *next; k < N; ++k, ++f) {
    if (f == N) f = 0;
    // A pointer match needs the attribute name to come from the same dictionary as the learned
    // names.
    if (names[f] == name) {
      *next = f + 1;
      return f;
    }
  }
  return -1;
}

void CEpgHandler::Start(xmlParserCtxtPtr ctxt, const xmlChar* localname, std::string_view name,
                        int namespaceCount, const xmlChar** namespaces, int attributeCount,
                        const xmlChar** attributes) {
  m_ctxt = ctxt;
  // The parser stands on the tag's '>' or "/>": the element is placed just past it.
  const xmlParserInputPtr input = ctxt->input;
  m_line = input->line;
  // input->col is the column of '>' or of the '/' in "/>": a "/>" at column 10 gives 12, a '>' at
  // column 10 gives 11.
  m_column = input->col + (input->cur[0] == '/' ? 2 : 1);
  // The decoded values of the previous element are given up here; views into them must not be kept
  // past this point.
  m_decoded.Reset();
  // Every element counts towards the depth, known or not, and End lowers it again.
  ++m_depth;
  const xmlChar* const* element = m_names.element;
  if (m_depth == 1) {
    // The root must be an unprefixed corvanaEPG.
    if (localname != element[kRoot]) {
      Fail(Where() + "the root element is <" + std::string(name) + ">, not <corvanaEPG>");
      return;
    }
    for (int i = 0; i < namespaceCount; ++i) {
      // namespaces holds prefix and URI pairs; a null prefix is the default namespace, which is
      // kept for the provider.
      if (namespaces[2 * i] == nullptr) m_namespace = Text(namespaces[2 * i + 1]);
    }
    std::string_view value;
    // Version and CaptureTime are taken only from the root, since the provider is stored with them
    // when it starts.
    if (FindAttribute(attributeCount, attributes, "Version", &value, &m_decoded)) m_version = value;
    if (FindAttribute(attributeCount, attributes, "CaptureTime", &value, &m_decoded)) m_captureTime = value;
  } else if (m_depth == 2 && localname == element[kProvider]) {
    StartProvider(attributeCount, attributes);
  } else if (m_depth == 3 && m_inProvider && localname == element[kChannel]) {
    AddChannel(attributeCount, attributes);
  } else if (m_depth == 3 && m_inProvider && localname == element[kShow]) {
    m_inShow = true;
    StartShow(attributeCount, attributes);
  } else if (localname == element[kChannel] || localname == element[kShow]) {
    Fail(Where() + "<" + std::string(name) + "> not directly inside the Provider");
  }
}

void CEpgHandler::End() {
  // A nested element inside a Show ends at depth 4, so only the Show's own end adds it.
  if (m_depth == 3 && m_inShow) {
    AddShow();
    m_inShow = false;
  } else if (m_depth == 2) {
    m_inProvider = false;
  }
  --m_depth;
}

void CEpgHandler::StartProvider(int count, const xmlChar** attributes) {
  // m_sawProvider is set even when the ID check then fails.
  if (m_sawProvider) return Fail(Where() + "a second Provider");
  m_sawProvider = true;
  m_inProvider = true;
  std::string_view id;
  // An empty ID is refused like a missing one.
  if (!FindAttribute(count, attributes, "ID", &id, &m_decoded) || id.empty()) {
    return Fail(Where() + "Provider without an ID");
  }
  CStoreText name, type;
  // present tells an absent Name or ProviderType from an empty one.
  name.present = FindAttribute(count, attributes, "Name", &name.text, &m_decoded);
  type.present = FindAttribute(count, attributes, "ProviderType", &type.text, &m_decoded);
  std::string err;
  if (!m_store->StoreProvider(id, name, type, m_namespace, m_version, m_captureTime, &err)) {
    Fail(err);
  }
}

void CEpgHandler::AddChannel(int count, const xmlChar** attributes) {
  CStoreText fields[kChannelFieldCount];
  int next = 0;
  for (int i = 0; i < count; ++i) {
    // Prefixed attributes are skipped, as in FindAttribute.
    if (attributes[5 * i + 1] != nullptr) continue;
    // next carries from attribute to attribute, so attributes in the expected order are each found
    // on the first try.
    const int field = FieldOf(m_names.channel, attributes[5 * i], &next);
    if (field >= 0) fields[field] = {ValueAt(attributes, i, &m_decoded), true};
  }
  if (!fields[kId].present || fields[kId].text.empty()) {
    return Fail(Where() + "Channel without an ID");
  }
  std::string err;
  if (!m_store->StoreChannel(fields, &err)) return Fail(err);
  // ChannelIndex maps the ID text to the index shows also use, so a show may come before its
  // channel; Finish checks that every one was listed.
  Seen(m_store->ChannelIndex(fields[kId].text)).listed = true;
}

// A Show element starts: the attributes that every show needs are kept for
// AddShow, which checks them once the element ends; the texts go to the store.
void CEpgHandler::StartShow(int count, const xmlChar** attributes) {
  // Everything from the previous show is cleared before this one's attributes are read.
  m_show = CPendingShow{};
  m_show.line = m_line;
  m_show.column = m_column;
  m_description.clear();
  // BeginShow comes before any ShowText so the texts belong to this show.
  m_store->BeginShow();
  int next = 0;
  for (int i = 0; i < count; ++i) {
    if (attributes[5 * i + 1] != nullptr) continue;
    const int field = FieldOf(m_names.show, attributes[5 * i], &next);
    if (field < 0) continue;
    const std::string_view value = ValueAt(attributes, i, &m_decoded);
    if (field == kStartTime) {
      // A time not of the guide form leaves startOk or endOk false; the problem is reported when
      // the Show ends, at the position of its start tag.
      m_show.startOk = ParseGuideTime(value, &m_show.start);
    } else if (field == kEndTime) {
      m_show.endOk = ParseGuideTime(value, &m_show.end);
    } else if (field == kChannelId) {
      m_show.channelOk = !value.empty();
      // An empty ChannelID is treated as none.
      if (m_show.channelOk) m_show.channel = m_store->ChannelIndex(value);
    } else if (CEpgStore::IsFlag(field)) {
      // A flag is set only by a true value; any other value leaves its bit clear.
      if (IsTrue(value)) m_show.flags |= CEpgStore::FlagBit(field);
    } else {
      m_store->ShowText(field, value);
    }
  }
}

void CEpgHandler::AddShow() {
  // The checks run in this order and the first that applies is reported; a show that ends as it
  // starts is accepted.
  const char* problem = !m_show.startOk ? "Show without a StartTime of the form YYYY-MM-DDTHH:MM:SS"
                        : !m_show.endOk   ? "Show without an EndTime of the form YYYY-MM-DDTHH:MM:SS"
                        : m_show.end < m_show.start ? "Show ends before it starts"
                        : !m_show.channelOk         ? "Show without a ChannelID"
                                                    : nullptr;
  if (problem != nullptr) return Fail(Where(m_show.line, m_show.column) + problem);

  CChannelSeen& channel = Seen(m_show.channel);
  if (!channel.listed && channel.firstShowLine == 0) {
    channel.firstShowLine = m_show.line;
    channel.firstShowColumn = m_show.column;
  }
  // The description is handed over only once the Show has ended and all its text is known.
  if (!m_description.empty()) m_store->ShowText(CEpgStore::kDescription, m_description);
  std::string err;
  if (!m_store->AddShow(m_show.start, m_show.end, m_show.channel, m_show.flags, &err)) Fail(err);
}

bool CEpgHandler::Finish(std::string* err) {
  if (!m_error.empty()) {
    // The shows read before the problem are stored while the document is read
    // on: a failure to store one came first.
    if (m_store->Flush(err)) *err = m_error;
    return false;
  }
  if (!m_sawProvider) {
    *err = "document has no Provider";
    return false;
  }
  // Every channel index the store holds is checked, including those only a show's ChannelID
  // created; the first unlisted one is reported at its first show's position.
  for (uint32_t c = 0; c < m_store->channelCount(); ++c) {
    const CChannelSeen& seen = Seen(c);
    if (!seen.listed) {
      *err = Where(seen.firstShowLine, seen.firstShowColumn) + "Show on channel \"" +
             m_store->ChannelId(c) + "\", which the document does not list";
      return false;
    }
  }
  return m_store->Finish(err);
}
