// Local-time conversions of file times through the C library.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/timestamp.h"

namespace {

const uint32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The zone's offset from UTC at `t`; false when the C library cannot say.
bool offsetAt(int64_t t, long* offset) {
  time_t s = (time_t)t;
  struct tm tm;
  if (!localtime_r(&s, &tm)) return false;
  *offset = tm.tm_gmtoff;
  return true;
}

// localtime_r does not look at the zone again once it is loaded; mktime
// would (a stat of the zone file per call). The zone is loaded once and
// again whenever TZ changes.
void refreshZone() {
  static bool loaded = false;
  static char seen[256];
  static bool seenSet = false;
  const char* tz = getenv("TZ");
  bool same = loaded && (tz ? seenSet && strcmp(tz, seen) == 0 : !seenSet);
  if (same) return;
  tzset();
  loaded = true;
  seenSet = tz != nullptr && strlen(tz) < sizeof seen;
  if (seenSet) strcpy(seen, tz);
  if (tz && !seenSet) loaded = false;  // too long to remember: asked every time
}

// The instant of a local time, as mktime gives it with tm_isdst = -1. Where
// the zone's offset is the same a day before and a day after, that local
// time has exactly one instant and the offset gives it; near a change of
// offset (a skipped or repeated hour) mktime decides, as before.
time_t localToUnix(struct tm* tm) {
  refreshZone();
  int64_t local = daysFromCivil(tm->tm_year + 1900, unsigned(tm->tm_mon + 1),
                                unsigned(tm->tm_mday)) * 86400 +
                  tm->tm_hour * 3600 + tm->tm_min * 60 + tm->tm_sec;
  long offset = 0, check = 0, before = 0, after = 0;
  if (!offsetAt(local, &offset)) return mktime(tm);
  int64_t t = local - offset;
  if (!offsetAt(t, &check)) return mktime(tm);
  if (check != offset) {
    offset = check;
    t = local - offset;
    if (!offsetAt(t, &check) || check != offset) return mktime(tm);
  }
  // t shows the asked-for local time; it is the only instant that does when
  // no change of offset lies near.
  if (offsetAt(t - 86400, &before) && offsetAt(t + 86400, &after) && before == offset &&
      after == offset && int64_t(time_t(t)) == t)
    return time_t(t);
  return mktime(tm);
}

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
  time_t s = localToUnix(&tm);
  if (s == (time_t)-1 && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) return 0;
  return fileTimeFromUnix((int64_t)s, 0) + t.subSecond;
}
