// The INI file: any bytes give a value no longer than the buffer allows, for
// sections and keys taken from the input itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  size_t bufferSize = bytes[0];
  std::string text(reinterpret_cast<const char*>(bytes + 1), size - 1);
  // Sections and keys named in the text itself, so that lookups find things.
  std::string section = "Channels", key = "7";
  size_t open = text.find('['), close = text.find(']');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    section = text.substr(open + 1, close - open - 1);
    size_t eq = text.find('=', close);
    size_t nl = text.rfind('\n', eq);
    if (eq != std::string::npos && nl != std::string::npos && nl > close) {
      key = text.substr(nl + 1, eq - nl - 1);
    }
  }
  for (const std::string& def : {std::string("NOTFOUND"), std::string()}) {
    std::string value = ProfileLookup(text, section, key, def, bufferSize);
    if (bufferSize == 0 ? !value.empty() : value.size() > bufferSize - 1) abort();
  }
  return 0;
}
