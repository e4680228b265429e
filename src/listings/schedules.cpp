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

// The attributes of a schedule that are read, in the order the service writes
// them. Texts are shared through the pool (the program id, which changes from
// airing to airing and repeats little, is stored as it is); the flags are
// "true" in any letter case.
enum class CKind { kProgram, kText, kTvRating, kFlag };
struct CScheduleAttribute {
  std::string_view m_name;
  CKind m_kind;
  CSharedText CSchedule::*m_text = nullptr;
  bool CSchedule::*m_flag = nullptr;
};
constexpr CScheduleAttribute kAttributes[] = {
    {"program", CKind::kProgram},
    {"station", CKind::kText, &CSchedule::m_stationId},
    {"time", CKind::kText, &CSchedule::m_time},
    {"duration", CKind::kText, &CSchedule::m_duration},
    {"tvRating", CKind::kTvRating},
    {"stereo", CKind::kText, &CSchedule::m_stereo},
    {"closeCaptioned", CKind::kText, &CSchedule::m_closeCaptioned},
    {"dolby", CKind::kText, &CSchedule::m_dolby},
    {"subTitled", CKind::kText, &CSchedule::m_subTitled},
    {"repeat", CKind::kFlag, nullptr, &CSchedule::m_repeat},
    {"hdtv", CKind::kFlag, nullptr, &CSchedule::m_hdtv},
    {"new", CKind::kFlag, nullptr, &CSchedule::m_new},
};
// The shared fields: the attributes above by their row, then the parts.
enum : size_t {
  kPartNumberField = std::size(kAttributes),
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
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
      const int row = FindRow(element.AttributeName(i), kAttributes, &next);
      if (row >= 0) ReadAttribute(element, i, static_cast<size_t>(row), &schedule);
    }
  }

  void ReadAttribute(const CXmlElement& element, size_t i, size_t row, CSchedule* schedule) {
    const CScheduleAttribute& attribute = kAttributes[row];
    element.AttributeValue(i, &m_value);
    switch (attribute.m_kind) {
      case CKind::kProgram:
        schedule->m_programId = m_arena.Store(m_value);
        return;
      case CKind::kText:
        schedule->*attribute.m_text = Get(row, m_value);
        return;
      case CKind::kTvRating:
        schedule->m_tvRating = Get(row, TvRatingCode(m_value));
        return;
      case CKind::kFlag:
        schedule->*attribute.m_flag = EqualsIgnoringAsciiCase(m_value, "true");
        return;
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
