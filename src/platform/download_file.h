#pragma once
// The few clock and environment primitives the download needs.
// Files written whole are CStagedFile (staged_file.h).

#include <cstddef>
#include <ctime>
#include <string>

// The value of the environment variable name, or def when it is not set or empty.
std::string EnvironmentValue(const char* name, const std::string& def);

// Reads the environment variable name as a whole number above 0 into *value.
// True when it is not set (or empty; *value is unchanged) or holds such a number;
// false, with *value unchanged, for any other text.
bool PositiveEnvironmentNumber(const char* name, long* value);

// The calendar date of the instant t in the local time zone (TZ).
struct CLocalDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};
CLocalDate LocalDateOf(time_t t);
