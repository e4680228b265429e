#include "ini_edit.h"

#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/profile.h"

namespace {

constexpr size_t kValueBuffer = 260;  // what the program reads a value through
constexpr size_t kMaxCallSign = 40;   // keeps every key within 49 characters
constexpr size_t kMaxDigits = 6;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// A line as the program's reader sees it.
enum class Kind { kOther, kSection, kKey };

Kind Classify(std::string_view raw, std::string_view* name, std::string_view* value) {
  std::string_view line = TrimBlanks(raw);
  if (line.empty() || line.front() == ';') return Kind::kOther;
  if (line.front() == '[') {
    size_t close = line.find(']');
    *name = TrimBlanks(close == std::string_view::npos ? line.substr(1)
                                                       : line.substr(1, close - 1));
    return Kind::kSection;
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return Kind::kOther;
  *name = TrimBlanks(line.substr(0, eq));
  std::string_view v = TrimBlanks(line.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  *value = v;
  return Kind::kKey;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool CheckNumberField(std::string_view field, const char* what, std::string* err) {
  field = TrimBlanks(field);
  if (!IsDigits(field)) {
    *err = std::string(what) + " must be a whole number";
    return false;
  }
  if (field.size() > kMaxDigits) {
    *err = std::string(what) + " has more than 6 digits";
    return false;
  }
  return true;
}

}  // namespace

CIniDocument::CIniDocument(std::string_view text) {
  while (!text.empty()) {
    size_t eol = text.find('\n');
    Line line;
    if (eol == std::string_view::npos) {
      line.m_text = std::string(text);
      text = {};
    } else {
      std::string_view body = text.substr(0, eol);
      if (!body.empty() && body.back() == '\r') {
        body.remove_suffix(1);
        line.m_end = "\r\n";
      } else {
        line.m_end = "\n";
      }
      line.m_text = std::string(body);
      text.remove_prefix(eol + 1);
    }
    m_lines.push_back(std::move(line));
  }
}

std::string CIniDocument::Text() const {
  std::string out;
  for (const Line& line : m_lines) out += line.m_text + line.m_end;
  return out;
}

std::string CIniDocument::LineEnd() const {
  if (!m_lines.empty() && !m_lines.front().m_end.empty()) return m_lines.front().m_end;
  return "\n";
}

bool CIniDocument::FindSection(std::string_view section, size_t* begin, size_t* end) const {
  section = TrimBlanks(section);
  for (size_t i = 0; i < m_lines.size(); ++i) {
    std::string_view name, value;
    if (Classify(m_lines[i].m_text, &name, &value) != Kind::kSection) continue;
    if (!EqualsNoCase(name, section)) continue;
    *begin = i + 1;
    size_t j = i + 1;
    while (j < m_lines.size() && Classify(m_lines[j].m_text, &name, &value) != Kind::kSection) ++j;
    *end = j;
    return true;
  }
  return false;
}

std::vector<CIniEntry> CIniDocument::Entries(std::string_view section) const {
  std::vector<CIniEntry> entries;
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) return entries;
  for (size_t i = begin; i < end; ++i) {
    std::string_view name, value;
    if (Classify(m_lines[i].m_text, &name, &value) != Kind::kKey) continue;
    bool seen = false;
    for (const CIniEntry& e : entries) seen = seen || EqualsNoCase(e.m_key, name);
    if (!seen) entries.push_back({std::string(name), std::string(value)});
  }
  return entries;
}

void CIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string newLine = std::string(key) + "=" + std::string(value);
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) {
    // A new section at the end, set off by an empty line.
    if (!m_lines.empty() && m_lines.back().m_end.empty()) m_lines.back().m_end = LineEnd();
    if (!m_lines.empty() && !TrimBlanks(m_lines.back().m_text).empty()) {
      m_lines.push_back({"", LineEnd()});
    }
    m_lines.push_back({"[" + std::string(section) + "]", LineEnd()});
    m_lines.push_back({newLine, LineEnd()});
    return;
  }
  size_t insertAt = begin;
  for (size_t i = begin; i < end; ++i) {
    std::string_view name, current;
    if (Classify(m_lines[i].m_text, &name, &current) != Kind::kKey) continue;
    insertAt = i + 1;
    if (!EqualsNoCase(name, key)) continue;
    if (name == key && current == value) return;
    m_lines[i].m_text = newLine;
    return;
  }
  if (insertAt > 0 && m_lines[insertAt - 1].m_end.empty()) m_lines[insertAt - 1].m_end = LineEnd();
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), {newLine, LineEnd()});
}

void CIniDocument::Remove(std::string_view section, std::string_view key) {
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) return;
  for (size_t i = end; i-- > begin;) {
    std::string_view name, value;
    if (Classify(m_lines[i].m_text, &name, &value) == Kind::kKey && EqualsNoCase(name, key)) {
      m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

CSintrelSettings ReadSettings(std::string_view text) {
  CSintrelSettings settings;
  std::string zip = LowerCopy(ProfileLookup(text, "Options", "DownloadZip", "true", kValueBuffer));
  settings.m_downloadZip = zip != "false";
  settings.m_serviceHost = ProfileLookup(text, "Options", "ServiceHost", "", kValueBuffer);
  settings.m_serviceVirtualHost =
      ProfileLookup(text, "Options", "ServiceVirtualHost", "", kValueBuffer);
  settings.m_channels = CIniDocument(text).Entries("Channels");
  settings.m_serviceUrl = ProfileLookup(text, "Options", "ServiceURL", "", kValueBuffer);
  settings.m_xmltvFile = ProfileLookup(text, "Options", "XmltvFile", "", kValueBuffer);
  return settings;
}

namespace {

bool CheckChannelNumber(std::string_view channel, std::string* err) {
  if (!IsDigits(channel)) {
    *err = "The channel must be a whole number";
    return false;
  }
  if (channel.size() > 1 && channel.front() == '0') {
    *err = "Write the channel without leading zeros";
    return false;
  }
  if (channel.size() > kMaxDigits) {
    *err = "The channel has more than 6 digits";
    return false;
  }
  return true;
}

bool CheckCallSign(std::string_view callSign, std::string* err) {
  if (callSign.empty()) {
    *err = "The call sign after | is empty";
    return false;
  }
  if (callSign.find_first_of("=\r\n") != std::string_view::npos) {
    *err = "A call sign cannot hold =, or a line break";
    return false;
  }
  if (TrimBlanks(callSign) != callSign || callSign.back() == '\r') {
    *err = "A call sign cannot start or end with a blank";
    return false;
  }
  if (callSign.size() > kMaxCallSign) {
    *err = "A call sign has at most 40 characters";
    return false;
  }
  return true;
}

}  // namespace

bool CheckChannelKey(std::string_view key, std::string* err) {
  size_t bar = key.find('|');
  if (!CheckChannelNumber(key.substr(0, bar), err)) return false;
  return bar == std::string_view::npos || CheckCallSign(key.substr(bar + 1), err);
}

CIniEntry EntryOfRow(const CChannelRow& row) {
  CIniEntry e;
  e.m_key = row.m_callSign.empty() ? row.m_channel : row.m_channel + "|" + row.m_callSign;
  e.m_value = row.m_reference.empty() ? row.m_rf + "," + row.m_sub
                                      : row.m_rf + "," + row.m_reference + "," + row.m_sub;
  return e;
}

std::vector<CChannelRowChecks> CheckChannelRows(const std::vector<CChannelRow>& rows) {
  // A field's message: "" when it is valid, or may be left empty and is.
  auto check = [](std::string_view text, bool needed, const char* what,
                  const std::function<bool(std::string_view, std::string*)>& rule) {
    std::string msg;
    if (text.empty()) return needed ? std::string(what) + " is needed" : msg;
    return rule(text, &msg) ? std::string() : msg;
  };
  auto number = [](const char* what) {
    return [what](std::string_view text, std::string* msg) {
      return CheckNumberField(text, what, msg);
    };
  };
  std::vector<CChannelRowChecks> out;
  std::vector<std::string> keys;  // of the rows before with a valid key
  for (const CChannelRow& row : rows) {
    CChannelRowChecks c;
    c.m_channel = check(row.m_channel, true, "The channel", CheckChannelNumber);
    c.m_callSign = check(row.m_callSign, false, "The call sign", CheckCallSign);
    c.m_rf = check(row.m_rf, true, "The RF channel", number("The RF channel"));
    c.m_reference = check(row.m_reference, false, "The reference channel",
                          number("The reference channel"));
    c.m_sub = check(row.m_sub, true, "The sub-channel", number("The sub-channel"));
    if (c.m_channel.empty() && c.m_callSign.empty()) {
      std::string key = EntryOfRow(row).m_key;
      for (const std::string& k : keys) {
        if (EqualsNoCase(k, key)) c.m_channel = "Another entry has this channel and call sign";
      }
      keys.push_back(key);
    }
    out.push_back(std::move(c));
  }
  return out;
}

bool CheckChannelValue(std::string_view value, std::string* err) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t comma = value.find(',', start);
    fields.push_back(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() < 2 || fields.size() > 3) {
    *err = "Write RF channel,sub-channel or RF channel,reference channel,sub-channel";
    return false;
  }
  if (!CheckNumberField(fields[0], "The RF channel", err)) return false;
  if (fields.size() == 3 && !CheckNumberField(fields[1], "The reference channel", err)) {
    return false;
  }
  return CheckNumberField(fields.back(), "The sub-channel", err);
}

bool CheckHost(std::string_view value, std::string* err) {
  if (value.empty()) return true;
  if (value.find("://") != std::string_view::npos || StartsNoCase(value, "http:") ||
      StartsNoCase(value, "https:")) {
    *err = "This takes a host name and an optional :port only; a whole address such as "
           "https://host/path goes in Service URL";
    return false;
  }
  std::string_view host = value;
  std::string_view port;
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) {
      *err = "An IPv6 address is written in brackets, like [::1]";
      return false;
    }
    for (char c : host.substr(1, close - 1)) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                c == ':' || c == '.';
      if (!ok) {
        *err = "An IPv6 address holds hex digits, ':' and '.' only";
        return false;
      }
    }
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      *err = "Only :port may follow the address";
      return false;
    }
    if (!rest.empty()) port = rest.substr(1);
    host = {};
    if (rest.empty()) return true;
  } else {
    size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.empty()) {
        *err = "A port number must follow ':'";
        return false;
      }
    }
    if (host.empty()) {
      *err = "The host name is missing";
      return false;
    }
    for (char c : host) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                c == '.' || c == '-' || c == '_';
      if (!ok) {
        *err = "A host name holds letters, digits, '.', '-' and '_' only";
        return false;
      }
    }
    if (port.empty() && colon == std::string_view::npos) return true;
  }
  if (!IsDigits(port) || port.size() > 5 || std::stoul(std::string(port)) == 0 ||
      std::stoul(std::string(port)) > 65535) {
    *err = "The port must be a whole number from 1 to 65535";
    return false;
  }
  return true;
}

bool CheckServiceUrl(std::string_view value, std::string* err) {
  if (value.empty()) return true;
  std::string_view rest;
  if (StartsNoCase(value, "http://")) {
    rest = value.substr(7);
  } else if (StartsNoCase(value, "https://")) {
    rest = value.substr(8);
  } else {
    *err = "A service URL starts with http:// or https://";
    return false;
  }
  if (value.size() >= kValueBuffer) {
    *err = "A service URL has at most " + std::to_string(kValueBuffer - 1) + " characters";
    return false;
  }
  size_t slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (host.empty()) {
    *err = "The service URL needs a host name after //";
    return false;
  }
  if (host.find('@') != std::string_view::npos) {
    *err = "A service URL holds no user name or password: the run passes the login itself";
    return false;
  }
  if (!CheckHost(host, err)) return false;
  for (char c : path) {
    if (c <= ' ' || c >= 0x7F || c == '#') {
      *err = "The path of a service URL holds no blanks, '#' or characters beyond ASCII "
             "(write them %-encoded)";
      return false;
    }
  }
  return true;
}

bool CheckXmltvFile(std::string_view value, std::string* err) {
  if (value.empty()) return true;
  if (value.size() >= kValueBuffer) {
    *err = "The XMLTV file's path has at most " + std::to_string(kValueBuffer - 1) + " bytes";
    return false;
  }
  for (char c : value) {
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) {
      *err = "The XMLTV file's path cannot hold a line break or another control character";
      return false;
    }
  }
  if (value.front() == ' ' || value.back() == ' ') {
    *err = "The XMLTV file's path cannot start or end with a blank";
    return false;
  }
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    *err = "Write the XMLTV file's path without enclosing quotes";
    return false;
  }
  if (value.back() == '/') {
    *err = "The XMLTV file's path names a folder: add the file's name";
    return false;
  }
  return true;
}

bool ApplySettings(const CSintrelSettings& settings, std::string* text, std::string* err) {
  if (!CheckHost(settings.m_serviceHost, err)) {
    *err = "ServiceHost: " + *err;
    return false;
  }
  if (!CheckHost(settings.m_serviceVirtualHost, err)) {
    *err = "ServiceVirtualHost: " + *err;
    return false;
  }
  if (!CheckServiceUrl(settings.m_serviceUrl, err)) {
    *err = "ServiceURL: " + *err;
    return false;
  }
  if (!CheckXmltvFile(settings.m_xmltvFile, err)) {
    *err = "XmltvFile: " + *err;
    return false;
  }
  for (size_t i = 0; i < settings.m_channels.size(); ++i) {
    const CIniEntry& e = settings.m_channels[i];
    if (!CheckChannelKey(e.m_key, err) || !CheckChannelValue(e.m_value, err)) {
      *err = "Channels entry " + e.m_key + ": " + *err;
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (EqualsNoCase(settings.m_channels[j].m_key, e.m_key)) {
        *err = "Channels entry " + e.m_key + ": the key is there twice";
        return false;
      }
    }
  }

  CSintrelSettings now = ReadSettings(*text);
  CIniDocument doc(*text);
  if (now.m_downloadZip != settings.m_downloadZip) {
    doc.Set("Options", "DownloadZip", settings.m_downloadZip ? "true" : "false");
  }
  const struct {
    const char* key;
    const std::string& want;
    const std::string& have;
  } kTexts[] = {
      {"ServiceHost", settings.m_serviceHost, now.m_serviceHost},
      {"ServiceVirtualHost", settings.m_serviceVirtualHost, now.m_serviceVirtualHost},
      {"ServiceURL", settings.m_serviceUrl, now.m_serviceUrl},
      {"XmltvFile", settings.m_xmltvFile, now.m_xmltvFile},
  };
  for (const auto& h : kTexts) {
    if (h.want == h.have) continue;
    if (h.want.empty()) {
      doc.Remove("Options", h.key);
    } else {
      doc.Set("Options", h.key, h.want);
    }
  }
  for (const CIniEntry& old : now.m_channels) {
    bool kept = false;
    for (const CIniEntry& e : settings.m_channels) kept = kept || EqualsNoCase(e.m_key, old.m_key);
    if (!kept) doc.Remove("Channels", old.m_key);
  }
  for (const CIniEntry& e : settings.m_channels) doc.Set("Channels", e.m_key, e.m_value);
  *text = doc.Text();
  return true;
}

std::string TextRevision(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char out[17];
  snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}
