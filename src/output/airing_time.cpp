#include "output/airing_time.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date; month 1..12, any day.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yearOfEra + era * 400 + (*month <= 2);
}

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
