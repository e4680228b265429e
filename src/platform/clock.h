#pragma once
// The clock: "now" for the listings window.

#include <ctime>

// Abstract so tests can fix the date. The real implementation is time(nullptr)
// (DefaultClock).
class CClock {
 public:
  virtual ~CClock() = default;
  virtual time_t Now() = 0;
};

CClock& DefaultClock();
