/*
 * Checks the JSON reader and writer against fixed texts. One document shaped like a save request
 * is read back member by member. A table of broken texts lists the exact error message each must
 * give. A last case shows which characters JsonQuote escapes.
 */
#include "json.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseJson, ReadsTheSaveRequestShape) {
  CJsonValue v;
  std::string err;
  ASSERT_TRUE(ParseJson(
      " {\"revision\":\"ab\",\"options\":{\"DownloadZip\":false,\"n\":-1.5e2,\"z\":null},"
      "\"channels\":[{\"key\":\"7|W\\u00c4\\ud83d\\ude00\",\"value\":\"52,1\\n\"}],\"e\":[]} ",
      &v, &err))
      << err;
  EXPECT_EQ(v.Find("revision")->m_string, "ab");
  EXPECT_FALSE(v.Find("options")->Find("DownloadZip")->m_bool);
  EXPECT_EQ(v.Find("options")->Find("DownloadZip")->m_type, CJsonValue::Type::kBool);
  EXPECT_EQ(v.Find("options")->Find("n")->m_number, -150.0);
  EXPECT_EQ(v.Find("options")->Find("z")->m_type, CJsonValue::Type::kNull);
  const CJsonValue& entry = v.Find("channels")->m_array.at(0);
  EXPECT_EQ(entry.Find("key")->m_string, "7|W\xC3\x84\xF0\x9F\x98\x80");
  EXPECT_EQ(entry.Find("value")->m_string, "52,1\n");
  EXPECT_TRUE(v.Find("e")->m_array.empty());
  // Find gives nullptr for an absent member rather than a null value.
  EXPECT_EQ(v.Find("missing"), nullptr);
}

// Each message must match in full, offset included, so changing a message or how offsets are
// counted breaks this table.
TEST(ParseJson, RefusesBrokenText) {
  static const struct {
    const char* in;
    const char* err;
  } kCases[] = {
      {"", "Bad JSON at offset 0: value expected"},
      {"{\"a\":1,}", "Bad JSON at offset 7: name expected"},
      {"[1 2]", "Bad JSON at offset 3: ',' or ']' expected"},
      {"\"abc", "Bad JSON at offset 4: unterminated string"},
      {"\"\\ud800\"", "Bad JSON at offset 7: lone surrogate"},
      {"\"a\nb\"", "Bad JSON at offset 3: control character in a string"},
      {"tru", "Bad JSON at offset 0: unknown word"},
      {"{} x", "Bad JSON at offset 3: text after the value"},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
       "Bad JSON at offset 33: nested too deeply"},
  };
  for (const auto& c : kCases) {
    CJsonValue v;
    std::string err;
    EXPECT_FALSE(ParseJson(c.in, &v, &err)) << c.in;
    EXPECT_EQ(err, c.err) << c.in;
  }
}

TEST(JsonQuote, EscapesWhatJsonAndHtmlNeed) {
  EXPECT_EQ(JsonQuote("a\"b\\c\r\n\t\x01</script>"),
            "\"a\\\"b\\\\c\\r\\n\\t\\u0001\\u003c/script>\"");
  EXPECT_EQ(JsonQuote("WÄ"), "\"WÄ\"");
}

}  // namespace
