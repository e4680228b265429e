#pragma once
// The seams that the program's listings code is given when the launcher runs it:
// the console is kept, there is no registry, no importer and no one at the
// keyboard, and every INI lookup is answered from a text in memory.

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/debug_channel.h"
#include "platform/dispatch.h"
#include "platform/platform.h"
#include "platform/profile.h"
#include "platform/registry.h"

class CLauncherPlatform {
 public:
  CLauncherPlatform();
  CLauncherPlatform(const CLauncherPlatform&) = delete;
  CLauncherPlatform& operator=(const CLauncherPlatform&) = delete;

  // What the code wrote to the console (standard output and error alike).
  const std::string& ConsoleText() const { return m_console.m_text; }
  // The INI text that every lookup reads, whatever file it names.
  void SetIniText(std::string text) { m_profile.m_text = std::move(text); }

  CPlatform& Get() { return m_platform; }

 private:
  class CKeptConsole : public CConsole {
   public:
    void Write(std::string_view text) override { m_text.append(text); }
    void WriteError(std::string_view text) override { m_text.append(text); }
    int WaitKey(bool) override { return -1; }
    std::string m_text;
  };
  class CSilentDebugChannel : public CDebugChannel {
   public:
    void Output(std::string_view) override {}
  };
  class CTextProfile : public CProfileReader {
   public:
    std::string GetString(const std::string&, std::string_view section, std::string_view key,
                          std::string_view def, size_t size) override {
      return ProfileLookup(m_text, section, key, def, size);
    }
    std::vector<std::string> GetSectionLines(const std::string&,
                                             std::string_view section) override {
      return ProfileSectionLines(m_text, section);
    }
    std::string m_text;
  };

  CKeptConsole m_console;
  CRegistryDataStore m_registry{CRegistryData{}};
  CTextProfile m_profile;
  std::unique_ptr<CComRuntime> m_com;
  CSilentDebugChannel m_debug;
  CPlatform m_platform;
};
