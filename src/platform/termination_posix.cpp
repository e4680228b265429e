// The termination handlers: a fixed table of paths, read by the handler with
// async-signal-safe calls only (unlink, _exit).

#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int kSlots = 32;
constexpr size_t kPathSize = 4096;

struct Slot {
  std::atomic<bool> used{false};  // the slot is taken by a caller
  std::atomic<bool> live{false};  // path is complete and is to be removed
  char path[kPathSize];
};

Slot g_slots[kSlots];

void OnTermination(int signal) {
  for (Slot& slot : g_slots) {
    if (slot.live.load(std::memory_order_acquire)) unlink(slot.path);
  }
  _exit(128 + signal);
}

}  // namespace

void InstallTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int RegisterTemporaryFile(const char* path) {
  if (strlen(path) >= kPathSize) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (g_slots[i].used.compare_exchange_strong(expected, true)) {
      strcpy(g_slots[i].path, path);
      g_slots[i].live.store(true, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void UnregisterTemporaryFile(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].live.store(false, std::memory_order_release);
  g_slots[slot].used.store(false, std::memory_order_release);
}
