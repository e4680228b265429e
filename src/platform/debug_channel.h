#pragma once
// The debugger output channel (OutputDebugStringA on Windows).

#include <string_view>

// Abstract so tests can see what the program told the debugger. The real
// implementation sends each text to syslog at LOG_DEBUG (DefaultDebugChannel).
class CDebugChannel {
 public:
  virtual ~CDebugChannel() = default;
  virtual void Output(std::string_view text) = 0;
};

CDebugChannel& DefaultDebugChannel();
