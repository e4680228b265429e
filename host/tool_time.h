#pragma once
// Times as people give them to corvana-epg and read them from it: the local time
// of the TZ environment variable, shown with its zone. The guide's own times are
// instants (seconds since 1970-01-01T00:00:00 UTC).

#include <cstdint>
#include <string>
#include <string_view>

// "YYYY-MM-DD HH:MM ZONE" in local time, e.g. "2005-09-16 01:15 EDT".
std::string FormatLocalTime(int64_t seconds);

// A time argument in local time: "YYYY-MM-DDTHH:MM:SS", "YYYY-MM-DDTHH:MM", or a
// day: "YYYY-MM-DD", "today", "tomorrow" (the days of now). A day means its start
// (00:00), or with endOfDay its end (the start of the next day). Returns false
// for anything else, an impossible date or time included.
bool ParseLocalTime(std::string_view text, int64_t now, bool endOfDay, int64_t* seconds);

// The same local wall time one day later (23 or 25 hours across a change of
// daylight saving time).
int64_t OneDayLater(int64_t seconds);
