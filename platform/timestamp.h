// Calendar times of entries and files, DOS date-times and system file times.
#pragma once

#include <cstdint>

// A local calendar time. year == 0 means that no time is recorded.
struct TimeStamp {
  uint32_t year = 0;       // full year
  uint32_t month = 0;      // 1..12
  uint32_t day = 0;        // 1..31
  uint32_t hour = 0;       // 0..23
  uint32_t minute = 0;     // 0..59
  uint32_t second = 0;     // 0..59
  uint32_t subSecond = 0;  // part of the second in 100 ns units (0..9999999)
  uint32_t dayOfWeek = 0;  // 0 = Sunday; filled only by fromFileTime
  uint32_t dayOfYear = 0;  // 0-based; filled only by fromFileTime

  bool isSet() const { return year != 0; }
};

// A system file time on every backend: 100 ns ticks since 1601-01-01 UTC
// (the Windows FILETIME as one 64-bit number). The POSIX backend converts
// struct timespec to and from it (fileTimeFromUnix / unixFromFileTime).
typedef uint64_t FileTime;

// DOS date-time (local): bits 0-4 seconds/2, 5-10 minutes, 11-15 hours,
// 16-20 day, 21-24 month, 25-31 year-1980. subSecond becomes 0; dayOfWeek and
// dayOfYear stay 0.
TimeStamp splitDosTime(uint32_t dos);

// The reverse of splitDosTime; an odd second loses its last second. Fields are
// packed as they are (no range checks), so makeDosTime(splitDosTime(d)) == d.
uint32_t makeDosTime(const TimeStamp& t);

bool isLeapYear(uint32_t year);

// UTC file time to local calendar fields, with subSecond, dayOfWeek and
// dayOfYear filled.
TimeStamp fromFileTime(FileTime ft);

// Local calendar fields (+ subSecond) to a UTC file time. Returns 0 when the
// fields cannot be converted.
FileTime toFileTime(const TimeStamp& t);

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t unixEpochTicks = 116444736000000000ULL;

// Unix seconds + nanoseconds <-> file time (both UTC). Times before 1601 clamp to 0.
FileTime fileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
void unixFromFileTime(FileTime ft, int64_t* seconds, uint32_t* nanoseconds);
