// One "Channels" entry applied by CProcessData::HandleChannelMapping to a station
// of the entry's own key.

#include "entry_preview.h"

#include <charconv>
#include <string>

#include "listings/process_data.h"

CEntryPreview::CEntryPreview() : m_data(std::make_unique<CProcessData>(m_platform.Get())) {}

CEntryPreview::~CEntryPreview() = default;

bool CEntryPreview::Effect(const CIniEntry& entry, CEntryEffect* effect) {
  std::string err;
  if (!CheckChannelKey(entry.m_key, &err) || !CheckChannelValue(entry.m_value, &err)) {
    return false;
  }
  // The key is the station's RF channel as the program writes numbers, then
  // "|" and the call sign when it names one.
  size_t bar = entry.m_key.find('|');
  CStation station;
  const std::string channel = entry.m_key.substr(0, bar);
  std::from_chars(channel.data(), channel.data() + channel.size(), station.m_rfChannel);
  if (bar != std::string::npos) station.m_callSign = entry.m_key.substr(bar + 1);

  CIniDocument ini("");
  ini.Set("Channels", entry.m_key, entry.m_value);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_platform.SetIniText(ini.Text());
  m_data->HandleChannelMapping(station, "Skyvarn.ini");
  effect->m_rfChannel = station.m_rfChannel;
  effect->m_referenceChannel = station.m_referenceChannel;
  effect->m_subChannel = station.m_subChannel;
  effect->m_hd = CProcessData::IsHDStation(station);
  return true;
}
