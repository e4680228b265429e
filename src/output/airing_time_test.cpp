// Airing times: formats, carries across days, months and years, bad input.

#include "output/airing_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

namespace {

// One row of the table, used by both tests: time and duration as a reply gives them, and the text
// expected for the start and for the start plus the duration. A null start means AiringTimes and
// AiringSeconds must return false, and end is then never read.
struct CTimeCase {
  const char* name;
  const char* time;
  const char* duration;
  const char* start;  // nullptr: the airing is skipped
  const char* end;
};

// Worked case "out-of-range fields carry over": month 13 of 2005 is January 2006, and day 32 of it
// is February 1. Hour 24 adds a day, giving February 2 at 00:00. Minute 60 and second 60 then give
// 01:01:00. In "after 2038", PT99H59M adds 4 days and 3 hours plus 59 minutes, so 03:14:07 on the
// 19th becomes 07:13:07 on the 23rd.
const CTimeCase kCases[] = {
    {"plain", "2005-09-16T04:00:00Z", "PT01H30M", "2005-09-16T04:00:00", "2005-09-16T05:30:00"},
    {"midnight rollover", "2005-09-16T23:30:00Z", "PT01H00M", "2005-09-16T23:30:00",
     "2005-09-17T00:30:00"},
    {"year end", "2005-12-31T23:00:00Z", "PT02H15M", "2005-12-31T23:00:00", "2006-01-01T01:15:00"},
    {"leap day", "2008-02-28T23:00:00Z", "PT01H00M", "2008-02-28T23:00:00", "2008-02-29T00:00:00"},
    {"no leap day in 2100", "2100-02-28T23:00:00Z", "PT01H00M", "2100-02-28T23:00:00",
     "2100-03-01T00:00:00"},
    {"zero duration", "2005-09-16T04:00:00Z", "PT00H00M", "2005-09-16T04:00:00",
     "2005-09-16T04:00:00"},
    {"across the US spring clock change", "2006-04-02T06:30:00Z", "PT01H00M", "2006-04-02T06:30:00",
     "2006-04-02T07:30:00"},
    {"inside the hour a European clock skips", "2006-03-26T02:30:00Z", "PT00H30M",
     "2006-03-26T02:30:00", "2006-03-26T03:00:00"},
    {"across the autumn clock change", "2006-10-29T00:30:00Z", "PT03H00M", "2006-10-29T00:30:00",
     "2006-10-29T03:30:00"},
    {"after 2038", "2040-01-19T03:14:07Z", "PT99H59M", "2040-01-19T03:14:07",
     "2040-01-23T07:13:07"},
    {"before 1970", "1969-12-31T23:59:00Z", "PT00H02M", "1969-12-31T23:59:00",
     "1970-01-01T00:01:00"},
    {"out-of-range fields carry over", "2005-13-32T24:60:60Z", "PT00H00M", "2006-02-02T01:01:00",
     "2006-02-02T01:01:00"},
    {"month 0 is December before", "2005-00-01T00:00:00Z", "PT00H00M", "2004-12-01T00:00:00",
     "2004-12-01T00:00:00"},
    {"missing Z is not checked", "2005-09-16T04:00:00", "PT01H00M", "2005-09-16T04:00:00",
     "2005-09-16T05:00:00"},
    {"one-digit fields", "2005-9-6T4:0:0Z", "PT1H5M", "2005-09-06T04:00:00",
     "2005-09-06T05:05:00"},
    {"signed and spaced fields", "2005-+9-16T 4:00:00Z", "PT-1H30M", "2005-09-16T04:00:00",
     "2005-09-16T03:30:00"},
    {"year of three digits is written unpadded", "0999-12-31T23:00:00Z", "PT02H00M",
     "999-12-31T23:00:00", "1000-01-01T01:00:00"},
    {"last four-digit year", "9999-12-31T23:00:00Z", "PT02H00M", "9999-12-31T23:00:00",
     "10000-01-01T01:00:00"},
    {"time without seconds", "2005-09-16T04:00Z", "PT01H00M", nullptr, nullptr},
    {"empty time", "", "PT01H00M", nullptr, nullptr},
    {"time of other form", "16.09.2005 04:00", "PT01H00M", nullptr, nullptr},
    {"duration without minutes", "2005-09-16T04:00:00Z", "PT01H", nullptr, nullptr},
    {"duration in minutes only", "2005-09-16T04:00:00Z", "PT90M", nullptr, nullptr},
    {"empty duration", "2005-09-16T04:00:00Z", "", nullptr, nullptr},
};

// The zone only labels failures; AiringTimes is expected to give the same text under each zone. An
// ASSERT_EQ failure returns from this helper alone, leaving the rest of the table unchecked for
// that zone.
void ExpectCases(const char* zone) {
  for (const auto& c : kCases) {
    std::string start = "unset";
    std::string end = "unset";
    bool ok = AiringTimes(c.time, c.duration, &start, &end);
    ASSERT_EQ(ok, c.start != nullptr) << c.name << " in " << zone;
    if (!ok) continue;
    EXPECT_EQ(start, c.start) << c.name << " in " << zone;
    EXPECT_EQ(end, c.end) << c.name << " in " << zone;
  }
}

// The start and end of one case are often on the same day, so only the clock part is rewritten.
// The next case usually moves to another day or another width of year, so the whole text is
// written anew.
TEST(CTimeText, WritesWhatAiringTimesWritesWhetherTheDayChangesOrNot) {
  // One text for every case in turn, forth and back: from one day to another (of
  // other widths of year too) and within one day, the date part kept.
  CTimeText text;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < std::size(kCases); ++i) {
      // The second pass walks the table backwards, so the text also goes back in time. This
      // exercises the check that seconds are not before the kept day's start.
      const CTimeCase& c = kCases[pass == 0 ? i : std::size(kCases) - 1 - i];
      int64_t from, to;
      const bool ok = AiringSeconds(c.time, c.duration, &from, &to);
      ASSERT_EQ(ok, c.start != nullptr) << c.name;
      if (!ok) continue;
      EXPECT_EQ(text.Format(from), c.start) << c.name;
      EXPECT_EQ(text.Format(to), c.end) << c.name;
    }
  }
  // Within one day, after a day of a five-digit year.
  int64_t from, to;
  // With to at 10000-01-01T01:00:00, the day changes from the last case formatted, kCases[0]. The
  // text is therefore written whole, 20 characters with the five-digit year.
  ASSERT_TRUE(AiringSeconds("9999-12-31T23:00:00Z", "PT02H00M", &from, &to));
  EXPECT_EQ(text.Format(to), "10000-01-01T01:00:00");
  // The same day, 22:59:58 later: only the clock at the end of the 20 characters changes, so this
  // checks that the clock is found from the end of the text.
  EXPECT_EQ(text.Format(to + 3600 * 22 + 59 * 60 + 58), "10000-01-01T23:59:58");
  // Exactly the day's first second: seconds minus the kept day start is 0, still the same day.
  EXPECT_EQ(text.Format(to - 3600), "10000-01-01T00:00:00");
  // One second before the kept day start: the date is written anew, with a four-digit year again.
  EXPECT_EQ(text.Format(to - 3601), "9999-12-31T23:59:59");
}

// The zones differ in offset and in their clock changes; tzset after each setenv makes the C
// library's time functions read the new TZ.
TEST(AiringTimes, PlainUtcArithmeticWhateverTheTimeZone) {
  const char* saved = getenv("TZ");
  // The getenv result may not stay valid after setenv, so its text is copied first.
  std::string savedValue = saved ? saved : "";
  for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin", "Australia/Lord_Howe"}) {
    setenv("TZ", zone, 1);
    tzset();
    ExpectCases(zone);
  }
  // TZ is put back as it was, or removed again when it was not set before the test.
  if (saved) {
    setenv("TZ", savedValue.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
