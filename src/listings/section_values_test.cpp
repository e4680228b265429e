#include "listings/section_values.h"

#include <gtest/gtest.h>

#include <string>

#include "listings/record_builder_test_util.h"

namespace {

using namespace record_builder;
using section_values::EqualsIgnoringAsciiCase;
using section_values::ReadDecimal;
using section_values::TakeFirstChildValue;

TEST(ReadDecimal, ReadsLikeAtoiAndStopsAtTheLimits) {
  static const struct {
    const char* text;
    int32_t want;
  } kCases[] = {
      {"0", 0},
      {"7", 7},
      {"-1", -1},
      {"+12", 12},
      {"  \t\n\v\f\r42", 42},
      {"12abc", 12},
      {"3.9", 3},
      {"007", 7},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"1 2", 1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
      {"-00000000000000000000001", -1},
      {"\302\2405", 0},  // a no-break space is not a blank
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.want, ReadDecimal(c.text)) << '"' << c.text << '"';
  }
}

TEST(EqualsIgnoringAsciiCase, FoldsAsciiLettersOnly) {
  static const struct {
    const char* a;
    const char* b;
    bool equal;
  } kCases[] = {
      {"TV-PG", "tv-pg", true},
      {"beach VOLLEYBALL", "Beach volleyball", true},
      {"", "", true},
      {"Drama", "Dram", false},
      {"Dram", "Drama", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // the bytes beside the letter ranges do not fold
      {"[", "{", false},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\xa9", false},  // accented letters are not folded
      {"\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.equal, EqualsIgnoringAsciiCase(c.a, c.b)) << c.a << " / " << c.b;
  }
}

TEST(TakeFirstChildValue, GivesTheFirstChildNodesValueWhateverItsKind) {
  std::string value = "kept";
  EXPECT_FALSE(TakeFirstChildValue(*El("title", {}), &value));
  EXPECT_EQ("kept", value);

  EXPECT_TRUE(TakeFirstChildValue(*El("title", {}, Text("A & B"), Text("second")), &value));
  EXPECT_EQ("A & B", value);

  EXPECT_TRUE(TakeFirstChildValue(*El("title", {}, Text("")), &value));
  EXPECT_EQ("", value);

  value = "kept";
  EXPECT_TRUE(TakeFirstChildValue(*El("title", {}, El("b", {}, Text("bold")), Text("x")), &value));
  EXPECT_EQ("", value) << "an element's own value is empty";

  EXPECT_TRUE(TakeFirstChildValue(*El("title", {}, Comment(" c "), Text("x")), &value));
  EXPECT_EQ(" c ", value);
}

}  // namespace
