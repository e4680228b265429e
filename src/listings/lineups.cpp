// The lineups section: the channel under which the user's lineups carry each
// station, and the digital channel translation of the INI file's "Channels" section.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "listings/process_data.h"
#include "listings/section_values.h"
#include "listings/xml_record.h"
#include "platform/profile.h"

using section_values::ReadDecimal;

namespace {

// The profile reader's buffer: at most 259 characters of a value are seen.
constexpr size_t kValueSize = 260;
constexpr std::string_view kNotFound = "NOTFOUND";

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

int CProcessData::ParseLineupsDataXML(CXmlSection& section, const std::string& iniPath) {
  std::unique_ptr<CXmlNode> lineup;
  while (section.Next(&lineup)) {
    if (!lineup->IsElement("lineup")) continue;
    for (const auto& map : lineup->m_children) {
      if (!map->IsElement("map")) continue;
      std::string id;
      int32_t channel = 0;
      int32_t minor = 0;
      if (const std::string* value = map->Attribute("station")) id = *value;
      if (const std::string* value = map->Attribute("channel")) channel = ReadDecimal(*value);
      if (const std::string* value = map->Attribute("channelMinor")) minor = ReadDecimal(*value);

      auto it = m_stations.find(id);
      bool known = it != m_stations.end() && it->second;
      std::unique_ptr<CStation> created;
      CStation* station = known ? it->second.get() : (created = std::make_unique<CStation>()).get();
      station->m_referenceChannel = channel;
      station->m_subChannel = minor;
      station->m_id = id;
      HandleChannelMapping(*station, iniPath);
      if (created) m_stations.insert_or_assign(std::move(id), std::move(created));
    }
  }
  return 0;
}
