/*
 * Implements the recording fakes and the test helpers. The registry fake lower-cases what Set
 * stores and lets Fail inject an error per key or per value. The importer accepts only the name
 * "Import" and records each call. The COM runtime hands out one object, and CTempDir makes a fresh
 * directory and removes it with everything in it.
 */
#include "testing/fakes.h"

#include "platform/wide_text.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

void CFakeRegistry::Set(const std::string& key, const std::string& name,
                        const std::string& value) {
  // Key and name are lower-cased before they are stored. Lookups then go through
  // CRegistryDataStore built on m_data.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  m_data.m_keys[lower(key)][lower(name)] = value;
}

void CFakeRegistry::Fail(const std::string& key, long code, const std::string& name) {
  // The header gives name the default "\x01", so a failure stored under "key|\x01" is one that
  // OpenKey looks for.
  m_failures[key + "|" + name] = code;
}

long CFakeRegistry::OpenKey(const std::string& key) {
  auto f = m_failures.find(key + "|\x01");
  if (f != m_failures.end()) return f->second;
  return CRegistryDataStore(m_data).OpenKey(key);
}

long CFakeRegistry::QueryValue(const std::string& key, const std::string& name, char* buffer,
                               size_t size) {
  // Each query is recorded before any failure is checked, so queries that fail still show up in
  // m_queries.
  m_queries.push_back(key + "|" + name);
  auto f = m_failures.find(key + "|" + name);
  if (f != m_failures.end()) return f->second;
  return CRegistryDataStore(m_data).QueryValue(key, name, buffer, size);
}

HRESULT CFakeImporter::GetIDsOfNames(const char16_t* const* names, uint32_t count, LCID,
                                     DISPID* ids) {
  if (FAILED(m_namesResult)) return m_namesResult;
  for (uint32_t i = 0; i < count; ++i) {
    // Every name must be "Import", and any other name fails the whole call. Each name gets DISPID
    // 7, the only member Invoke accepts.
    if (std::u16string(names[i]) != u"Import") return DISP_E_UNKNOWNNAME;
    ids[i] = 7;
  }
  return S_OK;
}

HRESULT CFakeImporter::Invoke(DISPID member, LCID, uint16_t flags, const std::u16string* args,
                              uint32_t argc, std::u16string* result) {
  if (member != 7 || flags != DISPATCH_METHOD) return DISP_E_MEMBERNOTFOUND;
  if (argc != 2) return DISP_E_BADPARAMCOUNT;
  // The index is the call's position before it is recorded, and it is the key into m_failures and
  // m_errorTexts. Calls that then fail are recorded too.
  size_t index = m_calls.size();
  // The second argument is stored as the database and the first as the document.
  m_calls.push_back({args[1], args[0]});
  // The result is cleared before any failure is returned, so a failed call leaves empty text.
  result->clear();
  auto f = m_failures.find(index);
  if (f != m_failures.end()) return f->second;
  auto e = m_errorTexts.find(index);
  if (e != m_errorTexts.end()) *result = e->second;
  return S_OK;
}

HRESULT CFakeComRuntime::CLSIDFromProgID(const std::u16string& progid, std::string* clsid) {
  if (progid != m_progId) return CO_E_CLASSSTRING;
  *clsid = "{00000000-0000-0000-0000-000000000001}";
  return S_OK;
}

HRESULT CFakeComRuntime::CoCreateInstance(const std::string&, uint32_t, IDispatch** object) {
  if (FAILED(m_createResult)) return m_createResult;
  if (m_object == nullptr) return REGDB_E_CLASSNOTREG;
  // The fake adds a reference before handing out the object, so the caller owes a Release, and
  // m_refs tracks the balance.
  m_object->AddRef();
  *object = m_object;
  return S_OK;
}

CTempDir::CTempDir() {
  const char* base = getenv("TMPDIR");
  // Uses TMPDIR when it is set and not empty, otherwise /tmp. mkdtemp replaces the XXXXXX in
  // place, which is why a writable copy is made.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/skyvarn-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) abort();
  m_path = buf.data();
}

CTempDir::~CTempDir() {
  // FTW_DEPTH visits a directory's contents before the directory itself, so remove always meets an
  // emptied directory. FTW_PHYS keeps the walk from following symbolic links.
  nftw(
      m_path.c_str(),
      [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

std::string CTempDir::Write(const std::string& name, const std::string& content) const {
  std::string path = m_path + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

std::u16string WideFromLatin1(std::string_view text) {
  std::u16string out;
  AppendWideFromLatin1(text, &out);
  return out;
}

std::string ReadFileOrMissing(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Any failure to open the file gives "<missing>", not only a file that does not exist.
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
