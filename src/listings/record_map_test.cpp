// CRecordMap: records by id through growth, clearing, moves and copies.

#include "listings/record_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct CRecord {
  std::string m_id;
  int m_value = 0;
};

// Ids the way the service writes them, plus the ones that are easy to get wrong:
// empty, differing in case only, prefixes of one another, and bytes beyond ASCII.
std::string IdNumber(int i) {
  switch (i % 5) {
    case 0:
      return "EP" + std::to_string(100000000000 + i);
    case 1:
      return "ep" + std::to_string(100000000000 + i);
    case 2:
      return std::string(static_cast<size_t>(i % 40), 'x');  // "" and prefixes
    case 3:
      return "MV\xC3\xA9" + std::to_string(i);
    default:
      return std::to_string(i) + std::string(30, 'z');  // beyond the short-string size
  }
}

TEST(CRecordMap, AgreesWithAnOrderedMapThroughGrowth) {
  CRecordMap<CRecord> map;
  std::map<std::string, int> expected;
  std::vector<std::string> order;
  for (int i = 0; i < 5000; ++i) {
    const std::string id = IdNumber(i);
    auto [record, made] = map.Add(id);
    EXPECT_EQ(made, expected.count(id) == 0) << id;
    EXPECT_EQ(id, record->m_id);
    if (made) order.push_back(id);
    record->m_value = i;
    expected[id] = i;
  }
  ASSERT_EQ(expected.size(), map.size());
  for (const auto& [id, value] : expected) {
    const CRecord* record = map.Find(id);
    ASSERT_NE(nullptr, record) << id;
    EXPECT_EQ(value, record->m_value) << id;
    EXPECT_EQ(record, &map.at(map.Position(id))) << id;
  }
  // In the order the ids were first added.
  size_t i = 0;
  for (const CRecord& record : map) EXPECT_EQ(order[i++], record.m_id);

  for (const char* missing : {"EP", "EP100000000000x", "Ep100000000000", "MV\xC3\xA9", "y"}) {
    EXPECT_EQ(nullptr, map.Find(missing)) << missing;
    EXPECT_EQ(CRecordMap<CRecord>::npos, map.Position(missing)) << missing;
  }
}

TEST(CRecordMap, EmptyClearedAndSwappedMapsFindNothingAndStayUsable) {
  CRecordMap<CRecord> map;
  EXPECT_EQ(nullptr, map.Find("EP1"));
  map.Add("EP1").first->m_value = 1;
  map.Add("EP2").first->m_value = 2;
  EXPECT_FALSE(map.Add("EP1").second);  // the same record again
  map.Add("EP1").first->m_value = 3;
  EXPECT_EQ(2u, map.size());
  EXPECT_EQ(3, map.Find("EP1")->m_value);

  CRecordMap<CRecord> other = std::move(map);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(nullptr, map.Find("EP1"));
  EXPECT_EQ(2, other.Find("EP2")->m_value);

  CRecordMap<CRecord> copy = other;  // a copy finds its own records
  copy.Find("EP2")->m_value = 5;
  EXPECT_EQ(2, other.Find("EP2")->m_value);
  EXPECT_EQ(5, copy.Find("EP2")->m_value);

  other.clear();
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(nullptr, other.Find("EP2"));
  other.Add("EP2").first->m_value = 4;
  EXPECT_EQ(4, other.Find("EP2")->m_value);
  EXPECT_EQ(1u, other.size());
}

}  // namespace
