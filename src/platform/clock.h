#pragma once
// The clock: "now" for the listings window.

#include <ctime>
#include <string>

// Abstract so tests can fix the date. The real implementation is time(nullptr)
// (DefaultClock).
class CClock {
 public:
  virtual ~CClock() = default;
  virtual time_t Now() = 0;
};

CClock& DefaultClock();

// The instant t in the local time zone (TZ), formatted by strftime's format.
std::string LocalTimeText(time_t t, const char* format);
