#pragma once
// Text of the XML library (UTF-16) as the listings reader wants it: UTF-8, and
// names compared with ASCII names without a conversion.

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 text of the XML library as UTF-8.
std::string Utf8FromXml(const char16_t* text);

// Appends UTF-16 text as UTF-8 to *out. A text may arrive in pieces: a high
// surrogate that ends one piece waits in *pending for the low one that starts the
// next (0: none). A surrogate without its partner becomes U+FFFD; FinishUtf8
// writes a waiting one.
void AppendUtf8(const char16_t* text, size_t length, std::string* out, char16_t* pending);
void FinishUtf8(std::string* out, char16_t* pending);

// True when the NUL-terminated UTF-16 text is exactly the ASCII text.
bool XmlEquals(const char16_t* text, std::string_view ascii);
