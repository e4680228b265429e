/*
 * Pins down the date window, the request envelope, the header lines, the time-out variables and
 * the URL choice with table-driven cases. Each row's name or inputs are streamed into the failure
 * message, so one loop reports every failing row instead of stopping at the first. Each window row
 * and each time-out row sets its own environment values through CScopedEnv before the call.
 */
#include "download/listings_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "download/exchange_settings.h"
#include "testing/fakes.h"

namespace {


// POSIX TZ rules with summer time, so window rows can straddle a clock change. Under the Sydney
// rule, the local date runs ahead of UTC.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

// Each end follows from the local date of now alone. The last-second-of-the-year row still starts
// on 2006-12-31. A days value of 0 gives one whole day: 2006-09-16 from 00:00:00Z to 23:59:59Z.
TEST(ListingsWindow, FourteenLocalCalendarDays) {
  static const struct {
    const char* name;
    const char* tz;
    time_t now;
    int days;
    const char* start;
    const char* end;
  } kCases[] = {
      {"mid-month", "UTC0", 1158408000, 13, "2006-09-16T00:00:00Z", "2006-09-29T23:59:59Z"},
      {"month end", "UTC0", 1706702400, 13, "2024-01-31T00:00:00Z", "2024-02-13T23:59:59Z"},
      {"leap February", "UTC0", 1708430400, 13, "2024-02-20T00:00:00Z", "2024-03-04T23:59:59Z"},
      {"common February", "UTC0", 1676894400, 13, "2023-02-20T00:00:00Z", "2023-03-05T23:59:59Z"},
      {"year end", "UTC0", 1167048000, 13, "2006-12-25T00:00:00Z", "2007-01-07T23:59:59Z"},
      {"last second of the year", "UTC0", 1167609599, 13, "2006-12-31T00:00:00Z",
       "2007-01-13T23:59:59Z"},
      // 02:00Z is still the evening before in New York: the local date counts.
      {"local date behind UTC", kNewYork, 1158372000, 13, "2006-09-15T00:00:00Z",
       "2006-09-28T23:59:59Z"},
      // 23:30 on the evening before clocks go forward: adding 13 x 24 hours would
      // land on 00:30 of the 14th day.
      {"spring forward inside the window", kNewYork, 1710045000, 13, "2024-03-09T00:00:00Z",
       "2024-03-22T23:59:59Z"},
      // 00:30 on the day before clocks go back: 13 x 24 hours would end the evening
      // before the 13th day.
      {"fall back inside the window", kNewYork, 1730521800, 13, "2024-11-02T00:00:00Z",
       "2024-11-15T23:59:59Z"},
      // Already New Year's Day in Sydney, in summer time.
      {"local date ahead of UTC across the year", kSydney, 1735675200, 13, "2025-01-01T00:00:00Z",
       "2025-01-14T23:59:59Z"},
      {"no days beyond today", "UTC0", 1158408000, 0, "2006-09-16T00:00:00Z",
       "2006-09-16T23:59:59Z"},
  };
  for (const auto& c : kCases) {
    CScopedEnv tz("TZ", c.tz);
    CListingsWindow window = ListingsWindowFor(c.now, c.days);
    EXPECT_EQ(window.startTime, c.start) << c.name;
    EXPECT_EQ(window.endTime, c.end) << c.name;
  }
}

// Century rules and negative steps: 1900 has no February 29 while 2000 does. Subtracting 1 from
// January 1 goes back into the old year. 365 days from 2006-01-01, and 366 from 2008-01-01, both
// reach the next New Year's Day.
TEST(ListingsWindow, AddCalendarDaysAcrossEnds) {
  static const struct {
    int y, m, d, add, wantY, wantM, wantD;
  } kCases[] = {
      {2006, 9, 30, 1, 2006, 10, 1}, {2000, 2, 28, 1, 2000, 2, 29},  {1900, 2, 28, 1, 1900, 3, 1},
      {2006, 12, 31, 1, 2007, 1, 1}, {2007, 1, 1, -1, 2006, 12, 31}, {2024, 3, 1, -1, 2024, 2, 29},
      {2006, 1, 1, 365, 2007, 1, 1}, {2008, 1, 1, 366, 2009, 1, 1},
  };
  for (const auto& c : kCases) {
    int y = c.y, m = c.m, d = c.d;
    AddCalendarDays(&y, &m, &d, c.add);
    // Packing each date as y*10000+m*100+d, so that 2024-02-29 becomes 20240229, lets one
    // comparison check all three fields.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.wantY * 10000 + c.wantM * 100 + c.wantD)
        << c.y << "-" << c.m << "-" << c.d << " + " << c.add;
  }
}

// The envelope is compared whole, so any change of spacing, quoting or namespace shows up here.
TEST(DownloadRequestBody, IsTheEnvelopeWithBothDates) {
  CListingsWindow window{"2006-09-16T00:00:00Z", "2006-09-29T23:59:59Z"};
  const std::string body = DownloadRequestBody(window);
  EXPECT_EQ(body,
            "<?xml version='1.0' encoding='utf-8'?><SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/' "
            "xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
            "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
            "xmlns:SOAP-ENC='http://schemas.xmlsoap.org/soap/encoding/'><SOAP-ENV:Body>"
            "<tms:download xmlns:tms='urn:TMSWebServices'><startTime "
            "xsi:type='tms:dateTime'>2006-09-16T00:00:00Z</startTime><endTime "
            "xsi:type='tms:dateTime'>2006-09-29T23:59:59Z</endTime></tms:download>"
            "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
  // 515 is the length the header gives for four-digit years. Each date is always 20 characters, so
  // only the number of year digits can change it.
  EXPECT_EQ(body.size(), 515u);
}

// The body length is passed as 515, the envelope's size, so Content-Length matches a real request.
// The rows show that Accept-Encoding comes right after Host, and that an empty virtual host drops
// the Host line.
TEST(RequestHeaderLines, OrderAndForm) {
  static const struct {
    const char* name;
    const char* virtualHost;
    bool zip;
    const char* want;
  } kCases[] = {
      {"plain", "webservices.example", false,
       "Host: webservices.example|Connection: close|Content-Type: text/xml; "
       "charset=utf-8|Content-Length:515|Accept:|Expect:|"},
      {"zip right after Host", "webservices.example", true,
       "Host: webservices.example|Accept-Encoding: zip|Connection: close|Content-Type: "
       "text/xml; charset=utf-8|Content-Length:515|Accept:|Expect:|"},
      {"no virtual host leaves Host to the client", "", true,
       "Accept-Encoding: zip|Connection: close|Content-Type: text/xml; "
       "charset=utf-8|Content-Length:515|Accept:|Expect:|"},
  };
  for (const auto& c : kCases) {
    std::string joined;
    // Each line is followed by a '|', so the expected text ends with one too, and an extra or
    // missing line changes the string.
    for (const std::string& line : RequestHeaderLines(c.virtualHost, c.zip, 515)) {
      joined += line + "|";
    }
    EXPECT_EQ(joined, c.want) << c.name;
  }
}

// A null value is the unset row and must give the defaults with no warning. Zero, a number with a
// unit, a negative number and one beyond the range of long each keep the default and print one
// warning per variable.
TEST(ExchangeSettings, TimeOutsFromTheEnvironment) {
  static const struct {
    const char* name;
    const char* connect;
    const char* stall;
    long wantConnect;
    long wantStall;
    const char* wantWarnings;
  } kCases[] = {
      {"unset", nullptr, nullptr, 60, 300, ""},
      {"lowered", "3", "2", 3, 2, ""},
      {"zero keeps the default", "0", "0", 60, 300,
       "Warning: SKYVARN_CONNECT_TIMEOUT=0 is not a positive whole number of seconds; 60 is "
       "used.\r\n"
       "Warning: SKYVARN_STALL_TIMEOUT=0 is not a positive whole number of seconds; 300 is "
       "used.\r\n"},
      {"not a number", "abc", "5s", 60, 300,
       "Warning: SKYVARN_CONNECT_TIMEOUT=abc is not a positive whole number of seconds; 60 is "
       "used.\r\n"
       "Warning: SKYVARN_STALL_TIMEOUT=5s is not a positive whole number of seconds; 300 is "
       "used.\r\n"},
      {"negative and too large", "-1", "99999999999999999999", 60, 300,
       "Warning: SKYVARN_CONNECT_TIMEOUT=-1 is not a positive whole number of seconds; 60 is "
       "used.\r\n"
       "Warning: SKYVARN_STALL_TIMEOUT=99999999999999999999 is not a positive whole number of "
       "seconds; 300 is used.\r\n"},
  };
  for (const auto& c : kCases) {
    CScopedEnv connect("SKYVARN_CONNECT_TIMEOUT", c.connect);
    CScopedEnv stall("SKYVARN_STALL_TIMEOUT", c.stall);
    CFakeConsole console;
    CExchangeSettings settings = ExchangeSettingsFromEnvironment(console);
    EXPECT_EQ(settings.connectTimeoutSeconds, c.wantConnect) << c.name;
    EXPECT_EQ(settings.stallTimeoutSeconds, c.wantStall) << c.name;
    // The warnings come in the order ExchangeSettingsFromEnvironment reads the variables, connect
    // first and then stall, and each ends in \r\n.
    EXPECT_EQ(console.m_out, c.wantWarnings) << c.name;
  }
}

// An empty ServiceURL takes host plus path, while a set one is used whatever the host is. A
// missing scheme, a scheme other than http or https, and a URL with no host are refused.
TEST(ExchangeSettings, ServiceUrlComesWholeOrFromTheHost) {
  static const struct {
    const char* serviceUrl;
    const char* host;
    const char* want;  // nullptr: refused
  } kCases[] = {
      {"", "127.0.0.1:8080", "http://127.0.0.1:8080/tvlistings/xtvdService"},
      {"https://dd.example.org/schedulesdirect/tvlistings/xtvdService", "ignored",
       "https://dd.example.org/schedulesdirect/tvlistings/xtvdService"},
      {"http://127.0.0.1:9000/dd", "ignored", "http://127.0.0.1:9000/dd"},
      {"ftp://example.org/x", "h", nullptr},
      {"dd.example.org/x", "h", nullptr},
      {"https://", "h", nullptr},
  };
  for (const auto& c : kCases) {
    // url starts as marker text so that any wrong success would show. On refusal, only the exact
    // error text is checked.
    std::string url = "unchanged";
    std::string error;
    bool ok = ServiceUrlFor(c.serviceUrl, c.host, "/tvlistings/xtvdService", &url, &error);
    if (c.want) {
      EXPECT_TRUE(ok) << c.serviceUrl << ": " << error;
      EXPECT_EQ(url, c.want) << c.serviceUrl;
    } else {
      EXPECT_FALSE(ok) << c.serviceUrl;
      EXPECT_EQ(error, std::string("ServiceURL is not an http or https URL: ") + c.serviceUrl);
    }
  }
}

}  // namespace
