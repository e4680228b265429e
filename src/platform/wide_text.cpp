// UTF-8 and UTF-16 (see wide_text.h). Most text is ASCII: runs of it are copied
// eight units at a time.

#include "platform/wide_text.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsHigh(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Copies the ASCII units at the start of text to out as bytes; returns how many
// there are.
size_t NarrowAsciiPrefix(const char16_t* text, size_t length, char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // Any bit above the low seven ends the run.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 8 <= length; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) !=
        0xFFFF) {
      break;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
  }
#endif
  for (; i < length && text[i] < 0x80; ++i) out[i] = static_cast<char>(text[i]);
  return i;
}

char* PutCodePoint(uint32_t c, char* p) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
    return p;
  }
  if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (c & 0x3F));
  return p;
}

uint32_t Lone(uint32_t c, LoneSurrogate lone) { return lone == LoneSurrogate::kKeep ? c : 0xFFFD; }

}  // namespace

std::u16string WideFromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t len = b < 0x80                ? 1
                       : (b & 0xE0) == 0xC0   ? 2
                       : (b & 0xF0) == 0xE0   ? 3
                       : (b & 0xF8) == 0xF0   ? 4
                                              : 0;
    uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      ok = (cc & 0xC0) == 0x80;
      c = (c << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // One replacement for each byte that starts no character.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}

void AppendWideFromLatin1(std::string_view text, std::u16string* out) {
  const size_t at = out->size();
  out->resize(at + text.size());
  char16_t* wide = out->data() + at;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each widened by a zero byte above it.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i), _mm_unpacklo_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i + 8), _mm_unpackhi_epi8(b, zero));
  }
#endif
  for (; i < text.size(); ++i) wide[i] = bytes[i];
}

std::string Utf8FromWide(std::u16string_view text) {
  std::string out;
  char16_t pending = 0;
  AppendUtf8(text, &out, &pending);
  FinishUtf8(&out, &pending);
  return out;
}

namespace {

// EncodeUtf8, where AppendUtf8 can have it inline: most texts it converts are a
// few units long, and a call per text is a good part of their cost.
inline size_t Encode(std::u16string_view text, char* out, LoneSurrogate lone, char16_t* pending) {
  char* p = out;
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  if (pending != nullptr && *pending != 0 && n > 0) {
    if (IsLow(s[0])) {
      p = PutCodePoint(0x10000 + ((*pending - 0xD800u) << 10) + (s[0] - 0xDC00u), p);
      i = 1;
    } else {
      p = PutCodePoint(Lone(*pending, lone), p);
    }
    *pending = 0;
  }
  while (i < n) {
    const size_t ascii = NarrowAsciiPrefix(s + i, n - i, p);
    p += ascii;
    i += ascii;
    if (i == n) break;
    uint32_t c = s[i++];
    if (IsHigh(c)) {
      if (i == n && pending != nullptr) {
        *pending = static_cast<char16_t>(c);
        break;
      }
      if (i < n && IsLow(s[i])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00u);
      } else {
        c = Lone(c, lone);
      }
    } else if (IsLow(c)) {
      c = Lone(c, lone);
    }
    p = PutCodePoint(c, p);
  }
  return static_cast<size_t>(p - out);
}

}  // namespace

size_t EncodeUtf8(std::u16string_view text, char* out, LoneSurrogate lone, char16_t* pending) {
  return Encode(text, out, lone, pending);
}

void AppendUtf8(std::u16string_view text, std::string* out, char16_t* pending) {
  // A piece at a time through a buffer on the stack: growing the string to the
  // worst case (three bytes a unit) and back would first fill three times the
  // text's length with zeros. A pair split between two pieces waits in between.
  char16_t own = 0;
  char16_t* waiting = pending != nullptr ? pending : &own;
  constexpr size_t kPieceUnits = 512;
  char piece[3 * kPieceUnits + 4];
  while (!text.empty()) {
    const size_t units = text.size() < kPieceUnits ? text.size() : kPieceUnits;
    out->append(piece, Encode(text.substr(0, units), piece, LoneSurrogate::kReplace, waiting));
    text.remove_prefix(units);
  }
  if (pending == nullptr) FinishUtf8(out, &own);
}

void FinishUtf8(std::string* out, char16_t* pending) {
  if (*pending == 0) return;
  *pending = 0;
  out->append("\xEF\xBF\xBD");
}
