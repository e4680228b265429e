// The grab's temporary files removed when a signal ends the grab.

#include "interrupt_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// The signals that end a grab, and the one that tells the watcher to stop.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&set, signal);
  return set;
}

}  // namespace

CInterruptCleanup::CInterruptCleanup(std::vector<std::string> paths) : m_paths(std::move(paths)) {
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, &m_saved);
  m_started = pthread_create(&m_thread, nullptr, Watch, this) == 0;
}

CInterruptCleanup::~CInterruptCleanup() {
  if (m_started) {
    pthread_kill(m_thread, SIGUSR1);
    pthread_join(m_thread, nullptr);
  }
  pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
}

void* CInterruptCleanup::Watch(void* self) {
  const CInterruptCleanup& cleanup = *static_cast<CInterruptCleanup*>(self);
  const sigset_t set = WatchedSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0 || signal == 0) {
  }
  if (signal == SIGUSR1) return nullptr;
  for (const std::string& path : cleanup.m_paths) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  _exit(128 + signal);
}
