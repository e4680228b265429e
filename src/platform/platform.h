#pragma once
// The run's seams to the operating system, owned by main (real ones) or by a test
// (fakes). Everything below main receives this and reaches for nothing global.

class CConsole;
class CRegistryStore;
class CProfileReader;
class CComRuntime;
class CDebugChannel;
class CClock;

struct CPlatform {
  CConsole& console;
  CRegistryStore& registry;
  CProfileReader& profile;
  CComRuntime& com;
  CDebugChannel& debug;
  CClock& clock;
};
