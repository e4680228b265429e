#pragma once
// Text of the EPG documents: escaping for attribute values and element content,
// and the documents' character set (ISO-8859-1).

#include <cstddef>
#include <cstdint>
#include <string_view>

// The most bytes WriteEpgText writes for one byte of its input ('"' becomes "&#34;").
constexpr size_t kEpgTextGrowth = 5;

// Writes UTF-8 text escaped and in ISO-8859-1 to out, which has room for
// kEpgTextGrowth * utf8.size() bytes, and returns the end of what it wrote: '"',
// '&', '\'', '<' and '>' as "&#34;", "&#38;", "&#39;", "&#60;" and "&#62;", a
// backslash followed by a double quote as one "&#34;" (the backslash is dropped),
// line breaks and tabs as they are; U+0000..U+00FF as one byte each, every
// character above as "&#N;" (decimal). A byte that does not start a well-formed
// UTF-8 sequence is copied as it is.
char* WriteEpgText(std::string_view utf8, char* out);

// The length of the well-formed multi-byte UTF-8 sequence at the start of text (2
// to 4) and its code point in *code, or 0 (with *code unchanged) when the bytes
// there are not one: an ASCII byte, a stray or truncated sequence, an overlong
// form, a surrogate, or a code point above U+10FFFF. text must not be empty.
size_t DecodeUtf8(std::string_view text, uint32_t* code);
