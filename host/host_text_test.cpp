// UTF-8 and UTF-16 conversions of the stand-in.

#include "host/host_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostText, Utf8OfEveryKindOfUnitAtEveryPlaceOfAText) {
  // Each piece with its UTF-8 form; a lone surrogate becomes U+FFFD.
  static const struct {
    const char* name;
    std::u16string wide;
    std::string utf8;
  } kPieces[] = {
      {"ASCII", u"a", "a"},
      {"DEL", u"\u007f", "\x7f"},
      {"two bytes", u"\u0080", "\xc2\x80"},
      {"Latin-1", u"\u00e9", "\xc3\xa9"},
      {"last of two bytes", u"\u07ff", "\xdf\xbf"},
      {"three bytes", u"\u0800", "\xe0\xa0\x80"},
      {"CJK", u"\u4e2d", "\xe4\xb8\xad"},
      {"last BMP unit", u"\uffff", "\xef\xbf\xbf"},
      {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"last code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      {"lone high surrogate", std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\xef\xbf\xbd"},
  };
  for (const auto& c : kPieces) {
    // The piece after 0 to 9 ASCII units and before 0 to 9 more, so it falls
    // on every place of a run of four and at the very end.
    for (size_t before = 0; before < 10; ++before) {
      for (size_t after = 0; after < 10; ++after) {
        const std::u16string wide =
            std::u16string(before, u'x') + c.wide + std::u16string(after, u'y');
        const std::string want = std::string(before, 'x') + c.utf8 + std::string(after, 'y');
        std::string out(3 * wide.size(), '\0');
        out.resize(EncodeUtf8(wide, out.data()));
        EXPECT_EQ(want, out) << c.name << " after " << before << " before " << after;
        EXPECT_EQ(want, Utf8FromUtf16(wide)) << c.name;
      }
    }
  }
}

TEST(HostText, LoneSurrogatesKeptWhenAsked) {
  const std::u16string wide =
      std::u16string(u"ab") + char16_t(0xD800) + u"cdefgh" + char16_t(0xDFFF) + u"\U0001F600";
  std::string out(3 * wide.size(), '\0');
  out.resize(EncodeUtf8(wide, out.data(), LoneSurrogate::kKeep));
  EXPECT_EQ("ab\xed\xa0\x80" "cdefgh\xed\xbf\xbf\xf0\x9f\x98\x80", out);
}

TEST(HostText, HighSurrogateBeforeAnASCIIRun) {
  // A high surrogate whose next unit starts a run of ASCII is not a pair.
  std::u16string wide(1, char16_t(0xD83D));
  wide += u"abcdefgh";
  EXPECT_EQ("\xef\xbf\xbd" "abcdefgh", Utf8FromUtf16(wide));
}

}  // namespace
