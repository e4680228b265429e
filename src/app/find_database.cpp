/*
 * Finds the default guide database directory in the registry. A DatabasePath value is returned
 * exactly as stored; otherwise the InstallDir value is used, with its trailing slashes removed and
 * "/bin/db" appended. If the key cannot be opened or InstallDir cannot be read, the failure is
 * reported through HandleHR and its code is returned. When the store itself reported a problem,
 * the report carries a second line naming the registry file.
 */
#include "app/find_database.h"

#include "platform/fatal_report.h"
#include "platform/registry.h"
#include "platform/win32_codes.h"

namespace {

// The terminator counts against this size: a stored value of 259 characters fits, while one of 260
// makes the query fail.
constexpr size_t kMaxPath = 260;

// The line that names the registry file when the file itself was the trouble.
std::string RegistryNote(const CRegistryStore& registry) {
  std::string problem = registry.StoreProblem();
  // With no store problem the note is empty, so the report carries nothing extra.
  if (problem.empty()) return problem;
  return "Registry file " + problem + " (the file is named by CORVANA_REGISTRY)";
}

}  // namespace

std::string RemoveTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

long FindDatabase(CRegistryStore& registry, CConsole& console, std::string* directory) {
  char buffer[kMaxPath] = "";

  // Both names address one key: key names compare without regard to case.
  const std::string kDatabaseKey = "HKEY_LOCAL_MACHINE\\Software\\Corvana";
  const std::string kInstallKey = "HKEY_LOCAL_MACHINE\\Software\\corvana";

  // Any failure here is dropped silently and the InstallDir route is tried, including a
  // DatabasePath too long for the buffer.
  if (registry.OpenKey(kDatabaseKey) == ERROR_SUCCESS &&
      registry.QueryValue(kDatabaseKey, "DatabasePath", buffer, sizeof buffer) == ERROR_SUCCESS) {
    *directory = buffer;
    return 0;
  }

  long rc = registry.OpenKey(kInstallKey);
  if (rc != ERROR_SUCCESS) {
    return HandleHR(console, rc, "RegOpenKeyEx\r\nThe software is probably not installed correctly",
                    RegistryNote(registry));
  }
  rc = registry.QueryValue(kInstallKey, "InstallDir", buffer, sizeof buffer);
  if (rc != ERROR_SUCCESS) {
    return HandleHR(console, rc,
                    "RegQueryValueEx\r\nThe software is probably not installed correctly",
                    RegistryNote(registry));
  }
  *directory = RemoveTrailingSlashes(buffer) + "/bin/db";
  return 0;
}
