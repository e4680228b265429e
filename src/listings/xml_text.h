#pragma once
// Names of the XML library (UTF-16) compared with the ASCII names the listings
// reader looks for, without a conversion; and its text as UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/wide_text.h"

// True when the UTF-16 text is exactly the ASCII text. Texts of another length
// differ at once, which is how most names that are looked for differ.
inline bool XmlEquals(std::u16string_view text, std::string_view ascii) {
  if (text.size() != ascii.size()) return false;
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (text[i] != static_cast<unsigned char>(ascii[i])) return false;
  }
  return true;
}

// NUL-terminated text of the XML library (null: none) as UTF-8.
inline std::string Utf8FromXml(const char16_t* text) {
  return text == nullptr ? std::string() : Utf8FromWide(text);
}
