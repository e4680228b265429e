// The stations section: one station per station element, looked up or created by id.

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/section_reader.h"
#include "listings/section_values.h"

namespace {

// The child elements of a station and the field each fills: the texts kept as
// they are, and the RF channel read as a number.
struct CStationText {
  std::string_view m_name;
  std::string CStation::*m_field;
};
constexpr CStationText kStationTexts[] = {
    {"callSign", &CStation::m_callSign},
    {"name", &CStation::m_name},
    {"affiliate", &CStation::m_affiliate},
};
constexpr int kRfChannelField = static_cast<int>(std::size(kStationTexts));

class CStationsReader : public CSectionReader {
 public:
  explicit CStationsReader(CListingsParse& parse) : m_model(parse.m_model) {}

 protected:
  int OnStart(int level, const CXmlElement& element) override {
    if (level == 1) {
      m_inStation = element.Is("station");
      // Every value starts empty or 0: nothing carries over from the station before.
      m_values = CStation();
      if (m_inStation) element.Attribute("id", &m_values.m_id);
      return kNoValue;
    }
    if (level != 2 || !m_inStation) return kNoValue;
    if (element.Is("fccChannelNumber")) return kRfChannelField;
    for (size_t i = 0; i < std::size(kStationTexts); ++i) {
      if (element.Is(kStationTexts[i].m_name)) return static_cast<int>(i);
    }
    return kNoValue;
  }
  void OnValue(int field, std::string_view value) override {
    if (field == kRfChannelField) {
      m_values.m_rfChannel = section_values::ReadDecimal(value);
    } else {
      m_values.*kStationTexts[field].m_field = std::string(value);
    }
  }
  void OnEnd(int level) override {
    if (level != 1 || !m_inStation) return;
    m_inStation = false;
    // The section's five fields replace those of a station already known; the
    // lineup fields stay.
    auto [station, made] = m_model.m_stations.Add(m_values.m_id);
    if (made) {
      *station = std::move(m_values);
      return;
    }
    station->m_affiliate = std::move(m_values.m_affiliate);
    station->m_callSign = std::move(m_values.m_callSign);
    station->m_rfChannel = m_values.m_rfChannel;
    station->m_name = std::move(m_values.m_name);
  }

 private:
  CProcessData& m_model;
  bool m_inStation = false;
  CStation m_values;
};

}  // namespace

std::unique_ptr<CSectionReader> StationsReader(CListingsParse& parse) {
  return std::make_unique<CStationsReader>(parse);
}
