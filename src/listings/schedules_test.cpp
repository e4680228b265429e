// The schedules section: the airings, their shared texts, ratings and flags.

#include <gtest/gtest.h>

#include <string>

#include "listings/process_data.h"
#include "listings/record_builder_test_util.h"
#include "testing/fakes.h"

namespace {

using namespace record_builder;

// Every field of a schedule, in declaration order, so that one comparison checks all.
std::string Fields(const CSchedule& s) {
  // Each CSharedText joins a std::string_view through the operator+ overloads into a std::string,
  // and the two flags print as their name or "-". A record with nothing set therefore gives
  // "|||||||-|-||||": seven empty texts, the two dashes, then four empty texts.
  return s.m_programId + "|" + s.m_stationId + "|" + s.m_time + "|" + s.m_duration + "|" +
         s.m_tvRating + "|" + s.m_stereo + "|" + s.m_closeCaptioned + "|" +
         (s.m_repeat ? "repeat" : "-") + "|" + (s.m_hdtv ? "hdtv" : "-") + "|" + s.m_dolby + "|" +
         s.m_subTitled + "|" + s.m_partNumber + "|" + s.m_partTotal;
}

// The fixture's data lives for the whole test, so each Parse appends to the records of the earlier
// ones. The checks read the newest record with back() and count the total.
class SchedulesTest : public ::testing::Test {
 protected:
  // Parses one schedules section holding the given records.
  template <typename... Kids>
  void Parse(Kids&&... kids) {
    auto section = Section("schedules", std::forward<Kids>(kids)...);
    // EXPECT_EQ does not stop the test, so the record checks below still run when ReadSection
    // returns something other than 0.
    EXPECT_EQ(0, ReadSection(data, section));
  }

  CFakePlatform fake;
  CProcessData data{fake.platform};
};

TEST_F(SchedulesTest, ReadsEveryAttributeAsWrittenAndKeepsDocumentOrder) {
  Parse(Text("\n  "),
        El("schedule",
           {{"program", "EP0001"},
            {"station", "10021"},
            {"time", "2005-09-16T04:00:00Z"},
            {"duration", "PT01H30M"},
            {"tvRating", "TV-PG"},
            {"stereo", "true"},
            {"closeCaptioned", "True"},
            {"repeat", "true"},
            {"hdtv", "true"},
            {"dolby", "Dolby "},
            {"subTitled", " x&y"}},
           Text(" "), El("part", {{"number", "1"}, {"total", "2"}})),
        Comment(" a schedule "), El("Schedule", {{"program", "case"}}),
        El("programs", {{"program", "other"}}), Text("\n"),
        // Attributes in another order, values with blanks and UTF-8 kept as they are.
        El("schedule", {{"subTitled", "\xc3\xa9"}, {"station", " 2 "}, {"program", "ep0001"}}));

  // Only the two lower-case schedule elements become records. The texts, the comment, the
  // "Schedule" element and the "programs" element add none.
  ASSERT_EQ(2u, data.m_schedules.size());
  // Traced: "TV-PG" goes through the rating table to "TVPG", while stereo and closeCaptioned are
  // texts and keep "true" and "True" as written. Repeat and hdtv are flags, "Dolby " and " x&y"
  // keep their blanks, and the part child gives 1 and 2.
  EXPECT_EQ("EP0001|10021|2005-09-16T04:00:00Z|PT01H30M|TVPG|true|True|repeat|hdtv|Dolby | x&y|1|2",
            Fields(data.m_schedules[0]));
  // Attributes in another order are still found, and every field not given stays empty with both
  // flags false.
  EXPECT_EQ("ep0001| 2 ||||||-|-||\xc3\xa9||", Fields(data.m_schedules[1]));
  EXPECT_TRUE(data.m_programs.empty());
  EXPECT_TRUE(data.m_stations.empty());
  EXPECT_EQ("", fake.console.m_out);
}

TEST_F(SchedulesTest, TranslatesTvRatingsThroughTheTableIgnoringCase) {
  static const struct {
    const char* rating;  // null: no attribute
    const char* code;
  } kCases[] = {
      {"TV-G", "TVG"},  {"TV-Y", "TVY"},   {"TV-Y7", "TVY7"}, {"TV-PG", "TVPG"}, {"TV-14", "TV14"},
      {"TV-MA", "TVM"}, {"tv-pg", "TVPG"}, {"Tv-mA", "TVM"},  {"tv-y7", "TVY7"}, {"TV-Y7-FV", ""},
      {"TVMA", ""},     {"TV-MA ", ""},    {" TV-G", ""},     {"TV-", ""},       {"", ""},
      {"PG", ""},       {nullptr, ""},
  };
  for (const auto& c : kCases) {
    Parse(El("schedule", AttrsIf({{"program", "EP1"}, {"tvRating", c.rating}})));
    ASSERT_FALSE(data.m_schedules.empty());
    // Only an exact match after folding ASCII case is translated, so "Tv-mA" gives "TVM".
    // "TV-Y7-FV", "TV-MA " and " TV-G" match no row and give an empty rating, as does a missing
    // attribute.
    EXPECT_EQ(c.code, data.m_schedules.back().m_tvRating) << (c.rating ? c.rating : "(absent)");
  }
  // Each case appends one record, so the total equals the number of cases.
  EXPECT_EQ(std::size(kCases), data.m_schedules.size());
}

TEST_F(SchedulesTest, RepeatAndHdtvAreTrueOnlyForTheWordTrue) {
  static const struct {
    const char* value;  // null: no attribute
    bool set;
  } kCases[] = {
      {"true", true},   {"True", true},   {"TRUE", true},   {"tRuE", true},
      {"false", false}, {"1", false},     {"yes", false},   {"", false},
      {"true ", false}, {" true", false}, {"truex", false}, {nullptr, false},
  };
  for (const auto& c : kCases) {
    // Two records per case, so each flag is checked alone and the other must stay false.
    Parse(El("schedule", AttrsIf({{"repeat", c.value}})),
          El("schedule", AttrsIf({{"hdtv", c.value}})));
    ASSERT_GE(data.m_schedules.size(), 2u);
    const CSchedule& repeat = data.m_schedules[data.m_schedules.size() - 2];
    const CSchedule& hdtv = data.m_schedules.back();
    const char* name = c.value ? c.value : "(absent)";
    EXPECT_EQ(c.set, repeat.m_repeat) << name;
    EXPECT_FALSE(repeat.m_hdtv) << name;
    EXPECT_EQ(c.set, hdtv.m_hdtv) << name;
    EXPECT_FALSE(hdtv.m_repeat) << name;
  }
}

TEST_F(SchedulesTest, PartChildrenAreAllReadALaterOneReplacingWhatItCarries) {
  static const struct {
    const char* name;
    Attrs first;
    Attrs second;
    const char* number;
    const char* total;
  } kCases[] = {
      {"second carries only total", {{"number", "1"}, {"total", "2"}}, {{"total", "3"}}, "1", "3"},
      {"second carries both",
       {{"number", "1"}, {"total", "2"}},
       {{"number", "2"}, {"total", "4"}},
       "2",
       "4"},
      {"second carries nothing", {{"number", "1"}, {"total", "2"}}, {}, "1", "2"},
      {"only number", {{"number", "07"}}, {{"other", "x"}}, "07", ""},
      {"empty values replace", {{"number", "1"}, {"total", "2"}}, {{"number", ""}}, "", "2"},
  };
  for (const auto& c : kCases) {
    Parse(El("schedule", {{"program", "EP1"}}, El("part", c.first), Text(" "),
             El("Part", {{"number", "wrong case"}}), El("part", c.second)));
    ASSERT_FALSE(data.m_schedules.empty());
    // Traced for "empty values replace": the first part sets 1 and 2, and the "Part" element is
    // skipped. The second part's number="" is present, so the empty value replaces "1" while total
    // keeps "2".
    EXPECT_EQ(c.number, data.m_schedules.back().m_partNumber) << c.name;
    EXPECT_EQ(c.total, data.m_schedules.back().m_partTotal) << c.name;
  }

  // A part nested deeper, or on an element other than schedule, is not the schedule's.
  Parse(El("schedule", {}, El("parts", {}, El("part", {{"number", "9"}}))));
  // The part here is at level 3, under "parts", and OnStart reads parts only at level 2, so the
  // bare schedule keeps every field empty.
  EXPECT_EQ("|||||||-|-||||", Fields(data.m_schedules.back()));
}

TEST_F(SchedulesTest, DuplicatesAndBareSchedulesAreAppendedAfterEarlierSections) {
  Parse(El("schedule", {{"program", "EP1"}, {"station", "S1"}, {"time", "2005-09-16T04:00:00Z"}}));
  // A second section appends to the first; duplicates and empty records are kept.
  Parse(El("schedule", {{"program", "EP1"}, {"station", "S1"}, {"time", "2005-09-16T04:00:00Z"}}),
        El("schedule", {}),
        El("schedule", {{"program", "EP1"}, {"station", "S1"}, {"time", "2005-09-16T04:00:00Z"}}));
  Parse();  // an empty section adds nothing

  // One record from the first section plus three from the second gives 4; the empty section adds
  // none.
  ASSERT_EQ(4u, data.m_schedules.size());
  EXPECT_EQ("EP1|S1|2005-09-16T04:00:00Z|||||-|-||||", Fields(data.m_schedules[0]));
  EXPECT_EQ(Fields(data.m_schedules[0]), Fields(data.m_schedules[1]));
  EXPECT_EQ("|||||||-|-||||", Fields(data.m_schedules[2]));
  EXPECT_EQ(Fields(data.m_schedules[0]), Fields(data.m_schedules[3]));
}

}  // namespace
