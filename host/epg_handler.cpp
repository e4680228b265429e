// The SAX handler of an import (see epg_handler.h): libxml2's SAX2 events turned
// into the store's provider, channels and shows.

#include "host/epg_handler.h"

#include <algorithm>
#include <cstring>

namespace {

std::string_view Text(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

// Attribute i of a start tag (libxml2 gives five pointers each: local name,
// prefix, namespace, value start, value end). Only attributes without a prefix
// are the document's fields.
struct CAttribute {
  std::string_view name;
  std::string_view value;
  bool plain;
};

// libxml2 hands over each '&' of a value (from "&amp;" or "&#38;") as "&#38;",
// and no other '&': values with one are decoded into the handler's room for them.
CAttribute AttributeAt(const xmlChar** attributes, int i, std::deque<std::string>* decoded) {
  const xmlChar* const* a = attributes + 5 * i;
  CAttribute attribute{
      Text(a[0]),
      std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3])),
      a[1] == nullptr};
  std::string_view value = attribute.value;
  size_t amp = value.find('&');
  if (amp == std::string_view::npos) return attribute;
  std::string& text = decoded->emplace_back();
  for (; amp != std::string_view::npos; amp = value.find('&')) {
    text.append(value.substr(0, amp));
    text.push_back('&');
    value.remove_prefix(std::min(value.size(), amp + (value.substr(amp, 5) == "&#38;" ? 5 : 1)));
  }
  text.append(value);
  attribute.value = text;
  return attribute;
}

bool FindAttribute(int count, const xmlChar** attributes, std::string_view name,
                   std::string_view* value, std::deque<std::string>* decoded) {
  for (int i = 0; i < count; ++i) {
    if (Text(attributes[5 * i]) != name || attributes[5 * i + 1] != nullptr) continue;
    *value = AttributeAt(attributes, i, decoded).value;
    return true;
  }
  return false;
}

bool IsTrue(std::string_view v) {
  if (v.size() != 4) return false;
  for (int i = 0; i < 4; ++i) {
    char c = v[i] >= 'A' && v[i] <= 'Z' ? static_cast<char>(v[i] + 32) : v[i];
    if (c != "true"[i]) return false;
  }
  return true;
}

CEpgHandler* HandlerOf(void* ctx) {
  return static_cast<CEpgHandler*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Runs a callback's work; nothing thrown may cross the parser, which is C: a
// failure to allocate ends the import.
template <class F>
void Guarded(void* ctx, F work) {
  try {
    work();
  } catch (...) {
    HandlerOf(ctx)->OutOfMemory(static_cast<xmlParserCtxtPtr>(ctx));
  }
}

}  // namespace

const xmlSAXHandler* CEpgHandler::Callbacks() {
  static const xmlSAXHandler kCallbacks = [] {
    xmlSAXHandler sax;
    memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStartElement;
    sax.endElementNs = OnEndElement;
    sax.characters = OnCharacters;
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
    if (!self->m_error.empty()) return;
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    if (prefix != nullptr) {
      // Names with a prefix are none of the document's own.
      std::string name = std::string(Text(prefix)) + ":" + std::string(Text(localname));
      self->Start(ctxt, name, namespaceCount, namespaces, attributeCount, attributes);
    } else {
      self->Start(ctxt, Text(localname), namespaceCount, namespaces, attributeCount, attributes);
    }
  });
}

void CEpgHandler::OnEndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&] {
    CEpgHandler* self = HandlerOf(ctx);
    if (self->m_error.empty()) self->End();
  });
}

void CEpgHandler::OnCharacters(void* ctx, const xmlChar* text, int length) {
  Guarded(ctx, [&] {
    CEpgHandler* self = HandlerOf(ctx);
    if (self->m_inShow && self->m_depth == 3) {
      self->m_description.append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    }
  });
}

void CEpgHandler::OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  Guarded(ctx, [&] {
    CEpgHandler* self = HandlerOf(ctx);
    xmlParserCtxtPtr ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    self->m_ctxt = ctxt;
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
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    for (char& c : message) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    self->Fail(self->Where(error->line, error->int2) + message);
  });
}

void CEpgHandler::OutOfMemory(xmlParserCtxtPtr ctxt) {
  m_ctxt = ctxt;
  if (m_error.empty()) m_error = "out of memory";
  xmlStopParser(ctxt);
}

void CEpgHandler::Fail(const std::string& text) {
  if (m_error.empty()) m_error = text;
  if (m_ctxt != nullptr) xmlStopParser(m_ctxt);
}

std::string CEpgHandler::Where(int line, int column) const {
  return "document line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

CEpgHandler::CChannelSeen& CEpgHandler::Seen(uint32_t channel) {
  if (channel >= m_seen.size()) m_seen.resize(channel + 1);
  return m_seen[channel];
}

void CEpgHandler::Start(xmlParserCtxtPtr ctxt, std::string_view name, int namespaceCount,
                        const xmlChar** namespaces, int attributeCount,
                        const xmlChar** attributes) {
  m_ctxt = ctxt;
  // The parser stands on the tag's '>' or "/>": the element is placed just past it.
  const xmlParserInputPtr input = ctxt->input;
  m_line = input->line;
  m_column = input->col + (input->cur[0] == '/' ? 2 : 1);
  m_decoded.clear();
  ++m_depth;
  if (m_depth == 1) {
    if (name != "corvanaEPG") {
      Fail(Where() + "the root element is <" + std::string(name) + ">, not <corvanaEPG>");
      return;
    }
    for (int i = 0; i < namespaceCount; ++i) {
      if (namespaces[2 * i] == nullptr) m_namespace = Text(namespaces[2 * i + 1]);
    }
    std::string_view value;
    if (FindAttribute(attributeCount, attributes, "Version", &value, &m_decoded)) m_version = value;
    if (FindAttribute(attributeCount, attributes, "CaptureTime", &value, &m_decoded)) m_captureTime = value;
  } else if (m_depth == 2 && name == "Provider") {
    StartProvider(attributeCount, attributes);
  } else if (m_depth == 3 && m_inProvider && name == "Channel") {
    AddChannel(attributeCount, attributes);
  } else if (m_depth == 3 && m_inProvider && name == "Show") {
    m_inShow = true;
    StartShow(attributeCount, attributes);
  } else if (name == "Channel" || name == "Show") {
    Fail(Where() + "<" + std::string(name) + "> not directly inside the Provider");
  }
}

void CEpgHandler::End() {
  if (m_depth == 3 && m_inShow) {
    AddShow();
    m_inShow = false;
  } else if (m_depth == 2) {
    m_inProvider = false;
  }
  --m_depth;
}

void CEpgHandler::StartProvider(int count, const xmlChar** attributes) {
  if (m_sawProvider) return Fail(Where() + "a second Provider");
  m_sawProvider = true;
  m_inProvider = true;
  std::string_view id;
  if (!FindAttribute(count, attributes, "ID", &id, &m_decoded) || id.empty()) {
    return Fail(Where() + "Provider without an ID");
  }
  CStoreText name, type;
  name.present = FindAttribute(count, attributes, "Name", &name.text, &m_decoded);
  type.present = FindAttribute(count, attributes, "ProviderType", &type.text, &m_decoded);
  std::string err;
  if (!m_store->StoreProvider(id, name, type, m_namespace, m_version, m_captureTime, &err)) {
    Fail(err);
  }
}

void CEpgHandler::AddChannel(int count, const xmlChar** attributes) {
  CStoreText fields[kChannelFieldCount];
  for (int i = 0; i < count; ++i) {
    const CAttribute a = AttributeAt(attributes, i, &m_decoded);
    const int field = a.plain ? ChannelFieldOf(a.name) : -1;
    if (field >= 0) fields[field] = {a.value, true};
  }
  if (!fields[kId].present || fields[kId].text.empty()) {
    return Fail(Where() + "Channel without an ID");
  }
  std::string err;
  if (!m_store->StoreChannel(fields, &err)) return Fail(err);
  Seen(m_store->ChannelIndex(fields[kId].text)).listed = true;
}

// A Show element starts: the attributes that every show needs are kept for
// AddShow, which checks them once the element ends; the texts go to the store.
void CEpgHandler::StartShow(int count, const xmlChar** attributes) {
  m_show = CPendingShow{};
  m_show.line = m_line;
  m_show.column = m_column;
  m_description.clear();
  m_store->BeginShow();
  for (int i = 0; i < count; ++i) {
    const CAttribute a = AttributeAt(attributes, i, &m_decoded);
    const int field = a.plain ? ShowFieldOf(a.name) : -1;
    if (field < 0) continue;
    if (field == kStartTime) {
      m_show.startOk = ParseGuideTime(a.value, &m_show.start);
    } else if (field == kEndTime) {
      m_show.endOk = ParseGuideTime(a.value, &m_show.end);
    } else if (field == kChannelId) {
      m_show.channelOk = !a.value.empty();
      if (m_show.channelOk) m_show.channel = m_store->ChannelIndex(a.value);
    } else if (CEpgStore::IsFlag(field)) {
      if (IsTrue(a.value)) m_show.flags |= CEpgStore::FlagBit(field);
    } else {
      m_store->ShowText(field, a.value);
    }
  }
}

void CEpgHandler::AddShow() {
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
  if (!m_description.empty()) m_store->ShowText(CEpgStore::kDescription, m_description);
  std::string err;
  if (!m_store->AddShow(m_show.start, m_show.end, m_show.channel, m_show.flags, &err)) Fail(err);
}

bool CEpgHandler::Finish(std::string* err) {
  if (!m_error.empty()) {
    *err = m_error;
    return false;
  }
  if (!m_sawProvider) {
    *err = "document has no Provider";
    return false;
  }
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
