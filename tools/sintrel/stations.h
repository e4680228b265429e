#pragma once
// The stations of the listings document from an earlier run, for the page's list:
// read by the program's own listings reader and channel mapping, so the page
// shows what the next run would make of each station.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

struct CListedStation {
  std::string m_id;
  std::string m_callSign;
  std::string m_name;
  std::string m_affiliate;
  // The RF channel with no mapping at all: the channel that the INI file's
  // "Channels" keys name for this station.
  int32_t m_fccChannel = 0;
  // After the mapping, as the run writes the station.
  int32_t m_rfChannel = 0;
  int32_t m_referenceChannel = 0;
  int32_t m_subChannel = 0;
  bool m_hd = false;  // written to the HD (digital) document
};

// Reads the listings document at one path. Each read parses the whole document
// the way a run does (CProcessData::ConvertDataDirectData, with its limits on
// entities, external references and sizes), once with no mapping and once with
// the mapping of the INI text asked for; the last results are kept until the file
// changes. Safe to call from several threads: the reads take turns.
class CListingsReader {
 public:
  explicit CListingsReader(std::string path);

  // The stations of the document, sorted by their channel with no mapping, then
  // call sign and id, with the "Channels" mapping of iniText (an INI file's text;
  // its other sections do not count). On a missing document or one the run would
  // reject returns false with *err (the run's own words) and leaves *stations
  // unchanged.
  bool Stations(const std::string& iniText, std::vector<CListedStation>* stations,
                std::string* err);

  const std::string& Path() const { return m_path; }

 private:
  struct CResult {
    bool m_valid = false;
    std::string m_iniText;
    bool m_ok = false;
    std::vector<CListedStation> m_stations;
    std::string m_err;
  };
  // The document read with iniText's mapping into *result.
  void Read(const std::string& iniText, CResult* result);

  std::string m_path;
  std::mutex m_mutex;
  // What the file was when the results were read: modification time, size, inode.
  struct timespec m_mtime = {};
  int64_t m_size = -1;
  uint64_t m_inode = 0;
  CResult m_plain;   // no mapping
  CResult m_mapped;  // the last mapping asked for
};
