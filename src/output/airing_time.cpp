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

void FormatTime(int64_t seconds, std::string* out) {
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

// The number of the two digits text[at], text[at + 1], or -1 when they are not
// two digits.
int TwoDigits(std::string_view text, size_t at) {
  const unsigned tens = static_cast<unsigned char>(text[at]) - '0';
  const unsigned ones = static_cast<unsigned char>(text[at + 1]) - '0';
  return tens < 10 && ones < 10 ? static_cast<int>(tens * 10 + ones) : -1;
}

// The time as sscanf "%4d-%2d-%2dT%2d:%2d:%2dZ" reads it. The form every listings
// reply uses, "YYYY-MM-DDTHH:MM:SSZ", is read directly with the same result; any
// other goes to sscanf.
bool ReadTime(std::string_view time, int* year, int* month, int* day, int* hour, int* minute,
              int* second) {
  if (time.size() >= 20 && time[4] == '-' && time[7] == '-' && time[10] == 'T' && time[13] == ':' &&
      time[16] == ':' && time[19] == 'Z') {
    const int century = TwoDigits(time, 0), yearOfCentury = TwoDigits(time, 2);
    const int fields[] = {TwoDigits(time, 5), TwoDigits(time, 8), TwoDigits(time, 11),
                          TwoDigits(time, 14), TwoDigits(time, 17)};
    if ((century | yearOfCentury | fields[0] | fields[1] | fields[2] | fields[3] | fields[4]) >=
        0) {
      *year = century * 100 + yearOfCentury;
      *month = fields[0];
      *day = fields[1];
      *hour = fields[2];
      *minute = fields[3];
      *second = fields[4];
      return true;
    }
  }
  return sscanf(std::string(time).c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", year, month, day, hour,
                minute, second) == 6;
}

// The duration as sscanf "PT%2dH%2dM" reads it, the usual form read directly.
bool ReadDuration(std::string_view duration, int* hours, int* minutes) {
  if (duration.size() >= 8 && duration[0] == 'P' && duration[1] == 'T' && duration[4] == 'H' &&
      duration[7] == 'M') {
    const int h = TwoDigits(duration, 2), m = TwoDigits(duration, 5);
    if ((h | m) >= 0) {
      *hours = h;
      *minutes = m;
      return true;
    }
  }
  return sscanf(std::string(duration).c_str(), "PT%2dH%2dM", hours, minutes) == 2;
}

}  // namespace

bool AiringSeconds(std::string_view time, std::string_view duration, int64_t* start, int64_t* end) {
  int year, month, day, hour, minute, second;
  if (!ReadTime(time, &year, &month, &day, &hour, &minute, &second)) return false;
  int hours, minutes;
  if (!ReadDuration(duration, &hours, &minutes)) return false;
  // The month carries into the year first; day, hour, minute and second are plain
  // offsets from there.
  int64_t monthIndex = static_cast<int64_t>(month) - 1;
  int64_t fullYear = year + FloorDiv(monthIndex, 12);
  monthIndex -= FloorDiv(monthIndex, 12) * 12;
  *start = DaysFromCivil(fullYear, monthIndex + 1, 1) * 86400 +
           (static_cast<int64_t>(day) - 1) * 86400 + static_cast<int64_t>(hour) * 3600 +
           static_cast<int64_t>(minute) * 60 + second;
  *end = *start + static_cast<int64_t>(hours) * 3600 + static_cast<int64_t>(minutes) * 60;
  return true;
}

bool AiringTimes(std::string_view time, std::string_view duration, std::string* start,
                 std::string* end) {
  int64_t from, to;
  if (!AiringSeconds(time, duration, &from, &to)) return false;
  FormatTime(from, start);
  FormatTime(to, end);
  return true;
}

std::string_view CTimeText::Format(int64_t seconds) {
  const bool sameDay = !m_text.empty() && seconds >= m_dayStart && seconds - m_dayStart < 86400;
  if (!sameDay) {
    FormatTime(seconds, &m_text);
    m_dayStart = FloorDiv(seconds, 86400) * 86400;
    return m_text;
  }
  // The same date: only "HH:MM:SS" at the end changes.
  const int rest = static_cast<int>(seconds - m_dayStart);
  char* clock = m_text.data() + m_text.size() - 8;
  PutTwoDigits(rest / 3600, clock);
  PutTwoDigits(rest / 60 % 60, clock + 3);
  PutTwoDigits(rest % 60, clock + 6);
  return m_text;
}

bool DurationMinutes(std::string_view duration, int* minutes) {
  int hours, rest;
  if (!ReadDuration(duration, &hours, &rest)) return false;
  *minutes = hours * 60 + rest;
  return true;
}
