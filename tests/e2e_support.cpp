/*
 * Runs the built programs as a user would, inside a throwaway installation. BuildDir and SourceDir
 * take their roots from environment variables, falling back to paths relative to the working
 * directory. RunProcess wraps CChildProcess: it waits up to the timeout, then collects the status,
 * standard output and standard error. CInstallation's constructor builds the tree that Run relies
 * on: a bin/Skyvarn link, the db folder holding an empty epgx.dat, the registry file and an INI
 * file. Run then starts that link with the registry and importer-log paths passed in its
 * environment.
 */
#include "e2e_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "child_process.h"

// Without SKYVARN_BUILD_DIR, the current directory is taken as the build directory.
std::string BuildDir() {
  const char* dir = getenv("SKYVARN_BUILD_DIR");
  return dir ? dir : ".";
}

// Without SKYVARN_SOURCE_DIR, the parent of the current directory is taken as the source root.
std::string SourceDir() {
  const char* dir = getenv("SKYVARN_SOURCE_DIR");
  return dir ? dir : "..";
}

CProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& input,
                          int timeoutSeconds) {
  CChildProcess::COptions options;
  options.env = env;
  options.input = input;
  CChildProcess child(program, args, options);
  CProcessResult result;
  // Wait runs first, so the output and errors read below are complete or cut off at the timeout.
  result.status = child.Wait(timeoutSeconds);
  result.out = child.Output();
  result.err = child.Errors();
  return result;
}

// An empty importerLibrary means the test importer library built under tests/.
CInstallation::CInstallation(std::string importerLibrary)
    : m_importer(importerLibrary.empty() ? BuildDir() + "/tests/libskyvarn-test-importer.so"
                                         : std::move(importerLibrary)) {
  mkdir((Dir() + "/bin").c_str(), 0755);
  mkdir(Database().c_str(), 0755);
  m_dir.Write("db/epgx.dat", "");
  // Creating the link is required: without bin/Skyvarn no Run can work, so the whole test binary
  // stops.
  if (symlink((BuildDir() + "/Skyvarn").c_str(), Program().c_str()) != 0) abort();
  WriteRegistry(DefaultRegistry());
  // No test talks to anything beyond this machine: a closed port of loopback
  // unless a test names its own service.
  WriteIni("[Options]\nServiceHost=127.0.0.1:9\n");
}

void CInstallation::WriteIni(const std::string& text) const { m_dir.Write("bin/Skyvarn.ini", text); }

void CInstallation::WriteRegistry(const std::string& text) const {
  m_dir.Write("registry.reg", text);
}

std::string CInstallation::DefaultRegistry() const {
  return "REGEDIT4\n\n"
         "[HKEY_LOCAL_MACHINE\\Software\\Corvana]\n"
         "\"DatabasePath\"=" + RegistryQuote(Database() + "/") + "\n\n"
         "[HKEY_CLASSES_ROOT\\Zaz.XmlImporter\\CLSID]\n"
         "@=\"{5B0E2C4A-0000-4000-8000-00000000E2E1}\"\n\n"
         "[HKEY_CLASSES_ROOT\\CLSID\\{5B0E2C4A-0000-4000-8000-00000000E2E1}\\InprocServer32]\n"
         "@=" + RegistryQuote(m_importer) + "\n";
}

CProcessResult CInstallation::Run(const std::vector<std::string>& args,
                                  std::map<std::string, std::string> env,
                                  const std::string& input) const {
  // emplace does not replace an existing key, so a value the caller put in env for either variable
  // wins.
  env.emplace("CORVANA_REGISTRY", RegistryPath());
  env.emplace("SKYVARN_TEST_IMPORTER_LOG", ImporterLog());
  std::vector<std::string> argv = {Program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(Program(), argv, env, input);
}
