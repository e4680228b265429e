// Editing of Skyvarn.ini: the settings read as the program reads them, and
// written back line by line.

#include "ini_edit.h"

#include <cstdint>
#include <cstdio>

#include "ini_text.h"
#include "platform/profile.h"
#include "setting_checks.h"

namespace {

// A line as the program's reader sees it.
enum class Kind { kOther, kSection, kKey };

// Classifies a line after trimming blanks. An empty line or one starting with ; is other; [ opens
// a section whose name runs to ] or, without one, to the line's end; a line with = is a key. The
// value is trimmed and loses one pair of matching quotes, so a value opening with " and closing
// with ' keeps both. The views point into raw.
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

}  // namespace

// Splits on newlines and keeps each line's own ending, CRLF or LF. A last line with no newline
// gets an empty ending, so Text() gives back the input byte for byte; empty text gives no lines.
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

// New lines copy the first line's ending, so a CRLF file stays CRLF; with no lines, or a single
// unterminated one, LF is used.
std::string CIniDocument::LineEnd() const {
  if (!m_lines.empty() && !m_lines.front().m_end.empty()) return m_lines.front().m_end;
  return "\n";
}

// Finds the first section whose name matches ignoring case. begin is the line after its header and
// end is the next header or the document's end, so later sections of the same name are never seen
// by Entries, Set or Remove.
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
    // Only the first line of each key, compared ignoring case, is kept.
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
  // A new key goes right after the section's last key line, so blank lines and comments below it
  // stay below; a section with no keys gets it straight after the header.
  size_t insertAt = begin;
  for (size_t i = begin; i < end; ++i) {
    std::string_view name, current;
    if (Classify(m_lines[i].m_text, &name, &current) != Kind::kKey) continue;
    insertAt = i + 1;
    if (!EqualsNoCase(name, key)) continue;
    // An identical entry in the same case leaves the document untouched. Otherwise the first match
    // is replaced by a plain key=value line, losing its spacing and quotes, and later duplicates
    // stay as they are.
    if (name == key && current == value) return;
    m_lines[i].m_text = newLine;
    return;
  }
  // When inserting after an unterminated last line, that line first gets an ending so the two
  // lines do not merge.
  if (insertAt > 0 && m_lines[insertAt - 1].m_end.empty()) m_lines[insertAt - 1].m_end = LineEnd();
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), {newLine, LineEnd()});
}

void CIniDocument::Remove(std::string_view section, std::string_view key) {
  size_t begin = 0, end = 0;
  if (!FindSection(section, &begin, &end)) return;
  // Walks backwards so that erasing a line does not shift the lines still to visit; every matching
  // key in the section is removed.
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
  // Any value other than false, in any case, turns zipped download on, and so does a missing key.
  settings.m_downloadZip = zip != "false";
  settings.m_serviceHost = ProfileLookup(text, "Options", "ServiceHost", "", kValueBuffer);
  settings.m_serviceVirtualHost =
      ProfileLookup(text, "Options", "ServiceVirtualHost", "", kValueBuffer);
  settings.m_channels = CIniDocument(text).Entries("Channels");
  settings.m_serviceUrl = ProfileLookup(text, "Options", "ServiceURL", "", kValueBuffer);
  settings.m_xmltvFile = ProfileLookup(text, "Options", "XmltvFile", "", kValueBuffer);
  return settings;
}

// Checks every field and every Channels entry before touching text, so on failure *text is
// unchanged and *err names the offending key. Channel keys that are equal ignoring case count as
// duplicates.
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

  // Only settings that differ from what text already holds are edited, so untouched lines,
  // comments and layout survive.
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
    // A text setting that was emptied has its key removed instead of written with an empty value.
    if (h.want.empty()) {
      doc.Remove("Options", h.key);
    } else {
      doc.Set("Options", h.key, h.want);
    }
  }
  // Channels no longer listed are removed first; Set then adds or updates the rest and leaves
  // unchanged entries alone.
  for (const CIniEntry& old : now.m_channels) {
    bool kept = false;
    for (const CIniEntry& e : settings.m_channels) kept = kept || EqualsNoCase(e.m_key, old.m_key);
    if (!kept) doc.Remove("Channels", old.m_key);
  }
  for (const CIniEntry& e : settings.m_channels) doc.Set("Channels", e.m_key, e.m_value);
  *text = doc.Text();
  return true;
}

// A 64-bit xor-and-multiply hash over the bytes, printed as 16 lowercase hex digits; equal texts
// give equal revisions.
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
