#pragma once
// The profile (INI) reader: one value of one key of one section of an INI file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Looks key up in section of the INI text, with the behaviour of
// GetPrivateProfileStringA that the program relies on: section and key names
// compare without regard to case and without their surrounding blanks; the first
// matching section and, in it, the first matching key count; the value loses its
// surrounding blanks and then one pair of enclosing quotes (" or '); the result is
// cut to size - 1 bytes. When the section or key is missing the result is def, cut
// the same way. size 0 gives "". Lines starting with ';' are comments; a line
// without '=' inside a section is ignored. CR LF and LF line ends both work.
std::string ProfileLookup(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view def, size_t size);

// The lines of the first section of that name (compared as ProfileLookup compares
// them), trimmed of blanks, without comments and blank lines, in file order.
std::vector<std::string> ProfileSectionLines(std::string_view text, std::string_view section);

// The reader's text rules, for the other readers of INI text (the channel line
// check, Sintrel): s without its leading blanks and tabs and its trailing blanks,
// tabs and CR; and names equal when they differ at most in the case of ASCII
// letters; and a number as both read one: at least one character, and every one a
// decimal digit.
std::string_view TrimBlanks(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool IsDigits(std::string_view s);

// Abstract so tests can serve INI text without files. The real implementation
// reads the file on every call, as the Windows reader does (DefaultProfileReader).
class CProfileReader {
 public:
  virtual ~CProfileReader() = default;
  // The value of key in section of the INI file at path, or def (see ProfileLookup)
  // when the file, section or key is missing or the file cannot be read.
  virtual std::string GetString(const std::string& path, std::string_view section,
                                std::string_view key, std::string_view def, size_t size) = 0;
  // The lines of section (see ProfileSectionLines); none when the file cannot be
  // read.
  virtual std::vector<std::string> GetSectionLines(const std::string& path,
                                                   std::string_view section) = 0;
};

CProfileReader& DefaultProfileReader();
