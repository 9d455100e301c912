#include <gtest/gtest.h>

#include <memory>

#include "pack/filter_emitter.h"
#include "unpack/filter_record.h"

namespace {

// Splits encodeFilterRecord's output into the flags byte and the record,
// reading the length as the decoder does.
struct Split {
  uint32_t flags = 0;
  int lengthForm = 0;  // 0 short, 1 one byte, 2 two bytes
  std::vector<uint8_t> record;
};
Split split(const std::vector<uint8_t>& bytes) {
  Split s;
  s.flags = bytes[0];
  size_t pos = 1;
  // The low three flag bits hold the length minus one for 1 to 6 bytes. Value 6 moves the length
  // to the next byte, less 7, which covers 7 to 262; value 7 puts it into two bytes, high byte
  // first.
  uint32_t length = (s.flags & 7) + 1;
  if (length == 7) {
    length = bytes[pos++] + 7;
    s.lengthForm = 1;
  } else if (length == 8) {
    length = uint32_t(bytes[pos] << 8 | bytes[pos + 1]);
    pos += 2;
    s.lengthForm = 2;
  }
  EXPECT_EQ(bytes.size(), pos + length);
  s.record.assign(bytes.begin() + pos, bytes.end());
  return s;
}

TEST(FilterRecord, EveryFieldRoundTrips) {
  struct Case {
    const char* name;
    FilterRecordContext context;
    FilterRecordFields fields;
    int lengthForm;
  };
  std::vector<Case> cases;
  {
    Case c{"last filter, start only", {1, 1, 0}, {}, 0};
    c.fields.hasLength = false;
    c.fields.blockStart = 5;
    cases.push_back(c);
  }
  {
    Case c{"new filter with code", {2, 2, 1}, {}, 1};
    c.fields.hasNumber = true;
    // Numbers are stored one higher because 0 is the order to clear all filters. So 3 means filter
    // 2, the next free one after the two in the context, and it has to bring its code.
    c.fields.numberField = 3;
    c.fields.blockStart = 70000;
    // One less than 0x3C000, where the global area begins in the filter's memory.
    c.fields.blockLength = 0x3BFFF;
    c.fields.code = standardFilterBytecode(StandardFilter::X86Call);
    cases.push_back(c);
  }
  {
    Case c{"clear all, registers, start past 258", {5, 5, 4}, {}, 1};
    c.fields.hasNumber = true;
    c.fields.numberField = 0;
    c.fields.blockStart = 258 + 9;
    c.fields.blockLength = 12;
    c.fields.registerMask = 0x7F;
    uint32_t values[7] = {3, 0xFFFFFF80u, 200, 0x12345678, 0, 65535, 1};
    std::copy(values, values + 7, c.fields.registers);
    c.fields.code = standardFilterBytecode(StandardFilter::Delta);
    cases.push_back(c);
  }
  {
    Case c{"existing filter with global data", {3, 3, 0}, {}, 2};
    c.fields.hasNumber = true;
    c.fields.numberField = 2;
    c.fields.blockLength = 1000;
    // Bits 0 and 2 select registers 0 and 2; the other five must come back with their defaults.
    c.fields.registerMask = 0x05;
    c.fields.registers[0] = 7;
    c.fields.registers[2] = 9;
    // 300 bytes exceed the 262 that the one-byte length can express, which forces the two-byte
    // form.
    c.fields.global.assign(300, 0xA5);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = encodeFilterRecord(c.fields);
    Split s = split(bytes);
    EXPECT_EQ(s.lengthForm, c.lengthForm);
    auto rec = std::make_unique<FilterRecord>();
    ASSERT_TRUE(parseFilterRecord(s.flags, s.record.data(), uint32_t(s.record.size()), c.context,
                                  *rec));
    const FilterRecordFields& f = c.fields;
    EXPECT_EQ(rec->clearAll, f.hasNumber && f.numberField == 0);
    // Without a number the last filter is used again. A 0 clears all and then means filter 0;
    // other values are one above the filter they name.
    uint32_t n = !f.hasNumber ? c.context.lastFilterNum : f.numberField == 0 ? 0 : f.numberField - 1;
    EXPECT_EQ(rec->filterNum, n);
    EXPECT_EQ(rec->isNew, !f.code.empty());
    EXPECT_EQ(rec->blockStart, f.blockStart);
    EXPECT_EQ(rec->hasLength, f.hasLength);
    if (f.hasLength) {
      EXPECT_EQ(rec->blockLength, f.blockLength);
    }
    EXPECT_EQ(rec->registerMask, f.registerMask);
    for (int i = 0; i < 7; i++) EXPECT_EQ(rec->registers[i], f.registers[i]) << i;
    EXPECT_EQ(std::vector<uint8_t>(rec->code, rec->code + rec->codeSize), f.code);
    EXPECT_EQ(std::vector<uint8_t>(rec->global, rec->global + rec->globalSize), f.global);

    // Every shortened record lacks a field: it fails instead of reading on.
    for (size_t cut = 0; cut < s.record.size(); cut++)
      EXPECT_FALSE(parseFilterRecord(s.flags, s.record.data(), uint32_t(cut), c.context, *rec))
          << cut;
  }
}

TEST(FilterRecord, BadNumbersAndSizesFail) {
  auto rec = std::make_unique<FilterRecord>();
  FilterRecordContext ctx{2, 2, 0};
  {
    FilterRecordFields f;  // filter number 4 with only 2 defined
    f.hasNumber = true;
    f.numberField = 4;
    Split s = split(encodeFilterRecord(f));
    EXPECT_FALSE(parseFilterRecord(s.flags, s.record.data(), uint32_t(s.record.size()), ctx, *rec));
  }
  struct Raw {
    const char* name;
    uint32_t codeSize;
  } raws[] = {{"code size 0", 0}, {"code size 0x10000", 0x10000}, {"code beyond the record", 40}};
  for (const Raw& r : raws) {
    SCOPED_TRACE(r.name);
    BitWriter w;
    putFilterNumber(w, 3);  // defines filter 2
    putFilterNumber(w, 0);  // start
    putFilterNumber(w, r.codeSize);
    for (int i = 0; i < 10; i++) w.put(0x55, 8);
    std::vector<uint8_t> bytes = w.bytes();
    EXPECT_FALSE(parseFilterRecord(0x80, bytes.data(), uint32_t(bytes.size()), ctx, *rec));
  }
  {
    BitWriter w;  // global size 0x10000
    putFilterNumber(w, 0);
    putFilterNumber(w, 0x10000);
    std::vector<uint8_t> bytes = w.bytes();
    bytes.resize(0x9000);
    EXPECT_FALSE(parseFilterRecord(0x08, bytes.data(), uint32_t(bytes.size()), ctx, *rec));
  }
  {
    // Only the first 0x8000 record bytes count: a global stretch that needs
    // more fails.
    BitWriter w;
    putFilterNumber(w, 0);
    putFilterNumber(w, 0x8000);
    std::vector<uint8_t> bytes = w.bytes();
    bytes.resize(0xC000, 1);
    EXPECT_FALSE(parseFilterRecord(0x08, bytes.data(), uint32_t(bytes.size()), ctx, *rec));
  }
}

}  // namespace
