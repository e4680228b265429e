/*
 * Converts an instant to its local calendar date.
 */
#include "platform/download_file.h"

#include <ctime>

CLocalDate LocalDateOf(time_t t) {
  struct tm local {};
  // tzset picks up a changed TZ before localtime_r reads it.
  tzset();
  localtime_r(&t, &local);
  return CLocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}
