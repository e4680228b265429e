#include <gtest/gtest.h>

#include "platform/wide_text.h"

namespace {

TEST(WideText, ConvertsUtf8BothWaysAndReplacesInvalidSequences) {
  static const struct {
    const char* name;
    std::string utf8;
    std::u16string wide;
    std::string back;
  } kCases[] = {
      {"ascii", "Import", u"Import", "Import"},
      {"latin", "caf\xC3\xA9", u"caf\u00E9", "caf\xC3\xA9"},
      {"bmp", "\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
      {"astral", "\xF0\x9F\x93\xBA", u"\U0001F4FA", "\xF0\x9F\x93\xBA"},
      {"lone continuation", "a\x80z", u"a\uFFFDz", "a\xEF\xBF\xBDz"},
      {"truncated", "a\xE2\x82", u"a\uFFFD\uFFFD", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.wide, WideFromUtf8(c.utf8)) << c.name;
    EXPECT_EQ(c.back, Utf8FromWide(WideFromUtf8(c.utf8))) << c.name;
  }
  EXPECT_EQ("\xEF\xBF\xBD", Utf8FromWide(u"\xD800"));
}

TEST(WideText, SurrogatePairsStayWholeAcrossPiecesAndLoneOnesAreReplacedOrKept) {
  const std::string smile = "\xF0\x9F\x98\x80";
  // A pair on every boundary of the conversion's internal pieces.
  for (size_t before : {510u, 511u, 512u, 513u, 1023u}) {
    std::u16string text(before, u'a');
    text += u"\U0001F600z";
    EXPECT_EQ(std::string(before, 'a') + smile + "z", Utf8FromWide(text)) << before;
  }

  // Text in pieces: a high surrogate that ends one waits for the next.
  std::string out;
  char16_t pending = 0;
  AppendUtf8(u"x\xD83D", &out, &pending);
  AppendUtf8(u"\xDE00y\xD83D", &out, &pending);
  AppendUtf8(u"z", &out, &pending);
  FinishUtf8(&out, &pending);
  EXPECT_EQ("x" + smile + "y\xEF\xBF\xBDz", out);
  out.clear();
  AppendUtf8(u"end\xD83D", &out, &pending);
  FinishUtf8(&out, &pending);
  EXPECT_EQ("end\xEF\xBF\xBD", out);

  // A lone surrogate kept as its own three bytes, for a parser to refuse.
  char bytes[16];
  const std::u16string lone = u"a\xDC00" u"b";
  EXPECT_EQ("a\xEF\xBF\xBD" "b", std::string(bytes, EncodeUtf8(lone, bytes)));
  EXPECT_EQ("a\xED\xB0\x80" "b", std::string(bytes, EncodeUtf8(lone, bytes, LoneSurrogate::kKeep)));
}

TEST(WideText, WidensLatin1ByteForByteInBlocksOfAnyLength) {
  std::string all;
  for (int i = 1; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::u16string wide = u"<";
  for (size_t at = 0; at < all.size(); at += 37) {
    AppendWideFromLatin1(std::string_view(all).substr(at, 37), &wide);
  }
  ASSERT_EQ(256u, wide.size());
  EXPECT_EQ(u'<', wide[0]);
  for (int i = 1; i < 256; ++i) EXPECT_EQ(i, wide[i]);
}

TEST(WideText, Utf8OfEveryKindOfUnitAtEveryPlaceOfAText) {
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
        EXPECT_EQ(want, Utf8FromWide(wide)) << c.name;
      }
    }
  }
}

TEST(WideText, LoneSurrogatesKeptWhenAsked) {
  const std::u16string wide =
      std::u16string(u"ab") + char16_t(0xD800) + u"cdefgh" + char16_t(0xDFFF) + u"\U0001F600";
  std::string out(3 * wide.size(), '\0');
  out.resize(EncodeUtf8(wide, out.data(), LoneSurrogate::kKeep));
  EXPECT_EQ("ab\xed\xa0\x80" "cdefgh\xed\xbf\xbf\xf0\x9f\x98\x80", out);
}

TEST(WideText, HighSurrogateBeforeAnASCIIRun) {
  // A high surrogate whose next unit starts a run of ASCII is not a pair.
  std::u16string wide(1, char16_t(0xD83D));
  wide += u"abcdefgh";
  EXPECT_EQ("\xef\xbf\xbd" "abcdefgh", Utf8FromWide(wide));
}

}  // namespace
