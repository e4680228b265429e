#include "listings/record_map.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct CRecord {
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
    auto [it, made] = map.try_emplace(std::string(id));
    EXPECT_EQ(made, expected.count(id) == 0) << id;
    EXPECT_EQ(id, it->first);
    if (made) {
      it->second = std::make_unique<CRecord>();
      order.push_back(id);
    }
    it->second->m_value = i;
    expected[id] = i;
  }
  ASSERT_EQ(expected.size(), map.size());
  for (const auto& [id, value] : expected) {
    auto it = map.find(id);
    ASSERT_NE(map.end(), it) << id;
    EXPECT_EQ(value, it->second->m_value) << id;
  }
  // In the order the ids were first added.
  size_t i = 0;
  for (const auto& [id, record] : map) EXPECT_EQ(order[i++], id);

  for (const char* missing : {"EP", "EP100000000000x", "Ep100000000000", "MV\xC3\xA9", "y"}) {
    EXPECT_EQ(map.end(), map.find(missing)) << missing;
  }
}

TEST(CRecordMap, EmptyClearedAndSwappedMapsFindNothingAndStayUsable) {
  CRecordMap<CRecord> map;
  EXPECT_EQ(map.end(), map.find("EP1"));
  map["EP1"] = std::make_unique<CRecord>(CRecord{1});
  map["EP2"] = std::make_unique<CRecord>(CRecord{2});
  map["EP1"]->m_value = 3;  // the same entry again
  EXPECT_EQ(2u, map.size());
  EXPECT_EQ(3, map.find("EP1")->second->m_value);

  CRecordMap<CRecord> other = std::move(map);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.end(), map.find("EP1"));
  EXPECT_EQ(2, other.find("EP2")->second->m_value);

  other.clear();
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.end(), other.find("EP2"));
  other["EP2"] = std::make_unique<CRecord>(CRecord{4});
  EXPECT_EQ(4, other.find("EP2")->second->m_value);
  EXPECT_EQ(1u, other.size());
}

}  // namespace
