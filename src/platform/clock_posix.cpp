/*
 * The clock returns time(nullptr), and local times are formatted with strftime in the current TZ.
 */
#include "platform/clock.h"

namespace {

class SystemClock : public CClock {
 public:
  time_t Now() override { return time(nullptr); }
};

}  // namespace

std::string LocalTimeText(time_t t, const char* format) {
  struct tm local = {};
  // tzset rereads TZ each call because localtime_r need not, so a changed TZ takes effect.
  tzset();
  localtime_r(&t, &local);
  char text[128];
  size_t n = strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

CClock& DefaultClock() {
  static SystemClock clock;
  return clock;
}
