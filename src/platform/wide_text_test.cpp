#include <gtest/gtest.h>

#include "platform/dispatch.h"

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

}  // namespace
