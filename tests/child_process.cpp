// A test's child process: fork and exec with files for its standard streams,
// polled for its end with wait4.

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Opens path as the descriptor target (0, 1 or 2) of the child; false on failure.
bool OpenAs(const std::string& path, int flags, int target) {
  // O_CREAT is not passed: the constructor has created each file already, so a missing file counts
  // as failure.
  int fd = open(path.c_str(), flags);
  if (fd < 0 || dup2(fd, target) < 0) return false;
  // When open returned target itself, dup2 did nothing, and closing fd would close the stream just
  // set up.
  if (fd != target) close(fd);
  return true;
}

}  // namespace

CChildProcess::CChildProcess(const std::string& program, const std::vector<std::string>& args,
                             const COptions& options) {
  const std::string in = m_dir.Write("in.txt", options.input);
  // The files exist before the fork, so Output() and Errors() can read them at once and the child
  // opens them without creating them.
  m_out = m_dir.Write("out.txt", "");
  m_err = options.mergeErrors ? m_out : m_dir.Write("err.txt", "");
  m_pid = fork();
  if (m_pid < 0) abort();
  if (m_pid == 0) {
    if (!OpenAs(in, O_RDONLY, 0) || !OpenAs(m_out, O_WRONLY | O_TRUNC, 1)) _exit(126);
    // With mergeErrors, descriptor 2 becomes a copy of 1, so both streams share one file offset
    // and their writes stay in order.
    if (options.mergeErrors ? dup2(1, 2) < 0 : !OpenAs(m_err, O_WRONLY | O_TRUNC, 2)) _exit(126);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // Overwrite flag 1: an option replaces a variable of the same name from the test's
    // environment.
    for (const auto& e : options.env) setenv(e.first.c_str(), e.second.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed; _exit skips the atexit handlers and stdio buffers that the
    // forked child inherited from the test.
    _exit(127);
  }
}

CChildProcess::~CChildProcess() {
  // Already reaped: the pid may belong to another process by now, so it is not killed.
  if (m_status >= 0) return;
  kill(m_pid, SIGKILL);
  Reap(true);
}

bool CChildProcess::Reap(bool wait) {
  if (m_status >= 0) return true;
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, for the resource usage that gives the peak resident size; with
  // WNOHANG it returns 0 while the child runs.
  if (wait4(m_pid, &status, wait ? 0 : WNOHANG, &usage) != m_pid) return false;
  m_endedBySignal = !WIFEXITED(status);
  // E.g. SIGKILL gives 128 + 9 = 137, the same number as an exit with status 137; endedBySignal
  // tells the two apart.
  m_status = m_endedBySignal ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  // On Linux ru_maxrss is counted in KiB.
  m_peakRssKb = usage.ru_maxrss;
  return true;
}

bool CChildProcess::WaitFor(const std::function<bool()>& ready, int timeoutSeconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    // Reap(false) is also the check that the child still runs, and it records the status that Wait
    // later returns.
    if (Reap(false)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void CChildProcess::Signal(int signal) {
  if (m_status < 0) kill(m_pid, signal);
}

int CChildProcess::Wait(int timeoutSeconds) {
  // A ready that never answers true makes WaitFor poll until the child ends or the time runs out.
  WaitFor([] { return false; }, timeoutSeconds);
  // Still running after the timeout: SIGKILL and a blocking reap, so m_status is set on every
  // return.
  if (!Reap(false)) {
    kill(m_pid, SIGKILL);
    Reap(true);
  }
  return m_status;
}
