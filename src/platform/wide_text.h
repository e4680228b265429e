#pragma once
// Text between UTF-8 and UTF-16 (the automation layer's strings, the XML
// library's text, the importer's documents): the one implementation of the
// conversions. Invalid UTF-8 and a surrogate without its partner become U+FFFD,
// unless told otherwise.

#include <cstddef>
#include <string>
#include <string_view>

std::u16string WideFromUtf8(std::string_view text);
// Appends ISO-8859-1 text to *out as UTF-16: each byte is one character.
void AppendWideFromLatin1(std::string_view text, std::u16string* out);
std::string Utf8FromWide(std::u16string_view text);

// How a surrogate without its partner is written: as U+FFFD, or as its own
// three-byte form, which no UTF-8 reader takes (an XML parser refuses it where
// it stands).
enum class LoneSurrogate { kReplace, kKeep };

// Writes the UTF-8 form of text to out, which has room for three bytes a unit
// (and one more when *pending holds a surrogate); returns the bytes written.
// Text that arrives in pieces passes pending: a high surrogate that ends one
// piece waits there (0: none) for the low one that starts the next, and
// FinishUtf8 writes one that waits in vain.
size_t EncodeUtf8(std::u16string_view text, char* out,
                  LoneSurrogate lone = LoneSurrogate::kReplace, char16_t* pending = nullptr);
// Appends the UTF-8 form of text to *out (pending: as for EncodeUtf8).
void AppendUtf8(std::u16string_view text, std::string* out, char16_t* pending = nullptr);
void FinishUtf8(std::string* out, char16_t* pending);
