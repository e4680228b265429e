#include "output/airing_time.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "platform/civil_date.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void Format(int64_t seconds, std::string* out) {
  int64_t days = FloorDiv(seconds, 86400);
  int64_t rest = seconds - days * 86400;
  int64_t year;
  int month;
  int day;
  CivilFromDays(days, &year, &month, &day);
  char text[64];
  // The year as strftime's %Y writes it: no padding.
  snprintf(text, sizeof text, "%" PRId64 "-%02d-%02dT%02d:%02d:%02d", year, month, day,
           static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
           static_cast<int>(rest % 60));
  out->assign(text);
}

}  // namespace

bool AiringTimes(const std::string& time, const std::string& duration, std::string* start,
                 std::string* end) {
  int year, month, day, hour, minute, second;
  if (sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &year, &month, &day, &hour, &minute,
             &second) != 6) {
    return false;
  }
  int hours, minutes;
  if (sscanf(duration.c_str(), "PT%2dH%2dM", &hours, &minutes) != 2) return false;
  // The month carries into the year first; day, hour, minute and second are plain
  // offsets from there.
  int64_t monthIndex = static_cast<int64_t>(month) - 1;
  int64_t fullYear = year + FloorDiv(monthIndex, 12);
  monthIndex -= FloorDiv(monthIndex, 12) * 12;
  int64_t seconds = DaysFromCivil(fullYear, monthIndex + 1, 1) * 86400 +
                    (static_cast<int64_t>(day) - 1) * 86400 + static_cast<int64_t>(hour) * 3600 +
                    static_cast<int64_t>(minute) * 60 + second;
  Format(seconds, start);
  Format(seconds + static_cast<int64_t>(hours) * 3600 + static_cast<int64_t>(minutes) * 60, end);
  return true;
}
