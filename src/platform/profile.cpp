/*
 * Reads INI-style profile files. Lines are trimmed, blank and ';' lines are skipped, and only the
 * first section whose name matches regardless of case is gathered. ProfileLookup scans those lines
 * for a key=value entry, strips one pair of matching quotes, and cuts the result to size - 1
 * characters, as a buffer of size bytes with its terminator would hold. The file reader reads the
 * whole file on each call and falls back to the default when it cannot.
 */
#include "platform/profile.h"

#include "platform/text_file.h"

// Only spaces and tabs count at the front; a trailing '\r' is dropped too, so CRLF files read like
// LF ones.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only; any other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Empty text is not a number.
bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

namespace {

// Keeps at most size - 1 characters, e.g. "abcdef" with size 4 gives "abc"; size 0 gives empty.
std::string Cut(std::string_view value, size_t size) {
  if (size == 0) return std::string();
  return std::string(value.substr(0, size - 1));
}

}  // namespace

std::vector<std::string> ProfileSectionLines(std::string_view text, std::string_view section) {
  section = TrimBlanks(section);
  std::vector<std::string> lines;
  bool in_section = false;
  bool seen_section = false;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // A line is a comment only if ';' is its first character after trimming.
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // A header without ']' takes the rest of the line as its name.
      std::string_view name = TrimBlanks(
          close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1));
      if (in_section) break;  // only the first matching section counts
      in_section = !seen_section && EqualsNoCase(name, section);
      seen_section = seen_section || in_section;
      continue;
    }
    // Every kept line is stored, with or without '='; ProfileLookup filters them.
    if (in_section) lines.emplace_back(line);
  }
  return lines;
}

std::string ProfileLookup(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view def, size_t size) {
  key = TrimBlanks(key);
  for (const std::string& line : ProfileSectionLines(text, section)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view entry(line);
    if (!EqualsNoCase(TrimBlanks(entry.substr(0, eq)), key)) continue;
    std::string_view value = TrimBlanks(entry.substr(eq + 1));
    // Quotes come off only when both ends carry the same mark: 'x' gives x, but 'x" stays whole.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // The first matching key wins; a later duplicate is never read.
    return Cut(value, size);
  }
  return Cut(def, size);
}

namespace {

class FileProfileReader : public CProfileReader {
 public:
  std::string GetString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view def, size_t size) override {
    std::string text;
    int error = 0;
    // An unreadable file gives the default, cut the same way.
    if (!ReadWholeFile(path, &text, &error)) return Cut(def, size);
    return ProfileLookup(text, section, key, def, size);
  }
  std::vector<std::string> GetSectionLines(const std::string& path,
                                           std::string_view section) override {
    std::string text;
    int error = 0;
    if (!ReadWholeFile(path, &text, &error)) return {};
    return ProfileSectionLines(text, section);
  }
};

}  // namespace

CProfileReader& DefaultProfileReader() {
  static FileProfileReader reader;
  return reader;
}
