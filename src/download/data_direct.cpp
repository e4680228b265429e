#include "listings/process_data.h"

// Placeholder until the SOAP exchange lands: no download, the earlier listings
// document (if any) is parsed.
bool CProcessData::CallDataDirectWebService(int, std::string, std::string, std::string, bool) {
  return false;
}
