#pragma once
// Start and end of an airing as the EPG document writes them.

#include <cstdint>
#include <string>
#include <string_view>

// Reads time ("%4d-%2d-%2dT%2d:%2d:%2dZ", UTC) and duration ("PT%2dH%2dM") and
// formats the start and the start plus the duration as "YYYY-MM-DDTHH:MM:SS", in
// plain UTC calendar arithmetic: no local time zone, no clock change, 64-bit
// seconds. Fields out of their range are carried over as the C library's timegm
// does (month 13 is January of the next year, hour 24 the next day's 00). False,
// with *start and *end unspecified, when time does not yield six numbers or
// duration two.
bool AiringTimes(std::string_view time, std::string_view duration, std::string* start,
                 std::string* end);

// The minutes of a duration ("PT%2dH%2dM", as AiringTimes reads it): false when
// duration does not yield two numbers.
bool DurationMinutes(std::string_view duration, int* minutes);

// The same as seconds of UTC calendar time (from 1970-01-01T00:00:00): false when
// time does not yield six numbers or duration two.
bool AiringSeconds(std::string_view time, std::string_view duration, int64_t* start, int64_t* end);

// Seconds of AiringSeconds as AiringTimes writes them. The date part of the last
// day written is kept: a station's airings come in time order, so most share it.
class CTimeText {
 public:
  // The text of seconds, valid until the next call.
  std::string_view Format(int64_t seconds);

 private:
  // The first second of the day of m_text; none yet while m_text is empty.
  int64_t m_dayStart = 0;
  std::string m_text;
};
