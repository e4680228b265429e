// One entry applied by the program's mapping to a station of the entry's key.

#include "entry_preview.h"

#include <gtest/gtest.h>

namespace {

TEST(CEntryPreview, AppliesTheEntryToAStationOfItsKey) {
  CEntryPreview preview;
  // Each case gives a Channels key and value, whether Effect accepts the entry, and the expected
  // station after the mapping; want stays empty for entries that are rejected.
  static const struct {
    const char* key;
    const char* value;
    bool taken;
    CEntryEffect want;
  } kCases[] = {
      {"7", "52,1", true, {52, 7, 1, true}},
      {"7", "52,0", true, {52, 7, 0, false}},
      {"9|WXYZ", "36,11,3", true, {36, 11, 3, true}},
      {"12", " 40 , 5 ", true, {40, 12, 5, true}},
      {"123456", "1,0,0", true, {1, 0, 0, false}},
      {"07", "1,1", false, {}},
      {"7", "52", false, {}},
      {"7|", "52,1", false, {}},
  };
  for (const auto& c : kCases) {
    CEntryEffect got;
    const std::string name = std::string(c.key) + "=" + c.value;
    ASSERT_EQ(preview.Effect({c.key, c.value}, &got), c.taken) << name;
    // For rejected entries only the false result is checked, and got is not compared.
    if (!c.taken) continue;
    EXPECT_EQ(got.m_rfChannel, c.want.m_rfChannel) << name;
    EXPECT_EQ(got.m_referenceChannel, c.want.m_referenceChannel) << name;
    EXPECT_EQ(got.m_subChannel, c.want.m_subChannel) << name;
    EXPECT_EQ(got.m_hd, c.want.m_hd) << name;
  }
}

}  // namespace
