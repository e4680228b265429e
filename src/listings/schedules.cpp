// The schedules section: one airing per schedule element, appended in document order.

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

// The attributes kept as they are read.
struct CTextAttribute {
  std::string_view m_name;
  std::string CSchedule::*m_field;
};
constexpr CTextAttribute kTextAttributes[] = {
    {"program", &CSchedule::m_programId}, {"station", &CSchedule::m_stationId},
    {"time", &CSchedule::m_time},         {"duration", &CSchedule::m_duration},
    {"stereo", &CSchedule::m_stereo},     {"closeCaptioned", &CSchedule::m_closeCaptioned},
    {"dolby", &CSchedule::m_dolby},       {"subTitled", &CSchedule::m_subTitled},
};

std::string_view TvRatingCode(std::string_view rating) {
  for (const auto& row : kTvRatings) {
    if (EqualsIgnoringAsciiCase(rating, row.m_rating)) return row.m_code;
  }
  return {};
}

void ReadAttribute(const std::string& name, std::string&& value, CSchedule* schedule) {
  for (const auto& attribute : kTextAttributes) {
    if (name == attribute.m_name) {
      schedule->*attribute.m_field = std::move(value);
      return;
    }
  }
  if (name == "tvRating") {
    schedule->m_tvRating = TvRatingCode(value);
  } else if (name == "repeat") {
    schedule->m_repeat = EqualsIgnoringAsciiCase(value, "true");
  } else if (name == "hdtv") {
    schedule->m_hdtv = EqualsIgnoringAsciiCase(value, "true");
  }
}

}  // namespace

int CProcessData::ParseSchedulesDataXML(CXmlSection& section) {
  std::unique_ptr<CXmlNode> child;
  while (section.Next(&child)) {
    if (!child->IsElement("schedule")) continue;
    auto schedule = std::make_unique<CSchedule>();
    for (auto& [name, value] : child->m_attributes) {
      ReadAttribute(name, std::move(value), schedule.get());
    }
    // Every part child is read; a later one replaces only what it carries.
    for (auto& part : child->m_children) {
      if (!part->IsElement("part")) continue;
      for (auto& [name, value] : part->m_attributes) {
        if (name == "number") {
          schedule->m_partNumber = std::move(value);
        } else if (name == "total") {
          schedule->m_partTotal = std::move(value);
        }
      }
    }
    m_schedules.push_back(std::move(schedule));
  }
  return 0;
}
