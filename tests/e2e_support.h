#pragma once
// Running the built programs the way a user does: in a temporary installation,
// with a registry file, an INI file beside the program and scripted input.

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "testing/fakes.h"

// The build directory (SKYVARN_BUILD_DIR) and the source directory.
std::string BuildDir();
std::string SourceDir();

struct CProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// Runs program with args (argv[0] is program) and the extra environment, feeding
// input on standard input and then closing it. Kills it (SIGKILL) after
// timeoutSeconds. A child process of its own (child_process.h).
CProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& input = "", int timeoutSeconds = 120);

// A temporary corvana installation: bin/Skyvarn (a link to the built program, so
// its INI file is bin/Skyvarn.ini), a registry file naming db/ as the database
// directory and registering an importer library, db/epgx.dat, and an INI file that
// names a closed port of loopback as the listings service.
class CInstallation {
 public:
  // importerLibrary: path registered under InprocServer32 (default: the test importer).
  explicit CInstallation(std::string importerLibrary = "");

  std::string Dir() const { return m_dir.path(); }
  std::string Program() const { return m_dir.path() + "/bin/Skyvarn"; }
  std::string IniPath() const { return m_dir.path() + "/bin/Skyvarn.ini"; }
  std::string Database() const { return m_dir.path() + "/db"; }
  std::string RegistryPath() const { return m_dir.path() + "/registry.reg"; }
  std::string ImporterLog() const { return m_dir.path() + "/importer.log"; }

  void WriteIni(const std::string& text) const;
  void WriteRegistry(const std::string& text) const;
  // The registry with DatabasePath and the importer's class registration.
  std::string DefaultRegistry() const;

  // Runs bin/Skyvarn with args, the registry file, the test importer's log, and env.
  CProcessResult Run(const std::vector<std::string>& args,
                     std::map<std::string, std::string> env = {},
                     const std::string& input = "") const;

 private:
  CTempDir m_dir;
  std::string m_importer;
};
