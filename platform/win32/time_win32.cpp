// Local-time conversions of file times through the system.
#include <windows.h>

#include "platform/timestamp.h"

namespace {

const uint32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

inline FILETIME toSys(FileTime t) {
  FILETIME f;
  f.dwLowDateTime = (DWORD)t;
  f.dwHighDateTime = (DWORD)(t >> 32);
  return f;
}

inline FileTime fromSys(const FILETIME& f) {
  return ((FileTime)f.dwHighDateTime << 32) | f.dwLowDateTime;
}

}  // namespace

TimeStamp fromFileTime(FileTime ft) {
  TimeStamp t;
  FILETIME utc = toSys(ft), local;
  SYSTEMTIME st;
  // A failed conversion returns the default TimeStamp, whose year 0 means not set.
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.dayOfWeek = st.wDayOfWeek;
  st.wMilliseconds = 0;
  FILETIME whole;
  // SYSTEMTIME stops at milliseconds, so the time is rebuilt without them and subtracted. The
  // difference is below 10000000, so the low halves suffice even if they wrap.
  if (SystemTimeToFileTime(&st, &whole)) t.subSecond = local.dwLowDateTime - whole.dwLowDateTime;
  uint32_t yday = t.day - 1;
  for (uint32_t m = 1; m < t.month && m <= 12; m++) yday += monthDays[m - 1];
  // For 1 March of a leap year, 0 + 31 + 28 + 1 gives 60.
  if (t.month > 2 && isLeapYear(t.year)) yday++;
  t.dayOfYear = yday;
  return t;
}

FileTime toFileTime(const TimeStamp& t) {
  SYSTEMTIME st = {};
  st.wYear = (WORD)t.year;
  st.wMonth = (WORD)t.month;
  st.wDay = (WORD)t.day;
  st.wHour = (WORD)t.hour;
  st.wMinute = (WORD)t.minute;
  st.wSecond = (WORD)t.second;
  st.wMilliseconds = 0;
  FILETIME local, utc;
  // The year is checked because the cast to WORD would turn 67536 into 2000.
  if (t.year > 0xFFFF || !SystemTimeToFileTime(&st, &local)) return 0;
  FileTime withSub = fromSys(local) + t.subSecond;
  local = toSys(withSub);
  // This applies the current daylight-saving offset, as fromFileTime does, so the two undo each
  // other while that offset stays the same.
  if (!LocalFileTimeToFileTime(&local, &utc)) return 0;
  return fromSys(utc);
}
