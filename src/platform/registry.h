#pragma once
// The registry: the text values that the corvana installation and the class
// registrations leave behind.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// Abstract so tests can hand in values and errors. The real implementation reads
// the REGEDIT4 file named by CORVANA_REGISTRY (NewFileRegistry).
//
// Keys are full names with the hive ("HKEY_LOCAL_MACHINE\\Software\\Corvana");
// key and value names compare without regard to case. Results are Win32 codes:
// 0, ERROR_FILE_NOT_FOUND (2) for a missing file, key or value, ERROR_MORE_DATA
// (234) for a value that does not fit, ERROR_BADDB (1009) for a file that is not
// a registry file, ERROR_ACCESS_DENIED (5) for one that cannot be read.
class CRegistryStore {
 public:
  virtual ~CRegistryStore() = default;

  // 0 when the key exists.
  virtual long OpenKey(const std::string& key) = 0;
  // Copies the value's text and its terminating zero into buffer, which holds
  // size bytes. A text that needs more than size bytes gives ERROR_MORE_DATA and
  // leaves buffer unchanged. name "" is the key's default value (@).
  virtual long QueryValue(const std::string& key, const std::string& name, char* buffer,
                          size_t size) = 0;
  // What was wrong with the store itself at the last call (its file missing,
  // unreadable or malformed: the file named, with the reason), or "" when the
  // store was read.
  virtual std::string StoreProblem() const { return ""; }
};

// The parsed contents of a REGEDIT4 file. Names are stored lower-cased.
struct CRegistryData {
  std::map<std::string, std::map<std::string, std::string>> m_keys;
};

// Parses REGEDIT4 text: a "REGEDIT4" first line, "[key]" lines, "name"="value"
// and @="value" lines with \\ and \" escapes, blank lines and ; comments. Values
// of other types (dword:, hex:) are kept as their text after the '='. A
// "[-key]" line deletes a key read earlier. On a malformed line returns false
// with *err naming the line; *data is then unspecified.
bool ParseRegistryText(std::string_view text, CRegistryData* data, std::string* err);

// A store over parsed data, for tests and for the file store.
class CRegistryDataStore : public CRegistryStore {
 public:
  explicit CRegistryDataStore(CRegistryData data) : m_data(std::move(data)) {}
  long OpenKey(const std::string& key) override;
  long QueryValue(const std::string& key, const std::string& name, char* buffer,
                  size_t size) override;

 private:
  CRegistryData m_data;
};

// The path of the registry file: CORVANA_REGISTRY, or /etc/corvana/registry.reg.
std::string RegistryFilePath();

// A store that reads the file at path on every call, so a change between calls is
// seen. A missing file answers 2, an unreadable one 5, a malformed one 1009.
CRegistryStore* NewFileRegistry(const std::string& path);

// Escapes text for a quoted REGEDIT4 value.
std::string RegistryQuote(std::string_view text);
