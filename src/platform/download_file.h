#pragma once
// The clock primitive the download needs (its settings from the environment are
// environment.h's).
// Files written whole are CStagedFile (staged_file.h).

#include <cstddef>
#include <ctime>
#include <string>

// The calendar date of the instant t in the local time zone (TZ).
struct CLocalDate {
  int year;
  int month;  // 1..12
  int day;    // 1..31
};
CLocalDate LocalDateOf(time_t t);
