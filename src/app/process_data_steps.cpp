// CProcessData's two steps that reach beyond the listings: the download and the
// EPG documents. They are defined here, above the download and output libraries,
// so that the listings library (the model and the parse) depends on neither.

#include "download/data_direct.h"
#include "listings/process_data.h"
#include "output/epg_writer.h"

bool CProcessData::CallDataDirectWebService(int days, std::string loginName, std::string password,
                                            std::string directory, bool zip, CStagedFile* reply) {
  const CListingsService service{m_serviceUrl, m_serviceHost, kServicePath, m_serviceVirtualHost};
  return DownloadListings(m_platform, service, days, loginName, password, directory, zip, reply);
}

bool CProcessData::GenerateXMLOutput(const std::string& directory, const std::string& fileName,
                                     int providerId, bool hd) {
  return WriteEpgDocument(*this, m_platform.console, directory, fileName, providerId, hd,
                          &m_outputError);
}
