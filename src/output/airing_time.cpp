// Start and end of an airing: the reply's UTC time and duration read and
// added in plain calendar arithmetic.

#include "output/airing_time.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/civil_date.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Two digits of value (0..99) at p.
void PutTwoDigits(int value, char* p) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
}

void Format(int64_t seconds, std::string* out) {
  int64_t days = FloorDiv(seconds, 86400);
  int64_t rest = seconds - days * 86400;
  int64_t year;
  int month;
  int day;
  CivilFromDays(days, &year, &month, &day);
  if (year >= 1000 && year <= 9999) {
    // Every listings time: four digits of year, written without the formatter.
    char text[19] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0',
                     'T', '0', '0', ':', '0', '0', ':', '0', '0'};
    PutTwoDigits(static_cast<int>(year / 100), text);
    PutTwoDigits(static_cast<int>(year % 100), text + 2);
    PutTwoDigits(month, text + 5);
    PutTwoDigits(day, text + 8);
    PutTwoDigits(static_cast<int>(rest / 3600), text + 11);
    PutTwoDigits(static_cast<int>(rest / 60 % 60), text + 14);
    PutTwoDigits(static_cast<int>(rest % 60), text + 17);
    out->assign(text, sizeof text);
    return;
  }
  char text[64];
  // The year as strftime's %Y writes it: no padding.
  snprintf(text, sizeof text, "%" PRId64 "-%02d-%02dT%02d:%02d:%02d", year, month, day,
           static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
           static_cast<int>(rest % 60));
  out->assign(text);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits text[from, from + count); the caller checked they are digits.
int DigitsValue(std::string_view text, size_t from, size_t count) {
  int value = 0;
  for (size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// True when text starts with pattern, where '#' stands for one digit.
bool Matches(std::string_view text, std::string_view pattern) {
  if (text.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '#' ? !IsDigit(text[i]) : text[i] != pattern[i]) return false;
  }
  return true;
}

// The time as sscanf "%4d-%2d-%2dT%2d:%2d:%2dZ" reads it. The form every listings
// reply uses is read directly, with the same result; any other goes to sscanf.
bool ReadTime(std::string_view time, int* year, int* month, int* day, int* hour, int* minute,
              int* second) {
  if (Matches(time, "####-##-##T##:##:##Z")) {
    *year = DigitsValue(time, 0, 4);
    *month = DigitsValue(time, 5, 2);
    *day = DigitsValue(time, 8, 2);
    *hour = DigitsValue(time, 11, 2);
    *minute = DigitsValue(time, 14, 2);
    *second = DigitsValue(time, 17, 2);
    return true;
  }
  return sscanf(std::string(time).c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", year, month, day, hour,
                minute, second) == 6;
}

// The duration as sscanf "PT%2dH%2dM" reads it, the usual form read directly.
bool ReadDuration(std::string_view duration, int* hours, int* minutes) {
  if (Matches(duration, "PT##H##M")) {
    *hours = DigitsValue(duration, 2, 2);
    *minutes = DigitsValue(duration, 5, 2);
    return true;
  }
  return sscanf(std::string(duration).c_str(), "PT%2dH%2dM", hours, minutes) == 2;
}

}  // namespace

bool AiringTimes(std::string_view time, std::string_view duration, std::string* start,
                 std::string* end) {
  int year, month, day, hour, minute, second;
  if (!ReadTime(time, &year, &month, &day, &hour, &minute, &second)) return false;
  int hours, minutes;
  if (!ReadDuration(duration, &hours, &minutes)) return false;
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

bool DurationMinutes(std::string_view duration, int* minutes) {
  int hours, rest;
  if (!ReadDuration(duration, &hours, &rest)) return false;
  *minutes = hours * 60 + rest;
  return true;
}
