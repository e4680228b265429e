#pragma once
// Where the corvana installation keeps its default guide database.

#include <string>

class CConsole;
class CRegistryStore;

// Looks the default database directory up in the registry: "DatabasePath" of
// HKEY_LOCAL_MACHINE\Software\Corvana exactly as stored when it is there and fits
// 260 bytes; otherwise "InstallDir" of the same key without trailing '/', with
// "/bin/db" appended. Returns 0 with *directory set, or, after a HandleHR report
// and its key wait, the registry's error code with *directory unchanged.
long FindDatabase(CRegistryStore& registry, CConsole& console, std::string* directory);

// path without its trailing '/' characters (all of them).
std::string RemoveTrailingSlashes(std::string path);
