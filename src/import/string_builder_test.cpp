/*
 * Tests CStringBuilder: its start size, its growth rule checked by exact capacities, content kept
 * over many growths with zero bytes inside, the append overloads, and Appendf on both sides of the
 * formatting area. Further tests cover Empty keeping the storage and XmlEncode replacing earlier
 * content.
 */
#include "import/string_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Uses length, not the terminator, so content with zero bytes inside compares whole.
std::string Content(const CStringBuilder& b) { return std::string(b.c_str(), b.length()); }

TEST(CStringBuilder, NewBufferIsEmptyWithTheInitialCapacity) {
  CStringBuilder b;
  EXPECT_STREQ("", static_cast<const char*>(b));
  EXPECT_EQ(0u, b.length());
  EXPECT_EQ(500000u, b.capacity());
}

TEST(CStringBuilder, GrowthFollowsTwiceCapacityPlusPiece) {
  static const struct {
    const char* name;
    size_t first;   // bytes appended to a new buffer
    size_t second;  // then these (0: none)
    size_t capacity;
  } kCases[] = {
      {"just below the start size stays", 499999, 0, 500000},
      {"reaching the start size grows once", 499999, 1, 1000001},
      {"one huge piece grows once", 2000000, 0, 3000000},
      {"exact start size grows", 500000, 0, 1000000 + 500000},
      {"second growth from the grown size", 1000000, 1000000, 2 * 2000000 + 1000000},
  };
  for (const auto& c : kCases) {
    CStringBuilder b;
    std::string first(c.first, 'a');
    std::string second(c.second, 'b');
    ASSERT_TRUE(b.Append(first.data(), first.size())) << c.name;
    ASSERT_TRUE(b.Append(second.data(), second.size())) << c.name;
    EXPECT_EQ(c.capacity, b.capacity()) << c.name;
    EXPECT_EQ(c.first + c.second, b.length()) << c.name;
    EXPECT_TRUE(Content(b) == first + second) << c.name;
    EXPECT_EQ('\0', b.c_str()[b.length()]) << c.name;
  }
}

TEST(CStringBuilder, ContentSurvivesManyGrowthsWithEmbeddedZeros) {
  CStringBuilder b;
  std::string want;
  for (int i = 0; i < 3000; ++i) {
    // 3000 pieces of 997 bytes, about 3 MB, force several growths, and the zero at index 5 checks
    // that copies go by length.
    std::string piece(997, static_cast<char>(i % 251));
    piece[5] = '\0';
    want += piece;
    ASSERT_TRUE(b.Append(piece.data(), piece.size()));
  }
  EXPECT_EQ(want.size(), b.length());
  EXPECT_TRUE(Content(b) == want);
}

TEST(CStringBuilder, AppendForms) {
  CStringBuilder b;
  b.Append("abcdef", 3);
  b.Append("xyz", 0);
  b.Append("-text");
  b.Append('!');
  b.Append("");
  EXPECT_EQ("abc-text!", Content(b));
}

TEST(CStringBuilder, AppendfFormatsSmallAndLargePieces) {
  CStringBuilder b;
  EXPECT_TRUE(b.Appendf("%d|%s", 7, "x"));
  EXPECT_EQ("7|x", Content(b));

  // Longer than the formatting area: appended whole, not cut.
  std::string big(70000, 'q');
  b.Empty();
  // 70000 bytes exceed the 65536-byte area, so this goes through the second formatting pass.
  EXPECT_TRUE(b.Appendf("<%s>", big.c_str()));
  EXPECT_EQ("<" + big + ">", Content(b));
}

TEST(CStringBuilder, EmptyKeepsTheGrownStorage) {
  CStringBuilder b;
  std::string big(600000, 'z');
  b.Append(big.data(), big.size());
  size_t grown = b.capacity();
  b.Empty();
  EXPECT_STREQ("", b.c_str());
  EXPECT_EQ(0u, b.length());
  // After Empty the capacity stays at its grown size.
  EXPECT_EQ(grown, b.capacity());
  b.Append("again");
  EXPECT_EQ("again", Content(b));
}

TEST(CStringBuilder, XmlEncode) {
  static const struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\"b&c'd<e>f", "a&#34;b&#38;c&#39;d&#60;e&#62;f"},
      {"say \\\"hi\\\"", "say &#34;hi&#34;"},
      {"lone \\ stays", "lone \\ stays"},
      {"end \\", "end \\"},
      {"\\\\\"", "\\&#34;"},
      {"\xE9t\xE9\n\tx", "\xE9t\xE9\n\tx"},
      {"100% & more", "100% &#38; more"},
  };
  CStringBuilder b;
  // Each XmlEncode call must discard what the buffer held, and the length checks that nothing from
  // before remains.
  b.Append("previous content that must go");
  for (const auto& c : kCases) {
    EXPECT_STREQ(c.want, CStringBuilder::XmlEncode(b, c.in)) << c.in;
    EXPECT_EQ(strlen(c.want), b.length()) << c.in;
  }
}

}  // namespace
