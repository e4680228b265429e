#pragma once
// Hands a written EPG document to the corvana importer, once per guide database.

#include <string>
#include <vector>

#include "platform/dispatch_abi.h"

class CConsole;

// Reads "<directory>/<fileName>" back (ISO-8859-1, converted once to UTF-16) and
// calls the importer's Import(database, document) for each database in list
// order, stopping at the first failure. Databases served before a failure keep
// what the importer did for them. Returns:
//   0            every database took the document (also for an empty list);
//   errno value  the document could not be opened ("fopen" report), read
//                ("fread") or held in memory ("Append", ENOMEM);
//   HRESULT      a call of Import failed ("Invoke" report), or it raised an
//                exception (E_UNEXPECTED after the "Error Importing" line);
//   2            the importer answered with an error text (printed).
// Each failure report has had its key wait. Holds its own reference to importer
// for the duration of the call.
int ImportData(CConsole& console, const std::string& directory, const std::string& fileName,
               const std::vector<std::string>& databases, IDispatch* importer, DISPID importId);
