#pragma once
// The stations of a listings document from an earlier run, for the page's list.

#include <string>
#include <utility>
#include <vector>

struct CListedStation {
  std::string m_id;
  std::string m_callSign;
  std::string m_name;
  std::string m_affiliate;
  int m_fccChannel = 0;
  // (channel, channelMinor) of every lineup map that names the station, in
  // document order: the mapping runs once per map.
  std::vector<std::pair<int, int>> m_maps;
};

// Reads the "stations" and "lineups" sections of the listings document at path
// (an XTVD reply in its SOAP envelope), with the program's reading rules: one
// record per station id, the later station element winning; values not given
// are empty or 0; numbers read as atoi reads them. Stops reading after the
// lineups section. Stations in document order. On a missing file or a parse
// error returns false with *err and leaves *stations unchanged.
bool ReadListedStations(const std::string& path, std::vector<CListedStation>* stations,
                        std::string* err);
