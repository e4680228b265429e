/*
 * Parses REGEDIT4 text into a map from lower-cased key names to maps of lower-cased value names
 * and their text, and answers lookups over it with Win32 codes. ParseRegistryText follows the text
 * line by line and tracks the key that value lines belong to. CRegistryDataStore answers from the
 * parsed map. FileRegistry rereads and reparses its file through Load on every call, and keeps the
 * reason for a failure for StoreProblem.
 */
#include "platform/registry.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/text_file.h"
#include "platform/win32_codes.h"

namespace {

// Only ASCII A to Z are folded, so names holding other bytes must match exactly.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The trailing CR is stripped so CR LF files read like LF ones; a leading CR is kept.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads a quoted string starting at s[*pos] == '"'. On success *pos is just past
// the closing quote.
bool ReadQuoted(std::string_view s, size_t* pos, std::string* out) {
  if (*pos >= s.size() || s[*pos] != '"') return false;
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) return false;
      c = s[++i];
      if (c != '\\' && c != '"') return false;
    }
    out->push_back(c);
  }
  return false;
}

}  // namespace

bool ParseRegistryText(std::string_view text, CRegistryData* data, std::string* err) {
  data->m_keys.clear();
  std::map<std::string, std::string>* current = nullptr;
  bool first = true;
  int line_no = 0;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    ++line_no;
    // The NUL check runs on the raw line before trimming, so a NUL anywhere, even in a comment,
    // rejects the file.
    if (raw.find('\0') != std::string_view::npos) {
      *err = "line " + std::to_string(line_no) + ": NUL byte in a text file";
      return false;
    }
    std::string_view line = Trim(raw);
    // The first line is always taken as the header, even when blank, so no blank line or comment
    // may come before it.
    if (first) {
      first = false;
      if (line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") line = Trim(line.substr(3));
      if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00") {
        *err = "line 1: not a registry file (no REGEDIT4 header)";
        return false;
      }
      continue;
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) {
        *err = "line " + std::to_string(line_no) + ": malformed key line";
        return false;
      }
      std::string_view name = line.substr(1, line.size() - 2);
      // A deletion line removes the key and every key below it: for prefix "a\b", the keys "a\b"
      // and "a\b\c" go but "a\bc" stays. With current null, any value line that follows is
      // rejected until the next key line.
      if (name.front() == '-') {
        std::string prefix = Lower(name.substr(1));
        for (auto it = data->m_keys.begin(); it != data->m_keys.end();) {
          if (it->first == prefix || it->first.rfind(prefix + "\\", 0) == 0) {
            it = data->m_keys.erase(it);
          } else {
            ++it;
          }
        }
        current = nullptr;
        continue;
      }
      // operator[] creates the key on first sight, so a key named twice gathers the values of both
      // sections.
      current = &data->m_keys[Lower(name)];
      continue;
    }
    if (current == nullptr) {
      *err = "line " + std::to_string(line_no) + ": value outside a key";
      return false;
    }
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, &pos, &name)) {
      *err = "line " + std::to_string(line_no) + ": malformed value name";
      return false;
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest.front() != '=') {
      *err = "line " + std::to_string(line_no) + ": '=' expected";
      return false;
    }
    rest = Trim(rest.substr(1));
    std::string value;
    // A quoted value must end the line, "-" deletes the value, and any other text, such as
    // dword:00000010, is kept as it stands.
    if (!rest.empty() && rest.front() == '"') {
      size_t vpos = 0;
      if (!ReadQuoted(rest, &vpos, &value) || !Trim(rest.substr(vpos)).empty()) {
        *err = "line " + std::to_string(line_no) + ": malformed value text";
        return false;
      }
    } else if (rest == "-") {
      current->erase(Lower(name));
      continue;
    } else {
      value = std::string(rest);
    }
    (*current)[Lower(name)] = std::move(value);
  }
  // Empty text never enters the loop, so first is still set.
  if (first) {
    *err = "empty file: not a registry file";
    return false;
  }
  return true;
}

long CRegistryDataStore::OpenKey(const std::string& key) {
  return m_data.m_keys.count(Lower(key)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

long CRegistryDataStore::QueryValue(const std::string& key, const std::string& name,
                                    char* buffer, size_t size) {
  auto k = m_data.m_keys.find(Lower(key));
  if (k == m_data.m_keys.end()) return ERROR_FILE_NOT_FOUND;
  auto v = k->second.find(Lower(name));
  if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
  // The text needs its size plus one byte for the terminator: 259 characters need size 260. A
  // buffer that is too small is left untouched.
  if (v->second.size() + 1 > size) return ERROR_MORE_DATA;
  memcpy(buffer, v->second.c_str(), v->second.size() + 1);
  return ERROR_SUCCESS;
}

std::string RegistryFilePath() {
  const char* env = getenv("CORVANA_REGISTRY");
  return env && *env ? env : "/etc/corvana/registry.reg";
}

std::string RegistryQuote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

namespace {

class FileRegistry : public CRegistryStore {
 public:
  explicit FileRegistry(std::string path) : m_path(std::move(path)) {}

  long OpenKey(const std::string& key) override {
    std::unique_ptr<CRegistryDataStore> store;
    long rc = Load(&store);
    return rc != ERROR_SUCCESS ? rc : store->OpenKey(key);
  }

  long QueryValue(const std::string& key, const std::string& name, char* buffer,
                  size_t size) override {
    std::unique_ptr<CRegistryDataStore> store;
    long rc = Load(&store);
    return rc != ERROR_SUCCESS ? rc : store->QueryValue(key, name, buffer, size);
  }

  std::string StoreProblem() const override { return m_problem; }

 private:
  // Clears m_problem first so StoreProblem describes only the latest call. A missing file or a
  // path through a non-directory answers not found, any other read error answers access denied,
  // and a parse error answers ERROR_BADDB.
  long Load(std::unique_ptr<CRegistryDataStore>* store) {
    m_problem.clear();
    std::string text;
    int error = 0;
    if (!ReadWholeFile(m_path, &text, &error)) {
      m_problem = m_path + ": " + strerror(error);
      return error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    }
    CRegistryData data;
    std::string err;
    if (!ParseRegistryText(text, &data, &err)) {
      m_problem = m_path + ": " + err;
      return ERROR_BADDB;
    }
    store->reset(new CRegistryDataStore(std::move(data)));
    return ERROR_SUCCESS;
  }

  std::string m_path;
  std::string m_problem;
};

}  // namespace

// The caller owns the returned store and must delete it.
CRegistryStore* NewFileRegistry(const std::string& path) { return new FileRegistry(path); }
