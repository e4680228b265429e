// The lineups section: the channel under which the user's lineups carry each
// station, and the digital channel translation of the INI file's "Channels"
// section.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/section_reader.h"
#include "listings/section_values.h"
#include "platform/profile.h"

using section_values::ReadDecimal;

namespace {

// The profile reader's buffer: at most 259 characters of a value are seen.
constexpr size_t kValueSize = 260;
constexpr std::string_view kNotFound = "NOTFOUND";

class CLineupsReader : public CSectionReader {
 public:
  explicit CLineupsReader(CListingsParse& parse) : m_parse(parse) {}

 protected:
  int OnStart(int level, const CXmlElement& element) override {
    if (level == 1) {
      m_inLineup = element.Is("lineup");
    } else if (level == 2 && m_inLineup && element.Is("map")) {
      Map(element);
    }
    return kNoValue;
  }
  void OnValue(int, std::string_view) override {}
  void OnEnd(int) override {}

 private:
  void Map(const CXmlElement& map) {
    std::string id;
    int32_t channel = 0;
    int32_t minor = 0;
    map.Attribute("station", &id);
    if (map.Attribute("channel", &m_value)) channel = ReadDecimal(m_value);
    if (map.Attribute("channelMinor", &m_value)) minor = ReadDecimal(m_value);
    CStation& station = *m_parse.m_model.m_stations.Add(id).first;
    station.m_referenceChannel = channel;
    station.m_subChannel = minor;
    m_parse.m_model.HandleChannelMapping(station, m_parse.m_iniPath);
  }

  CListingsParse& m_parse;
  bool m_inLineup = false;
  std::string m_value;
};

}  // namespace

void CProcessData::HandleChannelMapping(CStation& station, const std::string& iniPath) {
  const int32_t rfChannel = station.m_rfChannel;
  // First the entry for this call sign on the channel, then the one for the channel.
  std::string value = m_platform.profile.GetString(
      iniPath, "Channels", std::to_string(rfChannel) + "|" + station.m_callSign, kNotFound,
      kValueSize);
  if (value.find(',') == std::string::npos) {
    value = m_platform.profile.GetString(iniPath, "Channels", std::to_string(rfChannel), kNotFound,
                                         kValueSize);
  }
  size_t first = value.find(',');
  if (first == std::string::npos) return;
  std::string_view text(value);
  size_t second = value.find(',', first + 1);
  if (second != std::string::npos) {
    // RF channel, reference channel, sub-channel.
    station.m_rfChannel = ReadDecimal(text.substr(0, first));
    station.m_referenceChannel = ReadDecimal(text.substr(first + 1, second - first - 1));
    station.m_subChannel = ReadDecimal(text.substr(second + 1));
  } else {
    // RF channel, sub-channel; the reference channel is the channel of the key.
    station.m_rfChannel = ReadDecimal(text.substr(0, first));
    station.m_subChannel = ReadDecimal(text.substr(first + 1));
    station.m_referenceChannel = rfChannel;
  }
}

std::unique_ptr<CSectionReader> LineupsReader(CListingsParse& parse) {
  return std::make_unique<CLineupsReader>(parse);
}
