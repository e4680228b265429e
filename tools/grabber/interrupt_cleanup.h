#pragma once
// The grab's temporary files when the grab is ended by a signal: SIGINT, SIGTERM
// and SIGHUP remove them and end the process with 128 + the signal's number.

#include <pthread.h>

#include <string>
#include <vector>

// While the object lives, the three signals are taken by a thread of its own
// (sigwait), so that the removal runs as ordinary code, not in a signal handler.
// Create it before any other thread, so that every thread has them blocked.
class CInterruptCleanup {
 public:
  // paths: directories (removed with what they hold) and files.
  explicit CInterruptCleanup(std::vector<std::string> paths);
  // Stops the thread and gives the signals back to their earlier handling.
  ~CInterruptCleanup();
  CInterruptCleanup(const CInterruptCleanup&) = delete;
  CInterruptCleanup& operator=(const CInterruptCleanup&) = delete;

 private:
  static void* Watch(void* self);

  std::vector<std::string> m_paths;
  sigset_t m_saved;
  pthread_t m_thread{};
  bool m_started = false;
};
