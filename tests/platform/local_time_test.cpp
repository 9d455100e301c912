// Local times become instants without the C library re-reading the zone on
// every call; the results must stay mktime's, daylight saving included.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "platform/timestamp.h"

namespace {

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    hadTz = tz != nullptr;
    if (hadTz) savedTz = tz;
  }
  void TearDown() override {
    if (hadTz)
      setenv("TZ", savedTz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static bool haveZone(const char* zone) {
    struct stat st;
    return stat((std::string("/usr/share/zoneinfo/") + zone).c_str(), &st) == 0;
  }
  static FileTime byMktime(const TimeStamp& t) {
    struct tm tm = {};
    tm.tm_year = int(t.year) - 1900;
    tm.tm_mon = int(t.month) - 1;
    tm.tm_mday = int(t.day);
    tm.tm_hour = int(t.hour);
    tm.tm_min = int(t.minute);
    tm.tm_sec = int(t.second);
    tm.tm_isdst = -1;
    return fileTimeFromUnix(int64_t(mktime(&tm)), 0);
  }
  bool hadTz = false;
  std::string savedTz;
};

TimeStamp at(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s = 0) {
  TimeStamp t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  return t;
}

// Every quarter hour of a year with changes of offset (whole and half hours,
// skipped and repeated hours), and a few old dates of local mean time.
TEST_F(LocalTime, SameInstantsAsMktimeAcrossChangesOfOffset) {
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                         "America/St_Johns", "UTC"};
  int tried = 0;
  for (const char* zone : zones) {
    if (!haveZone(zone)) continue;
    tried++;
    setenv("TZ", zone, 1);
    const uint32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t mo = 1; mo <= 12; mo++)
      for (uint32_t d = 1; d <= monthDays[mo - 1]; d++)
        for (uint32_t q = 0; q < 96; q++) {
          TimeStamp t = at(2021, mo, d, q / 4, (q % 4) * 15, q % 60);
          ASSERT_EQ(toFileTime(t), byMktime(t)) << zone << " " << mo << "-" << d << " q" << q;
        }
    for (TimeStamp t : {at(1601, 1, 1, 0, 0), at(1850, 6, 1, 12, 0), at(1893, 4, 1, 0, 3),
                        at(1969, 12, 31, 23, 59, 59), at(2038, 1, 19, 3, 14, 8)})
      EXPECT_EQ(toFileTime(t), byMktime(t)) << zone << " " << t.year;
  }
  if (tried == 0) GTEST_SKIP() << "no zone data";
}

// A change of TZ during the run is seen by the next conversion.
TEST_F(LocalTime, FollowsAChangeOfZone) {
  if (!haveZone("Europe/Berlin")) GTEST_SKIP() << "no zone data";
  TimeStamp summer = at(2021, 7, 1, 12, 0);
  setenv("TZ", "UTC", 1);
  FileTime utc = toFileTime(summer);
  setenv("TZ", "Europe/Berlin", 1);
  FileTime berlin = toFileTime(summer);
  EXPECT_EQ(utc - berlin, FileTime(2) * 3600 * 10000000);
}

}  // namespace
#endif
