#include "download/listings_window.h"

#include <cstdio>

#include "platform/download_file.h"

namespace {

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int* year, int* month, int* day) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

std::string FormatDate(int year, int month, int day, const char* timeOfDay) {
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%s", year, month, day, timeOfDay);
  return text;
}

}  // namespace

void AddCalendarDays(int* year, int* month, int* day, int days) {
  long z = DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  CivilFromDays(z + days, year, month, day);
}

CListingsWindow ListingsWindowFor(time_t now, int days) {
  CLocalDate today = LocalDateOf(now);
  CListingsWindow window;
  window.startTime = FormatDate(today.year, today.month, today.day, "00:00:00Z");
  int y = today.year, m = today.month, d = today.day;
  AddCalendarDays(&y, &m, &d, days);
  window.endTime = FormatDate(y, m, d, "23:59:59Z");
  return window;
}

std::string DownloadRequestBody(const CListingsWindow& window) {
  return "<?xml version='1.0' encoding='utf-8'?>"
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV='http://schemas.xmlsoap.org/soap/envelope/' "
         "xmlns:xsd='http://www.w3.org/2001/XMLSchema' "
         "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
         "xmlns:SOAP-ENC='http://schemas.xmlsoap.org/soap/encoding/'>"
         "<SOAP-ENV:Body><tms:download xmlns:tms='urn:TMSWebServices'>"
         "<startTime xsi:type='tms:dateTime'>" +
         window.startTime + "</startTime><endTime xsi:type='tms:dateTime'>" + window.endTime +
         "</endTime></tms:download></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}
