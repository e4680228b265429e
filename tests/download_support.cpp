/*
 * Runs the simulator as a child process for the tests: it starts the program on a port the system
 * picks, waits for the port file it writes, and reads back the requests it recorded into the same
 * temporary directory. Stop sends SIGTERM and falls back to SIGKILL; the destructor calls it. The
 * port and the requests are known to the test only through files in that directory.
 */
#include "download_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "e2e_support.h"

CSimulator::CSimulator(const std::vector<std::string>& args) {
  const std::string program = BuildDir() + "/skyvarn-sim";
  std::vector<std::string> all = {
      program, "--port", "0", "--port-file", m_dir.path() + "/port", "--record-dir", m_dir.path()};
  all.insert(all.end(), args.begin(), args.end());
  m_pid = fork();
  if (m_pid == 0) {
    // The simulator's standard output goes to /dev/null, while its standard error stays the
    // test's.
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The simulator writes the port file whole once it listens.
  for (int i = 0; i < 1000; ++i) {
    std::string text = ReadFileOrMissing(m_dir.path() + "/port");
    if (text != "<missing>") {
      m_port = atoi(text.c_str());
      return;
    }
    int status = 0;
    // An early exit is reported at once instead of waiting out the polls.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      fprintf(stderr, "skyvarn-sim ended before it listened\n");
      abort();
    }
    usleep(10000);
  }
  fprintf(stderr, "skyvarn-sim did not listen\n");
  abort();
}

int CSimulator::Stop() {
  // Already stopped: the stored status is returned, so the destructor after an explicit Stop does
  // nothing more.
  if (m_pid <= 0) return m_status;
  kill(m_pid, SIGTERM);
  int status = 0;
  // Up to 500 polls 10 ms apart, about five seconds, for the simulator to end on SIGTERM.
  for (int i = 0; i < 500; ++i) {
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return m_status;
    }
    usleep(10000);
  }
  // Still running: SIGKILL and a blocking wait, reported as 128 + 9.
  kill(m_pid, SIGKILL);
  waitpid(m_pid, &status, 0);
  m_pid = -1;
  m_status = 128 + SIGKILL;
  return m_status;
}

CSimulator::~CSimulator() { Stop(); }

std::vector<std::string> CSimulator::Requests() const {
  std::vector<std::string> requests;
  // Files are numbered from 001 without gaps, and the first missing number ends the list.
  for (int i = 1;; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/request-%03d.bin", i);
    std::string text = ReadFileOrMissing(m_dir.path() + name);
    if (text == "<missing>") return requests;
    requests.push_back(text);
  }
}
