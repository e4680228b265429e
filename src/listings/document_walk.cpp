#include "listings/process_data.h"

// Placeholder until the document walk lands.
bool CProcessData::ConvertDataDirectData(const std::string&, const std::string&) { return false; }
