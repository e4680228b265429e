#pragma once
// Hands a written EPG document to the corvana importer, once per guide database.

#include <string>
#include <vector>

#include "platform/dispatch_abi.h"

class CConsole;

// Reads "<directory>/<fileName>" back and calls the importer's Import(database,
// document) for each database in list order, stopping at the first failure.
// Returns 0 when every database took the document; the errno value after an
// "fopen" report when the document cannot be read; the HRESULT after an "Invoke"
// report when the call fails; 2 when the importer answered with an error text
// (printed). Each report has had its key wait. Holds its own reference to
// importer for the duration of the call.
int ImportData(CConsole& console, const std::string& directory, const std::string& fileName,
               const std::vector<std::string>& databases, IDispatch* importer, DISPID importId);
