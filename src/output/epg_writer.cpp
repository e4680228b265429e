#include "listings/process_data.h"

// Placeholder until the EPG writer lands: nothing written, nothing to import.
bool CProcessData::GenerateXMLOutput(const std::string&, const std::string&, int, bool) {
  return false;
}
