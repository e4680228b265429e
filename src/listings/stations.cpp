// The stations section: one station per station element, looked up or created by id.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/process_data.h"
#include "listings/section_values.h"
#include "listings/xml_record.h"

using section_values::TakeFirstChildValue;

namespace {

// The child elements whose text is kept as it is.
struct CStationText {
  std::string_view m_name;
  std::string CStation::*m_field;
};
constexpr CStationText kStationTexts[] = {
    {"callSign", &CStation::m_callSign},
    {"name", &CStation::m_name},
    {"affiliate", &CStation::m_affiliate},
};

}  // namespace

int CProcessData::ParseStationsDataXML(CXmlSection& section) {
  std::unique_ptr<CXmlNode> child;
  while (section.Next(&child)) {
    if (!child->IsElement("station")) continue;
    // Every value starts empty or 0: nothing carries over from the station before.
    CStation values;
    if (const std::string* id = child->Attribute("id")) values.m_id = *id;
    for (auto& item : child->m_children) {
      if (!item->IsElement()) continue;
      if (item->m_name == "fccChannelNumber") {
        std::string text;
        if (TakeFirstChildValue(*item, &text)) {
          values.m_rfChannel = section_values::ReadDecimal(text);
        }
        continue;
      }
      for (const auto& row : kStationTexts) {
        if (item->m_name == row.m_name) TakeFirstChildValue(*item, &(values.*row.m_field));
      }
    }
    // The section's five fields replace those of a station already known; the
    // lineup fields stay.
    auto it = m_stations.find(values.m_id);
    if (it != m_stations.end() && it->second) {
      CStation& station = *it->second;
      station.m_affiliate = std::move(values.m_affiliate);
      station.m_callSign = std::move(values.m_callSign);
      station.m_rfChannel = values.m_rfChannel;
      station.m_id = values.m_id;
      station.m_name = std::move(values.m_name);
      continue;
    }
    std::string id = values.m_id;
    m_stations.insert_or_assign(std::move(id), std::make_unique<CStation>(std::move(values)));
  }
  return 0;
}
