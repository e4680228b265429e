#pragma once
// The listings service simulator (build/skyvarn-sim) run by a test on loopback.

#include <sys/types.h>

#include <string>
#include <vector>

#include "testing/fakes.h"

class CSimulator {
 public:
  // Starts skyvarn-sim with args plus --port 0, a port file and a record folder,
  // and waits until it listens. Aborts the test binary if it never does.
  explicit CSimulator(const std::vector<std::string>& args = {});
  // Ends the simulator (SIGTERM, then SIGKILL if it lingers) and reaps it.
  ~CSimulator();
  CSimulator(const CSimulator&) = delete;
  CSimulator& operator=(const CSimulator&) = delete;

  int Port() const { return m_port; }
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
  // The raw requests received so far, in order.
  std::vector<std::string> Requests() const;
  // The simulator's exit status after Stop (-1 while it runs).
  int Stop();

 private:
  CTempDir m_dir;
  pid_t m_pid = -1;
  int m_port = 0;
  int m_status = -1;
};
