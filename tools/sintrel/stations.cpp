// The page's station list: the listings document parsed by the program's own
// reader into a model of its own, the channel mapping served from text in memory.

#include "stations.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "launcher_platform.h"
#include "listings/process_data.h"

namespace {

// The path up to its last slash: "a/b.xml" gives "a", "b.xml" gives "." and "/b.xml" gives "/".
std::string Directory(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The console text without surrounding blank lines.
std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

CListingsReader::CListingsReader(std::string path) : m_path(std::move(path)) {}

void CListingsReader::Read(const std::string& iniText, CResult* result) {
  *result = CResult();
  // Set before the run can fail, so a refused document stays cached as a failure until the file
  // changes.
  result->m_valid = true;
  result->m_iniText = iniText;

  CLauncherPlatform platform;
  platform.SetIniText(iniText);
  CProcessData data(platform.Get());
  // The run reads "<work directory>/SkyvarnEPGData.xml"; the path is handed over
  // as the file to read, so that any name works.
  if (!data.ConvertDataDirectData(Directory(m_path), "Skyvarn.ini", m_path)) {
    result->m_err =
        "The listings document cannot be used. The run says:\n" + Trimmed(platform.ConsoleText());
    data.ReleaseRecords();
    return;
  }
  for (const CStation& station : data.m_stations) {
    CListedStation s;
    s.m_id = station.m_id;
    s.m_callSign = station.m_callSign;
    s.m_name = station.m_name;
    s.m_affiliate = station.m_affiliate;
    // Both take the run's RF channel after the mapping; Stations later sets m_fccChannel from the
    // unmapped read.
    s.m_fccChannel = station.m_rfChannel;
    s.m_rfChannel = station.m_rfChannel;
    s.m_referenceChannel = station.m_referenceChannel;
    s.m_subChannel = station.m_subChannel;
    // Taken from the converted station, so a mapping can change it, as "9|WXYZ=36,3" turns WXYZ HD
    // in the tests.
    s.m_hd = CProcessData::IsHDStation(station);
    result->m_stations.push_back(std::move(s));
  }
  data.ReleaseRecords();
  result->m_ok = true;
}

bool CListingsReader::Stations(const std::string& iniText, std::vector<CListedStation>* stations,
                               std::string* err) {
  // Callers take turns over the stat, both cached results and both reads.
  std::lock_guard<std::mutex> lock(m_mutex);
  struct stat st = {};
  if (m_path.empty() || stat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = "No listings document at " + m_path;
    return false;
  }
  // Any change of mtime, size or inode clears both results; m_size starts at -1, which no file
  // has, so the first call clears them.
  if (st.st_mtim.tv_sec != m_mtime.tv_sec || st.st_mtim.tv_nsec != m_mtime.tv_nsec ||
      st.st_size != m_size || st.st_ino != m_inode) {
    m_plain = CResult();
    m_mapped = CResult();
    m_mtime = st.st_mtim;
    m_size = st.st_size;
    m_inode = st.st_ino;
  }
  if (!m_plain.m_valid) Read("", &m_plain);
  if (!m_plain.m_ok) {
    *err = m_plain.m_err;
    return false;
  }
  // Reused only for byte-identical INI text; any other text reads the document again.
  if (!m_mapped.m_valid || m_mapped.m_iniText != iniText) Read(iniText, &m_mapped);
  if (!m_mapped.m_ok) {
    *err = m_mapped.m_err;
    return false;
  }

  // The channel with no mapping, by station id.
  std::map<std::string, int32_t> plainChannel;
  for (const CListedStation& s : m_plain.m_stations) plainChannel[s.m_id] = s.m_fccChannel;
  std::vector<CListedStation> out = m_mapped.m_stations;
  for (CListedStation& s : out) {
    auto it = plainChannel.find(s.m_id);
    // For example, KDEF on 7 with the entry "7=52,0" keeps m_rfChannel 52 and gets m_fccChannel 7;
    // a station the plain read lacks keeps its mapped channel.
    if (it != plainChannel.end()) s.m_fccChannel = it->second;
  }
  // Keeps the order fixed when only the mapping changes.
  std::sort(out.begin(), out.end(), [](const CListedStation& a, const CListedStation& b) {
    return std::tie(a.m_fccChannel, a.m_callSign, a.m_id) <
           std::tie(b.m_fccChannel, b.m_callSign, b.m_id);
  });
  *stations = std::move(out);
  // Assigned only here, so every failure above leaves *stations as it was.
  return true;
}
