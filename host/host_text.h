#pragma once
// UTF-8 and UTF-16 conversions of the stand-in (invalid sequences become U+FFFD,
// unless told otherwise).

#include <string>
#include <string_view>

std::string Utf8FromUtf16(std::u16string_view text);
// Appends the UTF-8 form of text to *out.
void AppendUtf8FromUtf16(std::u16string_view text, std::string* out);
// How EncodeUtf8 writes a surrogate without its partner: as U+FFFD, or as its own
// three-byte form, which no UTF-8 reader takes (an XML parser refuses it where it
// stands).
enum class LoneSurrogate { kReplace, kKeep };
// Writes the UTF-8 form of text to out, which has room for 3 bytes a unit of
// text; returns the bytes written.
size_t EncodeUtf8(std::u16string_view text, char* out,
                  LoneSurrogate lone = LoneSurrogate::kReplace);
std::u16string Utf16FromUtf8(std::string_view text);
