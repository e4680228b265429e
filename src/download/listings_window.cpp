/*
 * Turns the clock and a day count into the two dates of the listings request and wraps them in the
 * SOAP envelope sent as the POST body. Only the local date of now is used, moved by whole calendar
 * days, so the hour never changes either end.
 */
#include "download/listings_window.h"

#include <cstdio>

#include "platform/civil_date.h"
#include "platform/download_file.h"

namespace {

std::string FormatDate(int year, int month, int day, const char* timeOfDay) {
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%s", year, month, day, timeOfDay);
  return text;
}

}  // namespace

void AddCalendarDays(int* year, int* month, int* day, int days) {
  // Converting to a day count and back carries over months and years: 2024-01-31 plus 13 gives
  // 2024-02-13, and 2024-03-01 minus 1 gives 2024-02-29.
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
