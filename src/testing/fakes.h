#pragma once
// Recording fakes of the platform interfaces, shared by the unit tests.

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_channel.h"
#include "platform/dispatch.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/registry.h"

// Keeps what was written; answers key waits from a script (then -1).
class CFakeConsole : public CConsole {
 public:
  void Write(std::string_view text) override { m_out.append(text); }
  void WriteError(std::string_view text) override { m_err.append(text); }
  int WaitKey(bool echo) override {
    (echo ? m_echoWaits : m_silentWaits)++;
    if (m_keys.empty()) return -1;
    int key = static_cast<unsigned char>(m_keys.front());
    m_keys.erase(0, 1);
    if (echo) m_out.push_back(static_cast<char>(key));
    return key;
  }

  // Lines come from m_keys too, so that a test scripts one input stream.
  bool ReadLine(std::string* line) override {
    line->clear();
    if (m_keys.empty()) return false;
    size_t end = m_keys.find('\n');
    *line = m_keys.substr(0, end);
    m_keys.erase(0, end == std::string::npos ? end : end + 1);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }
  void ShowProgress(std::string_view text) override { m_progress.emplace_back(text); }

  std::string m_out;
  std::string m_err;
  std::string m_keys;
  std::vector<std::string> m_progress;
  int m_echoWaits = 0;
  int m_silentWaits = 0;
};

// Values by key and name, with an optional error per key or per value.
class CFakeRegistry : public CRegistryStore {
 public:
  void Set(const std::string& key, const std::string& name, const std::string& value);
  // Makes OpenKey of key, or QueryValue of key/name when name is given, fail with code.
  void Fail(const std::string& key, long code, const std::string& name = "\x01");

  long OpenKey(const std::string& key) override;
  long QueryValue(const std::string& key, const std::string& name, char* buffer,
                  size_t size) override;

  std::vector<std::string> m_queries;  // "key|name" of every QueryValue

 private:
  CRegistryData m_data;
  std::map<std::string, long> m_failures;
};

// INI texts by path; a path without text is a missing file.
class CFakeProfileReader : public CProfileReader {
 public:
  std::string GetString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view def, size_t size) override {
    ++m_calls;
    auto it = m_files.find(path);
    if (it == m_files.end()) return ProfileLookup("", section, key, def, size);
    return ProfileLookup(it->second, section, key, def, size);
  }
  std::vector<std::string> GetSectionLines(const std::string& path,
                                           std::string_view section) override {
    auto it = m_files.find(path);
    return it == m_files.end() ? std::vector<std::string>() : ProfileSectionLines(it->second, section);
  }

  std::map<std::string, std::string> m_files;
  int m_calls = 0;
};

class CFakeDebugChannel : public CDebugChannel {
 public:
  void Output(std::string_view text) override { m_out.append(text); }
  std::string m_out;
};

class CFixedClock : public CClock {
 public:
  explicit CFixedClock(time_t now = 0) : m_now(now) {}
  time_t Now() override { return m_now; }
  time_t m_now;
};

// An importer that records its calls and answers as told.
class CFakeImporter : public IDispatch {
 public:
  struct Call {
    std::u16string database;
    std::u16string document;
  };

  uint32_t AddRef() override { return ++m_refs; }
  uint32_t Release() override { return --m_refs; }
  HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, LCID lcid,
                        DISPID* ids) override;
  HRESULT Invoke(DISPID member, LCID lcid, uint16_t flags, const std::u16string* args,
                 uint32_t argc, std::u16string* result) override;

  std::vector<Call> m_calls;
  // Per call (by index): an HRESULT to fail with, or an error text to answer.
  std::map<size_t, HRESULT> m_failures;
  std::map<size_t, std::u16string> m_errorTexts;
  HRESULT m_namesResult = S_OK;
  uint32_t m_refs = 1;
};

// The COM runtime with one registered object.
class CFakeComRuntime : public CComRuntime {
 public:
  HRESULT CoInitialize() override { return m_init++ == 0 ? S_OK : 1; }
  void CoUninitialize() override { --m_init; ++m_uninitCalls; }
  HRESULT CLSIDFromProgID(const std::u16string& progid, std::string* clsid) override;
  HRESULT CoCreateInstance(const std::string& clsid, uint32_t clsctx,
                           IDispatch** object) override;

  IDispatch* m_object = nullptr;  // not owned
  std::u16string m_progId = u"Zaz.XmlImporter";
  HRESULT m_createResult = S_OK;
  int m_init = 0;
  int m_uninitCalls = 0;
};

// Every fake, wired into a CPlatform.
struct CFakePlatform {
  CFakeConsole console;
  CFakeRegistry registry;
  CFakeProfileReader profile;
  CFakeComRuntime com;
  CFakeDebugChannel debug;
  CFixedClock clock;
  CPlatform platform{console, registry, profile, com, debug, clock};
};

// A fresh directory under $TMPDIR, removed with its contents when destroyed.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  const std::string& path() const { return m_path; }
  // Writes a file under the directory (relative name); returns its full path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string m_path;
};

// Sets the environment variable name (unsets it for nullptr) for the life of the
// object, then restores the earlier value; time zone changes take effect at once.
class CScopedEnv {
 public:
  CScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = getenv(name);
    m_had = old != nullptr;
    if (m_had) m_old = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
    tzset();
  }
  ~CScopedEnv() {
    if (m_had) {
      setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
      unsetenv(m_name.c_str());
    }
    tzset();
  }

 private:
  std::string m_name;
  std::string m_old;
  bool m_had = false;
};

// The whole content of a file, or "<missing>".
std::string ReadFileOrMissing(const std::string& path);

// UTF-16 from ISO-8859-1, each byte one character: an EPG document as the
// importer receives it.
std::u16string WideFromLatin1(std::string_view text);
