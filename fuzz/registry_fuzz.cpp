// The registry file: any bytes parse to data or to a clear error, and every
// lookup of the parsed data answers one of the known codes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "platform/win32_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string text(reinterpret_cast<const char*>(bytes), size);
  CRegistryData data;
  std::string err;
  if (!ParseRegistryText(text, &data, &err)) {
    if (err.empty()) abort();
    return 0;
  }
  CRegistryDataStore store(data);
  for (const auto& key : data.m_keys) {
    if (store.OpenKey(key.first) != ERROR_SUCCESS) abort();
    for (const auto& value : key.second) {
      char buffer[260];
      long rc = store.QueryValue(key.first, value.first, buffer, sizeof buffer);
      if (rc == ERROR_SUCCESS && std::string(buffer) != value.second.substr(0, 259)) abort();
      if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) abort();
      // A value written back with RegistryQuote reads the same.
      CRegistryData again;
      std::string line = "REGEDIT4\n[K]\n\"v\"=" + RegistryQuote(value.second) + "\n";
      if (value.second.find_first_of("\r\n") == std::string::npos &&
          (!ParseRegistryText(line, &again, &err) || again.m_keys["k"]["v"] != value.second)) {
        abort();
      }
    }
  }
  return 0;
}
