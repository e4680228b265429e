// UTF-16 to UTF-8 for the listings reader, ASCII runs eight units at a time.

#include "listings/xml_text.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The number of ASCII units at the start of text.
size_t AsciiPrefix(const char16_t* text, size_t length) {
  size_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time: any bit above the low seven ends the prefix.
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; i + 8 <= length; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) !=
        0xFFFF) {
      break;
    }
  }
#endif
  while (i < length && text[i] < 0x80) ++i;
  return i;
}

// Copies ASCII units as bytes.
void NarrowAscii(const char16_t* text, size_t length, char* out) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= length; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(units, units));
  }
#endif
  for (; i < length; ++i) out[i] = static_cast<char>(text[i]);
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

bool IsHigh(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

void AppendUtf8(const char16_t* text, size_t length, std::string* out, char16_t* pending) {
  if (length == 0) return;
  const size_t start = out->size();
  // At most three bytes a unit (a pair: 4 bytes for 2 units), and a waiting one.
  out->resize(start + 3 * length + 3);
  char* p = out->data() + start;
  size_t i = 0;
  if (*pending != 0) {
    if (IsLow(text[0])) {
      p = PutCodePoint(0x10000 + ((*pending - 0xD800u) << 10) + (text[0] - 0xDC00u), p);
      i = 1;
    } else {
      p = PutCodePoint(0xFFFD, p);
    }
    *pending = 0;
  }
  for (;;) {
    // Names and most texts are ASCII, and most of any text is.
    const size_t ascii = AsciiPrefix(text + i, length - i);
    NarrowAscii(text + i, ascii, p);
    p += ascii;
    i += ascii;
    if (i == length) break;
    uint32_t c = text[i++];
    if (IsHigh(c)) {
      if (i == length) {
        *pending = static_cast<char16_t>(c);
        break;
      }
      if (IsLow(text[i])) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
      } else {
        c = 0xFFFD;
      }
    } else if (IsLow(c)) {
      c = 0xFFFD;
    }
    p = PutCodePoint(c, p);
    if (i == length) break;
  }
  out->resize(static_cast<size_t>(p - out->data()));
}

void FinishUtf8(std::string* out, char16_t* pending) {
  if (*pending == 0) return;
  *pending = 0;
  out->append("\xEF\xBF\xBD");
}

std::string Utf8FromXml(const char16_t* text) {
  std::string out;
  if (text && *text) {
    char16_t pending = 0;
    AppendUtf8(text, std::char_traits<char16_t>::length(text), &out, &pending);
    FinishUtf8(&out, &pending);
  }
  return out;
}

bool XmlEquals(const char16_t* text, std::string_view ascii) {
  for (char c : ascii) {
    if (*text++ != static_cast<unsigned char>(c)) return false;
  }
  return *text == 0;
}
