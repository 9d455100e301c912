// Extended times: the record's flags and bytes for the format's examples,
// and the DOS time written next to them.
#include <gtest/gtest.h>

#include "pack/block_layout.h"
#include "pack_test_util.h"

namespace {
// Fills the fields as given, with no range check, so the clamping test can pass years such as 1975
// and 2150.
TimeStamp at(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s,
             uint32_t sub = 0) {
  TimeStamp t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.subSecond = sub;
  return t;
}
// Stands for a time that is not stored: its group of four flag bits stays 0 and it adds no bytes.
const TimeStamp none;
}  // namespace

TEST(ExtTimes, FormatExamples) {
  // 2021-03-04 05:06:08 as a DOS time.
  const uint32_t dos = (41u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u;
  Bytes dosBytes = {uint8_t(dos), uint8_t(dos >> 8), uint8_t(dos >> 16), uint8_t(dos >> 24)};
  // Four flag bits per time, modification highest: 8 = present, 4 = odd second, low two = count of
  // sub-second bytes. Second 9 with 0x120000 gives 8 + 4 + 1 = 0xD and the single byte 0x12, as
  // trailing zero bytes are dropped.
  struct Case {
    const char* what;
    TimeStamp m, c, a, arc;
    Bytes expected;
  } cases[] = {
      {"0x8000", at(2021, 3, 4, 5, 6, 8), none, none, none, {0x00, 0x80}},
      {"0xF000", at(2021, 3, 4, 5, 6, 9, 0x123456), none, none, none, {0x00, 0xF0, 0x56, 0x34, 0x12}},
      {"0xD000", at(2021, 3, 4, 5, 6, 9, 0x120000), none, none, none, {0x00, 0xD0, 0x12}},
      {"0xA000", at(2021, 3, 4, 5, 6, 8, 0x123400), none, none, none, {0x00, 0xA0, 0x34, 0x12}},
      {"0x0880", none, at(2021, 3, 4, 5, 6, 8), at(2021, 3, 4, 5, 6, 8), none,
       concat({{0x80, 0x08}, dosBytes, dosBytes})},
      {"0x0008", none, none, none, at(2021, 3, 4, 5, 6, 8), concat({{0x08, 0x00}, dosBytes})},
      {"0x8B90", at(2021, 3, 4, 5, 6, 8), at(2021, 3, 4, 5, 6, 8, 9999999), at(2021, 3, 4, 5, 6, 8, 0x10000), none,
       concat({{0x90, 0x8B}, dosBytes, {0x7F, 0x96, 0x98}, dosBytes, {0x01}})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hexOf(encodeExtTimes(c.m, c.c, c.a, c.arc)), hexOf(c.expected)) << c.what;
}

TEST(ExtTimes, DecodingGivesTheTimesBack) {
  // Decodes per the format: base DOS time (fileTime for the first), +1 s on
  // bit 2, n most significant sub-second bytes.
  const TimeStamp m = at(2023, 12, 31, 23, 59, 59, 1234567), c = at(1999, 1, 2, 3, 4, 5, 1),
                  a = at(2107, 12, 31, 23, 59, 58, 9999999);
  Bytes rec = encodeExtTimes(m, c, a, none);
  uint16_t flags = le16(rec, 0);
  size_t pos = 2;
  const TimeStamp* want[3] = {&m, &c, &a};
  for (int k = 0; k < 3; k++) {
    unsigned g = (flags >> ((3 - k) * 4)) & 0xF;
    ASSERT_TRUE(g & 8) << k;
    // The modification time's DOS part is not in the record, so only the later times advance pos
    // by 4.
    uint32_t d = k == 0 ? dosTimeOf(m) : le32(rec, pos);
    if (k) pos += 4;
    uint32_t second = (d & 0x1F) * 2 + ((g & 4) ? 1 : 0);
    uint32_t n = g & 3, sub = 0;
    // The stored bytes are the top n of three, lowest first: n = 2 shifts them by 8 and 16, n = 1
    // by 16.
    for (uint32_t i = 0; i < n; i++) sub += uint32_t(rec[pos++]) << (8 * (3 - n + i));
    EXPECT_EQ(second, want[k]->second) << k;
    EXPECT_EQ(sub, want[k]->subSecond) << k;
    EXPECT_EQ((d >> 25) + 1980, want[k]->year) << k;
  }
  // Nothing may follow the last sub-second byte: 2 + 3 + 7 + 7 = 19 bytes here.
  EXPECT_EQ(pos, rec.size());
  EXPECT_EQ(flags & 0xF, 0u);
}

TEST(ExtTimes, DosTimeIsClampedToItsRange) {
  // Too early becomes 1980-01-01 00:00:00, too late 2107-12-31 23:59:58; the other fields are
  // replaced too.
  EXPECT_EQ(dosTimeOf(at(1975, 6, 1, 12, 0, 0)), (1u << 21) | (1u << 16));
  EXPECT_EQ(dosTimeOf(at(2150, 6, 1, 12, 0, 0)),
            (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  // A time outside the DOS range keeps no odd second or sub-second part.
  EXPECT_EQ(hexOf(encodeExtTimes(at(1975, 6, 1, 12, 0, 1, 5), none, none, none)), "00 80");
}
