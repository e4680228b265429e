#pragma once
// A program run by a test as a child process: its input from a file, its output
// into files that the test can read while it runs, a signal at a chosen moment,
// and its exit status (with its peak memory) once it ended.

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/fakes.h"

class CChildProcess {
 public:
  struct COptions {
    std::map<std::string, std::string> env;  // added to the test's environment
    std::string input;                       // all of standard input
    std::string cwd;                         // the test's own when empty
    bool mergeErrors = false;  // standard error into the file of standard output
  };

  // Starts program with args (argv[0] first). A program that cannot be started
  // ends with status 127 (126 when its files could not be set up).
  CChildProcess(const std::string& program, const std::vector<std::string>& args,
                const COptions& options);
  // Kills (SIGKILL) and reaps a child that was not waited for to its end.
  ~CChildProcess();
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;

  pid_t pid() const { return m_pid; }
  // Standard output so far (with standard error when merged), and standard error.
  std::string Output() const { return ReadFileOrMissing(m_out); }
  std::string Errors() const { return ReadFileOrMissing(m_err); }

  // Asks ready every few milliseconds while the child runs: true as soon as it
  // answers true; false when the child ended first or timeoutSeconds passed.
  bool WaitFor(const std::function<bool()>& ready, int timeoutSeconds = 60);
  void Signal(int signal);
  // The exit status, 128 + signal for a child ended by a signal. A child still
  // running after timeoutSeconds gets SIGKILL (status 128 + 9).
  int Wait(int timeoutSeconds = 120);
  // Once it ended: whether a signal ended it (rather than an exit with a status
  // above 128), and its high-water mark of resident memory.
  bool endedBySignal() const { return m_endedBySignal; }
  long peakRssKb() const { return m_peakRssKb; }

 private:
  // Reaps the child when it has ended (blocking when wait is set): true then.
  bool Reap(bool wait);

  CTempDir m_dir;
  std::string m_out;
  std::string m_err;
  pid_t m_pid = -1;
  int m_status = -1;
  bool m_endedBySignal = false;
  long m_peakRssKb = 0;
};
