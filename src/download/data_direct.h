#pragma once
// The listings download: one SOAP request to the listings service, the reply
// streamed to a file under a temporary name (through a zip archive on request).

#include <string>

struct CPlatform;
class CStagedFile;

// Where the listings service is: a whole URL (used when set), else the host
// ("host" or "host:port") and the path; the virtual host is the request's Host
// line (the client's own when empty).
struct CListingsService {
  std::string m_url;
  std::string m_host;
  std::string m_path;
  std::string m_virtualHost;
};

// Downloads the listings window (today by platform.clock and the next `days`
// days) from the service into "<directory>/SkyvarnEPGData.xml", through
// "<directory>/SkyvarnEPGData.zip" when zip is set. True when the reply is left
// finished under a temporary name in *reply (not in place: the caller puts it in
// place once the parse has accepted it). False when any step failed: the failure
// has been reported on platform.console, and the earlier listings document is
// left as it was.
bool DownloadListings(CPlatform& platform, const CListingsService& service, int days,
                      const std::string& loginName, const std::string& password,
                      const std::string& directory, bool zip, CStagedFile* reply);
