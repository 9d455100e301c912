// DOS date-times and the calendar arithmetic shared by both backends.
#include "platform/timestamp.h"

// The low five bits count pairs of seconds, so a stored 29 reads as 58. dayOfWeek and dayOfYear
// keep their zero defaults.
TimeStamp splitDosTime(uint32_t dos) {
  TimeStamp t;
  t.second = (dos & 0x1F) * 2;
  t.minute = (dos >> 5) & 0x3F;
  t.hour = (dos >> 11) & 0x1F;
  t.day = (dos >> 16) & 0x1F;
  t.month = (dos >> 21) & 0x0F;
  t.year = (dos >> 25) + 1980;
  t.subSecond = 0;
  return t;
}

uint32_t makeDosTime(const TimeStamp& t) {
  return ((t.year - 1980) << 25) | (t.month << 21) | (t.day << 16) | (t.hour << 11) |
         (t.minute << 5) | (t.second >> 1);
}

bool isLeapYear(uint32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

FileTime fileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  // Earliest representable: 1601-01-01.
  const int64_t minSeconds = -(int64_t)(unixEpochTicks / 10000000ULL);
  if (seconds < minSeconds) return 0;
  // Unix second 0 becomes 11644473600 seconds after 1601, or 116444736000000000 ticks. Nanoseconds
  // below a full 100 are dropped.
  return (FileTime)((seconds - minSeconds) * 10000000LL) + nanoseconds / 100;
}

// The remainder is counted from 1601, so it stays non-negative before 1970: one tick earlier gives
// -1 seconds and 999999900 nanoseconds.
void unixFromFileTime(FileTime ft, int64_t* seconds, uint32_t* nanoseconds) {
  *seconds = (int64_t)(ft / 10000000ULL) - (int64_t)(unixEpochTicks / 10000000ULL);
  *nanoseconds = (uint32_t)(ft % 10000000ULL) * 100;
}
