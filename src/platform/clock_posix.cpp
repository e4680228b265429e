#include "platform/clock.h"

namespace {

class SystemClock : public CClock {
 public:
  time_t Now() override { return time(nullptr); }
};

}  // namespace

CClock& DefaultClock() {
  static SystemClock clock;
  return clock;
}
