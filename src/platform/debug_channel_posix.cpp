/*
 * Passes each debugger text to syslog through one function-local channel object.
 */
#include <syslog.h>

#include <string>

#include "platform/debug_channel.h"

namespace {

class SyslogDebugChannel : public CDebugChannel {
 public:
  void Output(std::string_view text) override {
    std::string line(text);
    // The string copy gives c_str its terminating null; "%s" keeps any '%' in the text literal.
    syslog(LOG_USER | LOG_DEBUG, "%s", line.c_str());
  }
};

}  // namespace

CDebugChannel& DefaultDebugChannel() {
  static SyslogDebugChannel channel;
  return channel;
}
