#pragma once
// The window of days that the listings service is asked for.

#include <ctime>
#include <string>

struct CListingsWindow {
  std::string startTime;  // "YYYY-MM-DDT00:00:00Z", today's local date
  std::string endTime;    // "YYYY-MM-DDT23:59:59Z", the local date `days` days later
};

// The window from the local date of now (in the TZ time zone) to the local date
// `days` calendar days later. Only the dates come from the clock: the times of day
// and the Z are fixed text, with no conversion to UTC, so a daylight-saving change
// inside the window moves neither end.
CListingsWindow ListingsWindowFor(time_t now, int days);

// The date `days` calendar days after year-month-day (proleptic Gregorian).
void AddCalendarDays(int* year, int* month, int* day, int days);

// The request envelope for the window: always 515 bytes while years have four digits.
std::string DownloadRequestBody(const CListingsWindow& window);
