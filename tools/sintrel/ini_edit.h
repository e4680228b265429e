#pragma once
// Editing of Skyvarn.ini for the configuration page: reads the settings the way
// the program reads them (ProfileLookup) and writes changes back while keeping
// every other byte of the file: comments, other sections and keys, the order of
// the lines, duplicate keys and the line ends.

#include <string>
#include <string_view>
#include <vector>

struct CIniEntry {
  std::string m_key;
  std::string m_value;
};

// An INI text as lines. Only the first section of a name counts, and in it the
// first line of a key, as for the program's reader; both compare without regard
// to case.
class CIniDocument {
 public:
  explicit CIniDocument(std::string_view text);

  // The text, with every line end as it was read; lines added since use the line
  // end of the file's first line ("\n" for a file without one).
  std::string Text() const;

  // The key lines of the first section named section, first occurrence of each
  // key only, in file order: the key and the value as the program reads them
  // (without surrounding blanks and one pair of enclosing quotes).
  std::vector<CIniEntry> Entries(std::string_view section) const;

  // Gives key the value in the first section named section. When the key is there
  // and already reads as value, nothing changes; when it is there, its first line
  // is rewritten as key=value (later duplicate lines stay); otherwise a line is
  // added after the section's last key line, or a section is added at the end.
  void Set(std::string_view section, std::string_view key, std::string_view value);

  // Removes every line of key in the first section named section, so that the
  // program no longer finds the key there.
  void Remove(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string m_text;  // without its line end
    std::string m_end;   // "\r\n", "\n" or "" (last line without one)
  };
  // [begin, end) line indexes of the first section named section; false if none.
  bool FindSection(std::string_view section, size_t* begin, size_t* end) const;
  std::string LineEnd() const;

  std::vector<Line> m_lines;
};

// What the page edits.
struct CSintrelSettings {
  bool m_downloadZip = true;
  std::string m_serviceHost;         // empty: key absent (the program's default)
  std::string m_serviceVirtualHost;  // empty: key absent
  std::vector<CIniEntry> m_channels;
  std::string m_serviceUrl;  // "ServiceURL": empty, key absent
  std::string m_xmltvFile;   // "XmltvFile": empty, key absent
};

// The settings as the program reads them from text.
CSintrelSettings ReadSettings(std::string_view text);

// Applies settings to the INI text *text: the options that differ from what the
// program reads now are written (an empty host, URL or file removes its key); channel entries
// are set in order, and keys of the section that settings no longer holds are
// removed. Checks everything first: on an invalid entry or a duplicate key
// returns false with *err naming the entry and leaves *text unchanged.
bool ApplySettings(const CSintrelSettings& settings, std::string* text, std::string* err);

// A short fingerprint of an INI text (FNV-1a, 16 hex digits), so a save can tell
// that the file changed since the page read it.
std::string TextRevision(std::string_view text);
