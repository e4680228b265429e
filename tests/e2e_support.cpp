#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

std::string BuildDir() {
  const char* dir = getenv("SKYVARN_BUILD_DIR");
  return dir ? dir : ".";
}

std::string SourceDir() {
  const char* dir = getenv("SKYVARN_SOURCE_DIR");
  return dir ? dir : "..";
}

CProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& input,
                          int timeoutSeconds) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t unused = write(in[1], input.data(), input.size());
    (void)unused;
  }
  close(in[1]);

  CProcessResult result;
  time_t deadline = time(nullptr) + timeoutSeconds;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  bool killed = false;
  while (open_fds > 0) {
    int n = poll(fds, 2, 1000);
    if (time(nullptr) > deadline && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

CInstallation::CInstallation(std::string importerLibrary)
    : m_importer(importerLibrary.empty() ? BuildDir() + "/tests/libskyvarn-test-importer.so"
                                         : std::move(importerLibrary)) {
  mkdir((Dir() + "/bin").c_str(), 0755);
  mkdir(Database().c_str(), 0755);
  m_dir.Write("db/epgx.dat", "");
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
  env.emplace("CORVANA_REGISTRY", RegistryPath());
  env.emplace("SKYVARN_TEST_IMPORTER_LOG", ImporterLog());
  std::vector<std::string> argv = {Program()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(Program(), argv, env, input);
}
