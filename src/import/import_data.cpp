#include "import/import_data.h"

// Placeholder until the import lands.
int ImportData(CConsole&, const std::string&, const std::string&, const std::vector<std::string>&,
               IDispatch*, DISPID) {
  return 0;
}
