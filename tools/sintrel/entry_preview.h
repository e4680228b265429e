#pragma once
// What one "Channels" entry does, worked out by the program's own mapping, so
// that the page describes each entry the way the run will apply it.

#include <cstdint>
#include <memory>
#include <mutex>

#include "ini_edit.h"
#include "setting_checks.h"
#include "launcher_platform.h"

class CProcessData;

struct CEntryEffect {
  int32_t m_rfChannel = 0;
  int32_t m_referenceChannel = 0;
  int32_t m_subChannel = 0;
  bool m_hd = false;  // the station goes to the HD (digital) document
};

class CEntryPreview {
 public:
  // Holds a model object, and with it the XML library, for its lifetime: make
  // it before the threads that use it start, and end it after they have ended.
  CEntryPreview();
  ~CEntryPreview();

  // The station on the channel of entry's key (with its call sign, if it has
  // one) after the mapping of that single entry. False when the entry is not one
  // a save would take. Safe to call from several threads.
  bool Effect(const CIniEntry& entry, CEntryEffect* effect);

 private:
  std::mutex m_mutex;
  CLauncherPlatform m_platform;
  std::unique_ptr<CProcessData> m_data;
};
