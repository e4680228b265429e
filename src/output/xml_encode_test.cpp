// The EPG documents' text: escapes and the ISO-8859-1 form.

#include "output/xml_encode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// WriteEpgText's output for in. The room it asks for is followed by guard bytes,
// which must stay untouched.
std::string EpgText(std::string_view in) {
  // The room is kEpgTextGrowth bytes per input byte, the bound the header promises; three double
  // quotes get 15 bytes, which "&#34;&#34;&#34;" fills exactly.
  const size_t room = kEpgTextGrowth * in.size();
  // The guard follows the room, so any byte written past the room changes a '~' and fails the
  // check on the guard below.
  const std::string guard(16, '~');
  std::string out(room, '\0');
  out += guard;
  // The returned pointer minus the start of the buffer is the number of bytes written.
  const size_t written = WriteEpgText(in, out.data()) - out.data();
  EXPECT_LE(written, room) << in;
  EXPECT_EQ(out.substr(room), guard) << in;
  // Drops the unused room and the guard, leaving only what was written for the comparison.
  out.resize(written);
  return out;
}

TEST(WriteEpgText, EscapesAndWritesLatin1InOnePass) {
  static const struct {
    const char* name;
    const char* in;
    const char* want;
  } kCases[] = {
      {"ASCII", "abc", "abc"},
      {"empty", "", ""},
      {"the five characters", "Tom & Jerry <\"Live\"> 'x'",
       "Tom &#38; Jerry &#60;&#34;Live&#34;&#62; &#39;x&#39;"},
      {"backslash quotes", "say \\\"hi\\\"", "say &#34;hi&#34;"},
      {"a lone backslash inside", "lone \\ stays", "lone \\ stays"},
      {"line breaks and tabs", "line\nbreak\ttab", "line\nbreak\ttab"},
      {"Latin-1 and a stray byte together", "caf\xC3\xA9 \x80", "caf\xE9 \x80"},
      {"Latin-1 letters become single bytes", "caf\xC3\xA9 \xC3\xBF \xC2\xA0", "caf\xE9 \xFF \xA0"},
      {"BMP above FF", "\xE2\x82\xAC 5", "&#8364; 5"},
      {"beyond the BMP", "\xF0\x9F\x98\x80!", "&#128512;!"},
      {"a stray continuation byte is copied", "a\x80z", "a\x80z"},
      {"a truncated sequence is copied", "a\xE2\x82", "a\xE2\x82"},
      {"an overlong form is copied", "\xC0\xAF", "\xC0\xAF"},
      {"escapes between characters beyond ASCII", "\xE2\x82\xAC&\xC3\xA9<\\\"",
       "&#8364;&#38;\xE9&#60;&#34;"},
      {"a lone backslash stays, also at the end", "\\ end \\", "\\ end \\"},
      {"backslash quote is one quote", "a\\\"\xF0\x9F\x98\x80\"", "a&#34;&#128512;&#34;"},
      {"a backslash before backslash quote", "\\\\\"", "\\&#34;"},
      {"a quote inside a broken sequence", "\xC3\"\xA9", "\xC3&#34;\xA9"},
      {"the most growth: every byte escaped", "\"\"\"", "&#34;&#34;&#34;"},
      {"references of two-byte characters", "\xC4\x80\xDF\xBF", "&#256;&#2047;"},
      {"the largest reference", "\xF4\x8F\xBF\xBF", "&#1114111;"},
      {"apostrophes", "'''", "&#39;&#39;&#39;"},
      {"a long plain run before an escape",
       "a long plain run before an escape & after it, then caf\xC3\xA9",
       "a long plain run before an escape &#38; after it, then caf\xE9"},
  };
  // Each case's name is printed with a failure, so a mismatch names its case.
  for (const auto& c : kCases) EXPECT_EQ(EpgText(c.in), c.want) << c.name;
}

TEST(WriteEpgText, AnEscapeOrALatin1LetterAnywhereInAPlainRun) {
  // Plain runs are copied in pieces of eight and four bytes: every length up to
  // beyond two pieces, with the one byte that is not plain at every position.
  for (size_t length = 1; length <= 20; ++length) {
    // Moving the one byte that is not plain through every position puts it inside an eight-byte
    // piece, a four-byte piece or the byte-by-byte tail; lengths up to 20 reach past two
    // eight-byte pieces.
    for (size_t at = 0; at < length; ++at) {
      const std::string before(at, 'a');
      const std::string after(length - at - 1, 'z');
      // '&' grows from one byte to five, while the two bytes of U+00E9 shrink to the single byte
      // 0xE9.
      EXPECT_EQ(EpgText(before + "&" + after), before + "&#38;" + after) << length << " " << at;
      EXPECT_EQ(EpgText(before + "\xC3\xA9" + after), before + "\xE9" + after)
          << length << " " << at;
    }
    // An all-plain run has no stop; length 13, for example, is copied as 8, then 4, then 1.
    EXPECT_EQ(EpgText(std::string(length, 'p')), std::string(length, 'p')) << length;
  }
}

}  // namespace
