#pragma once
// Calendar arithmetic on the proleptic Gregorian calendar, without the time zone:
// the day number of a date and back (after H. Hinnant's days_from_civil and
// civil_from_days).

#include <cstdint>

// Days since 1970-01-01 of year-month-day; month 1..12, the day may run past the
// month's end (or below 1) and carries over.
constexpr int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The date of a day number of DaysFromCivil.
inline void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthShifted = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * monthShifted + 2) / 5 + 1);
  *month = static_cast<int>(monthShifted < 10 ? monthShifted + 3 : monthShifted - 9);
  *year = yearOfEra + era * 400 + (*month <= 2);
}

// The same with an int year, for dates of this era.
inline void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  int64_t fullYear = 0;
  CivilFromDays(days, &fullYear, month, day);
  *year = static_cast<int>(fullYear);
}
