// Settings read from the environment: numbers within a range, or nothing said.

#include "platform/environment.h"

#include <gtest/gtest.h>

#include <climits>

#include "testing/fakes.h"

namespace {

// Each case starts value at 7, so 7 afterwards shows it was left alone; the range is 0 to 3600000.
// A leading blank passes while a trailing one fails, and twenty nines overflow long and fail
// through ERANGE.
TEST(Environment, NumberWithinItsRangeOrLeftAsItWas) {
  static const struct {
    const char* text;  // nullptr: not set
    bool ok;
    long value;  // after the call, which starts from 7
  } kCases[] = {
      {nullptr, true, 7}, {"", true, 7},      {"0", true, 0},     {"3600000", true, 3600000},
      {"3600001", false, 7}, {"-1", false, 7}, {"12s", false, 7},  {" 5", true, 5},
      {"5 ", false, 7},   {"x", false, 7},     {"99999999999999999999", false, 7},
  };
  for (const auto& c : kCases) {
    CScopedEnv env("SKYVARN_TEST_NUMBER", c.text);
    long value = 7;
    EXPECT_EQ(c.ok, EnvironmentNumber("SKYVARN_TEST_NUMBER", 0, 3600000, &value))
        << (c.text ? c.text : "(unset)");
    EXPECT_EQ(c.value, value) << (c.text ? c.text : "(unset)");
  }
}

TEST(Environment, ValueOrTheDefault) {
  {
    CScopedEnv env("SKYVARN_TEST_VALUE", "ca.pem");
    EXPECT_EQ("ca.pem", EnvironmentValue("SKYVARN_TEST_VALUE", "none"));
  }
  // An empty value counts as unset, so the default comes back.
  CScopedEnv empty("SKYVARN_TEST_VALUE", "");
  EXPECT_EQ("none", EnvironmentValue("SKYVARN_TEST_VALUE", "none"));
}

}  // namespace
