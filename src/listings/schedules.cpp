// The schedules section: one airing per schedule element, appended in document order.

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/section_reader.h"
#include "listings/section_values.h"

using section_values::EqualsIgnoringAsciiCase;

namespace {

// The service's TV parental ratings and the codes of the EPG format, searched in
// order, letter case ignored. Any other rating is dropped.
struct CTvRatingRow {
  std::string_view m_rating;
  std::string_view m_code;
};
constexpr CTvRatingRow kTvRatings[] = {
    {"TV-G", "TVG"},   {"TV-Y", "TVY"},   {"TV-Y7", "TVY7"},
    {"TV-PG", "TVPG"}, {"TV-14", "TV14"}, {"TV-MA", "TVM"},
};

// The attributes kept as they are read; values shared through the pool (the
// program id, which changes from airing to airing and repeats little, is stored
// as it is).
struct CTextAttribute {
  std::string_view m_name;
  CSharedText CSchedule::*m_field;
};
constexpr CTextAttribute kTextAttributes[] = {
    {"station", &CSchedule::m_stationId},
    {"time", &CSchedule::m_time},         {"duration", &CSchedule::m_duration},
    {"stereo", &CSchedule::m_stereo},     {"closeCaptioned", &CSchedule::m_closeCaptioned},
    {"dolby", &CSchedule::m_dolby},       {"subTitled", &CSchedule::m_subTitled},
};
// The flags, "true" in any letter case.
struct CFlagAttribute {
  std::string_view m_name;
  bool CSchedule::*m_flag;
};
constexpr CFlagAttribute kFlagAttributes[] = {
    {"repeat", &CSchedule::m_repeat},
    {"hdtv", &CSchedule::m_hdtv},
    {"new", &CSchedule::m_new},
};
// The other shared fields, numbered after the attributes above.
enum : size_t {
  kTvRatingField = std::size(kTextAttributes),
  kPartNumberField,
  kPartTotalField,
  kFieldCount,
};

std::string_view TvRatingCode(std::string_view rating) {
  for (const auto& row : kTvRatings) {
    if (EqualsIgnoringAsciiCase(rating, row.m_rating)) return row.m_code;
  }
  return {};
}

class CSchedulesReader : public CSectionReader {
 public:
  explicit CSchedulesReader(CListingsParse& parse)
      : m_schedules(parse.m_model.m_schedules),
        m_texts(parse.m_texts),
        m_arena(parse.m_model.m_texts) {}

 protected:
  int OnStart(int level, const CXmlElement& element) override {
    if (level == 1) {
      m_inSchedule = element.Is("schedule");
      if (m_inSchedule) ReadSchedule(element);
    } else if (level == 2 && m_inSchedule && element.Is("part")) {
      // Every part child is read; a later one replaces only what it carries.
      CSchedule& schedule = m_schedules.back();
      if (element.Attribute("number", &m_value)) {
        schedule.m_partNumber = Get(kPartNumberField, m_value);
      }
      if (element.Attribute("total", &m_value)) {
        schedule.m_partTotal = Get(kPartTotalField, m_value);
      }
    }
    return kNoValue;
  }
  void OnValue(int, std::string_view) override {}
  void OnEnd(int level) override {
    if (level == 1) m_inSchedule = false;
  }

 private:
  void ReadSchedule(const CXmlElement& element) {
    CSchedule& schedule = m_schedules.emplace_back();
    const size_t count = element.AttributeCount();
    for (size_t i = 0; i < count; ++i) ReadAttribute(element, i, &schedule);
  }

  void ReadAttribute(const CXmlElement& element, size_t i, CSchedule* schedule) {
    if (element.AttributeIs(i, "program")) {
      element.AttributeValue(i, &m_value);
      schedule->m_programId = m_arena.Store(m_value);
      return;
    }
    for (size_t field = 0; field < std::size(kTextAttributes); ++field) {
      if (element.AttributeIs(i, kTextAttributes[field].m_name)) {
        element.AttributeValue(i, &m_value);
        schedule->*kTextAttributes[field].m_field = Get(field, m_value);
        return;
      }
    }
    if (element.AttributeIs(i, "tvRating")) {
      element.AttributeValue(i, &m_value);
      schedule->m_tvRating = Get(kTvRatingField, TvRatingCode(m_value));
      return;
    }
    for (const auto& flag : kFlagAttributes) {
      if (element.AttributeIs(i, flag.m_name)) {
        element.AttributeValue(i, &m_value);
        schedule->*flag.m_flag = EqualsIgnoringAsciiCase(m_value, "true");
        return;
      }
    }
  }

  // The stored value of a field; most airings repeat their neighbour's station,
  // duration and flags, and those are found without a lookup.
  CSharedText Get(size_t field, std::string_view value) {
    CSharedText& last = m_last[field];
    if (last.view() != value) last = m_texts.Intern(value);
    return last;
  }

  std::vector<CSchedule>& m_schedules;
  CTextPool& m_texts;
  CTextArena& m_arena;
  CSharedText m_last[kFieldCount];
  bool m_inSchedule = false;
  std::string m_value;
};

}  // namespace

std::unique_ptr<CSectionReader> SchedulesReader(CListingsParse& parse) {
  return std::make_unique<CSchedulesReader>(parse);
}
