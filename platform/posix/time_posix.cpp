// Local-time conversions of file times through the C library.
#include <time.h>

#include "platform/timestamp.h"

namespace {

const uint32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

}  // namespace

TimeStamp fromFileTime(FileTime ft) {
  TimeStamp t;
  int64_t sec;
  uint32_t nsec;
  unixFromFileTime(ft, &sec, &nsec);
  time_t s = (time_t)sec;
  struct tm tm;
  if (!localtime_r(&s, &tm)) return t;
  t.year = (uint32_t)(tm.tm_year + 1900);
  t.month = (uint32_t)(tm.tm_mon + 1);
  t.day = (uint32_t)tm.tm_mday;
  t.hour = (uint32_t)tm.tm_hour;
  t.minute = (uint32_t)tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59u : (uint32_t)tm.tm_sec;
  t.subSecond = (uint32_t)(ft % 10000000ULL);
  t.dayOfWeek = (uint32_t)tm.tm_wday;
  uint32_t yday = t.day - 1;
  for (uint32_t m = 1; m < t.month; m++) yday += monthDays[m - 1];
  if (t.month > 2 && isLeapYear(t.year)) yday++;
  t.dayOfYear = yday;
  return t;
}

FileTime toFileTime(const TimeStamp& t) {
  // The same range the Windows conversion accepts.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.hour > 23 || t.minute > 59 || t.second > 59 || t.subSecond > 9999999)
    return 0;
  uint32_t dim = monthDays[t.month - 1] + (t.month == 2 && isLeapYear(t.year) ? 1 : 0);
  if (t.day > dim) return 0;
  struct tm tm = {};
  tm.tm_year = (int)t.year - 1900;
  tm.tm_mon = (int)t.month - 1;
  tm.tm_mday = (int)t.day;
  tm.tm_hour = (int)t.hour;
  tm.tm_min = (int)t.minute;
  tm.tm_sec = (int)t.second;
  tm.tm_isdst = -1;
  time_t s = mktime(&tm);
  if (s == (time_t)-1 && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) return 0;
  return fileTimeFromUnix((int64_t)s, 0) + t.subSecond;
}
