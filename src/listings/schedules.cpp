// The schedules section: one airing per schedule element, appended in document order.

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/process_data.h"
#include "listings/section_values.h"
#include "listings/xml_record.h"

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

// The attributes kept as they are read; values shared through the pool.
struct CTextAttribute {
  std::string_view m_name;
  CSharedText CSchedule::*m_field;
};
constexpr CTextAttribute kTextAttributes[] = {
    {"station", &CSchedule::m_stationId}, {"time", &CSchedule::m_time},
    {"duration", &CSchedule::m_duration}, {"stereo", &CSchedule::m_stereo},
    {"closeCaptioned", &CSchedule::m_closeCaptioned}, {"dolby", &CSchedule::m_dolby},
    {"subTitled", &CSchedule::m_subTitled},
};
// The other shared fields, numbered after the attributes above.
enum : size_t {
  kTvRatingField = std::size(kTextAttributes),
  kPartNumberField,
  kPartTotalField,
  kFieldCount,
};

// The section's stored values, and the last value of each field: most airings
// repeat their neighbour's station, duration and flags, and those are found
// without a lookup.
class CScheduleTexts {
 public:
  CSharedText Get(size_t field, std::string_view value) {
    CSharedText& last = m_last[field];
    if (last.view() != value) last = m_pool.Intern(value);
    return last;
  }

 private:
  CTextPool m_pool;
  CSharedText m_last[kFieldCount];
};

std::string_view TvRatingCode(std::string_view rating) {
  for (const auto& row : kTvRatings) {
    if (EqualsIgnoringAsciiCase(rating, row.m_rating)) return row.m_code;
  }
  return {};
}

void ReadAttribute(const std::string& name, std::string&& value, CSchedule* schedule,
                   CScheduleTexts& texts) {
  if (name == "program") {
    schedule->m_programId = std::move(value);
    return;
  }
  for (size_t field = 0; field < std::size(kTextAttributes); ++field) {
    if (name == kTextAttributes[field].m_name) {
      schedule->*kTextAttributes[field].m_field = texts.Get(field, value);
      return;
    }
  }
  if (name == "tvRating") {
    schedule->m_tvRating = texts.Get(kTvRatingField, TvRatingCode(value));
  } else if (name == "repeat") {
    schedule->m_repeat = EqualsIgnoringAsciiCase(value, "true");
  } else if (name == "hdtv") {
    schedule->m_hdtv = EqualsIgnoringAsciiCase(value, "true");
  }
}

}  // namespace

int CProcessData::ParseSchedulesDataXML(CXmlSection& section) {
  CScheduleTexts texts;
  std::unique_ptr<CXmlNode> child;
  while (section.Next(&child)) {
    if (!child->IsElement("schedule")) continue;
    auto schedule = std::make_unique<CSchedule>();
    for (auto& [name, value] : child->m_attributes) {
      ReadAttribute(name, std::move(value), schedule.get(), texts);
    }
    // Every part child is read; a later one replaces only what it carries.
    for (auto& part : child->m_children) {
      if (!part->IsElement("part")) continue;
      for (auto& [name, value] : part->m_attributes) {
        if (name == "number") {
          schedule->m_partNumber = texts.Get(kPartNumberField, value);
        } else if (name == "total") {
          schedule->m_partTotal = texts.Get(kPartTotalField, value);
        }
      }
    }
    m_schedules.push_back(std::move(schedule));
  }
  return 0;
}
