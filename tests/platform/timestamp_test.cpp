/*
 * Checks the conversions between calendar fields, packed DOS times, Unix times and 64-bit file
 * times in units of 100 nanoseconds. Most tests go there and back, so the two directions must undo
 * each other; fixed values pin down the epoch and the day numbers. Calendar fields are local time
 * when turned into file times.
 */
#include <gtest/gtest.h>

#include "platform/timestamp.h"

namespace {

TEST(DosTime, SplitsFields) {
  // 2021-07-14 13:45:58
  uint32_t dos = ((2021 - 1980) << 25) | (7 << 21) | (14 << 16) | (13 << 11) | (45 << 5) | 29;
  // DOS times store seconds halved: the field holds 29, which comes back as 58.
  TimeStamp t = splitDosTime(dos);
  EXPECT_EQ(t.year, 2021u);
  EXPECT_EQ(t.month, 7u);
  EXPECT_EQ(t.day, 14u);
  EXPECT_EQ(t.hour, 13u);
  EXPECT_EQ(t.minute, 45u);
  EXPECT_EQ(t.second, 58u);
  EXPECT_EQ(t.subSecond, 0u);
  EXPECT_EQ(makeDosTime(t), dos);
}

// Many of these patterns are no real dates, such as month 0 or second 62. Both functions must
// carry the fields through unchecked, or the bits would not come back.
TEST(DosTime, RoundTripsEveryBitPattern) {
  // Each field, with all of its values, and a sweep over the whole range.
  for (uint32_t bit = 0; bit < 32; bit++) {
    uint32_t d = 1u << bit;
    ASSERT_EQ(makeDosTime(splitDosTime(d)), d);
  }
  // The counter has 64 bits so that it can pass 0xFFFFFFFF and end the loop. The odd step varies
  // the low bits as well as the high ones.
  for (uint64_t d = 0; d <= 0xFFFFFFFFull; d += 65521) {
    ASSERT_EQ(makeDosTime(splitDosTime((uint32_t)d)), (uint32_t)d);
  }
  EXPECT_EQ(makeDosTime(splitDosTime(0xFFFFFFFF)), 0xFFFFFFFFu);
  EXPECT_EQ(makeDosTime(splitDosTime(0)), 0u);
}

TEST(DosTime, OddSecondIsLost) {
  TimeStamp t;
  t.year = 2000;
  t.month = 1;
  t.day = 1;
  t.second = 59;
  EXPECT_EQ(splitDosTime(makeDosTime(t)).second, 58u);
}

TEST(Calendar, LeapYears) {
  EXPECT_TRUE(isLeapYear(2000));
  EXPECT_TRUE(isLeapYear(2024));
  EXPECT_FALSE(isLeapYear(1900));
  EXPECT_FALSE(isLeapYear(2023));
}

TEST(FileTimes, UnixEpoch) {
  EXPECT_EQ(fileTimeFromUnix(0, 0), unixEpochTicks);
  // 500 nanoseconds are 5 ticks; one second is 10000000.
  EXPECT_EQ(fileTimeFromUnix(1, 500), unixEpochTicks + 10000000 + 5);
  int64_t s;
  uint32_t ns;
  unixFromFileTime(unixEpochTicks + 10000000 * 86400ull + 1234567, &s, &ns);
  EXPECT_EQ(s, 86400);
  EXPECT_EQ(ns, 123456700u);
}

TEST(FileTimes, LocalTimeRoundTrip) {
  // Mid-month dates, away from daylight-saving changes.
  const TimeStamp cases[] = {
      {2021, 7, 14, 13, 45, 58, 1234567, 0, 0},
      {2000, 2, 15, 0, 0, 0, 0, 0, 0},
      {1999, 12, 15, 23, 59, 59, 9999999, 0, 0},
      {2024, 11, 20, 6, 7, 8, 1, 0, 0},
  };
  for (const TimeStamp& t : cases) {
    FileTime ft = toFileTime(t);
    // Zero is the failure value, so it is ruled out before converting back.
    ASSERT_NE(ft, 0u);
    TimeStamp back = fromFileTime(ft);
    EXPECT_EQ(back.year, t.year);
    EXPECT_EQ(back.month, t.month);
    EXPECT_EQ(back.day, t.day);
    EXPECT_EQ(back.hour, t.hour);
    EXPECT_EQ(back.minute, t.minute);
    EXPECT_EQ(back.second, t.second);
    EXPECT_EQ(back.subSecond, t.subSecond);
    EXPECT_EQ(toFileTime(back), ft);
  }
}

TEST(FileTimes, DayOfWeekAndYear) {
  TimeStamp t = fromFileTime(toFileTime({2024, 3, 10, 12, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.dayOfWeek, 0u);          // a Sunday
  // Days of the year count from 0: January and February give 60, and March 10 adds 9, so 69.
  EXPECT_EQ(t.dayOfYear, 31u + 29 + 9);  // leap year
  t = fromFileTime(toFileTime({2023, 12, 31, 12, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.dayOfYear, 364u);
  EXPECT_EQ(t.dayOfWeek, 0u);
}

TEST(FileTimes, InvalidFieldsGiveZero) {
  EXPECT_EQ(toFileTime({2021, 13, 1, 0, 0, 0, 0, 0, 0}), 0u);
  // February 30 is rejected, not carried over into March as mktime would do.
  EXPECT_EQ(toFileTime({2021, 2, 30, 0, 0, 0, 0, 0, 0}), 0u);
  // The five-bit field of a DOS time can hold 31, so splitDosTime can produce this value.
  EXPECT_EQ(toFileTime({2021, 1, 1, 0, 0, 62, 0, 0, 0}), 0u);  // a DOS second of 62
  EXPECT_EQ(toFileTime({0, 0, 0, 0, 0, 0, 0, 0, 0}), 0u);
}

}  // namespace
