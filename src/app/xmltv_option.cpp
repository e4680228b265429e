// The XMLTV document of a run, at the path the INI file names.

#include "app/xmltv_option.h"

#include "download/exchange_settings.h"
#include "listings/process_data.h"
#include "output/xmltv_writer.h"
#include "platform/console.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/profile.h"

namespace {

// A path of the system's longest length, terminator included.
constexpr size_t kMaxXmltvPath = 4096;

}  // namespace

int WriteXmltvOption(CPlatform& platform, const CProcessData& data, const std::string& iniPath) {
  const std::string path =
      platform.profile.GetString(iniPath, "Options", "XmltvFile", "", kMaxXmltvPath);
  if (path.empty()) return 0;
  int error = 0;
  CXmltvSettings settings;
  std::string urlError;
  ServiceUrlFor(data.m_serviceUrl, data.m_serviceHost, CProcessData::kServicePath,
                &settings.m_sourceUrl, &urlError);
  if (WriteXmltvFile(data, settings, path, &error)) {
    return 0;
  }
  platform.console.Printf("Cannot write the XMLTV document [%s]: %s\n", path.c_str(),
                          ErrnoText(error).c_str());
  return error;
}
