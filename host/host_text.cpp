// UTF-8 and UTF-16 conversions of the stand-in (see host_text.h).

#include "host/host_text.h"

#include <cstdint>
#include <cstring>

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  AppendUtf8FromUtf16(text, &out);
  return out;
}

void AppendUtf8FromUtf16(std::u16string_view text, std::string* target) {
  // At least the exact size first (a surrogate pair is counted 3 + 3 for its 4
  // bytes and trimmed at the end), then the bytes in place.
  size_t bytes = 0;
  // For u"é😀" this counts 2 for é and 3 + 3 for the pair, 8 bytes, of which 6 are written.
  for (char16_t c : text) bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  std::string& out = *target;
  const size_t start = out.size();
  out.resize(start + bytes);
  out.resize(start + EncodeUtf8(text, out.data() + start));
}

size_t EncodeUtf8(std::u16string_view text, char* out, LoneSurrogate lone) {
  char* p = out;
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII four units at a time.
    while (n - i >= 4) {
      uint64_t units;
      memcpy(&units, s + i, sizeof units);
      if ((units & 0xFF80FF80FF80FF80ull) != 0) break;
      p[0] = static_cast<char>(s[i]);
      p[1] = static_cast<char>(s[i + 1]);
      p[2] = static_cast<char>(s[i + 2]);
      p[3] = static_cast<char>(s[i + 3]);
      p += 4;
      i += 4;
    }
    if (i == n) break;
    uint32_t c = s[i++];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      continue;
    }
    // A high surrogate combines only with a low surrogate right after it, so D83D DE00 gives
    // 0x1F600. A high surrogate before anything else stays alone, and the next unit is handled on
    // its own.
    if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF && lone == LoneSurrogate::kReplace) {
      c = 0xFFFD;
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
  }
  return static_cast<size_t>(p - out);
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Each input byte makes at most one UTF-16 unit (four bytes make two), so the input size is
  // enough.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      ok = (cc & 0xC0) == 0x80;
      c = (c << 6) | (cc & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past 0x10FFFF and encoded surrogates are refused. A bad sequence
    // yields one U+FFFD and moves on by a single byte, so C0 80 becomes two U+FFFD: one for the
    // overlong lead, one for the stray continuation.
    if (!ok || c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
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
