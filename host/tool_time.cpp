// Local times of corvana-epg (see tool_time.h), through the C library's time
// zone rules (localtime_r, mktime).

#include "host/tool_time.h"

#include <ctime>

#include "host/guide_database.h"

namespace {

// The local instant of a broken-down local time (fields may be out of range:
// mktime carries them over).
int64_t LocalInstant(struct tm fields) {
  fields.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&fields));
}

struct tm LocalFields(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm fields {};
  localtime_r(&t, &fields);
  return fields;
}

}  // namespace

std::string FormatLocalTime(int64_t seconds) {
  const struct tm fields = LocalFields(seconds);
  char text[64];
  if (strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &fields) == 0) return "?";
  return text;
}

bool ParseLocalTime(std::string_view text, int64_t now, bool endOfDay, int64_t* seconds) {
  struct tm fields {};
  bool day = false;
  if (text == "today" || text == "tomorrow") {
    fields = LocalFields(now);
    if (text == "tomorrow") ++fields.tm_mday;
    fields.tm_hour = fields.tm_min = fields.tm_sec = 0;
    day = true;
  } else {
    // The form and the date are checked as the guide's own times are; the
    // fields are then taken as local time.
    std::string full(text);
    if (full.size() == 10) {
      full += "T00:00:00";
      day = true;
    } else if (full.size() == 16) {
      full += ":00";
    }
    int64_t wall = 0;
    if (!ParseGuideTime(std::string_view(full), &wall)) return false;
    const time_t t = static_cast<time_t>(wall);
    gmtime_r(&t, &fields);
  }
  if (day && endOfDay) ++fields.tm_mday;
  *seconds = LocalInstant(fields);
  return true;
}

int64_t OneDayLater(int64_t seconds) {
  struct tm fields = LocalFields(seconds);
  ++fields.tm_mday;
  return LocalInstant(fields);
}
