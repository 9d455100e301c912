// Parsing of a filter record (the bytes after the flags byte of symbol 257,
// or of the PPMd escape 3). The record is parsed from the bytes it holds and
// nothing else: a field that would need bits past them fails the record
// instead of reading whatever follows in memory.
#pragma once

#include <cstdint>

// Flag bits of the record's first byte.
enum : uint32_t {
  filterHasNumber = 0x80,     // a filter number follows (0 = clear all filters)
  filterStartPlus258 = 0x40,  // the block start is 258 further
  filterHasLength = 0x20,     // the block length follows
  filterHasRegisters = 0x10,  // a 7-bit mask and initial registers follow
  filterHasGlobal = 0x08,     // extra global data follows
};
// What filterStartPlus258 adds to the block start.
enum : uint32_t { filterStartBias = 258 };

// The decoder state a record refers to.
struct FilterRecordContext {
  uint32_t defCount = 0;          // filters defined so far
  uint32_t lastLengthCount = 0;   // entries of the per-filter last lengths
  uint32_t lastFilterNum = 0;
};

struct FilterRecord {
  enum : uint32_t { maxRecordBytes = 0x8000 };
  bool clearAll = false;       // number field 0: discard every filter first
  uint32_t filterNum = 0;
  bool isNew = false;          // defines filter `filterNum` (then `code` is set)
  uint32_t blockStart = 0;     // offset from the write position, 258 added
  bool hasLength = false;      // else the filter's last length applies
  uint32_t blockLength = 0;
  uint32_t registerMask = 0;   // bit i: registers[i] was given
  uint32_t registers[7] = {};
  const uint8_t* code = nullptr;  // into `payload`
  uint32_t codeSize = 0;
  const uint8_t* global = nullptr;  // extra global data (offset 0x40 on), into `payload`
  uint32_t globalSize = 0;
  uint8_t payload[maxRecordBytes];  // code and global bytes, unpacked from the bit stream
};

// Parses a record of `size` bytes (only the first 0x8000 are used) with flags
// byte `flags`. Fails (false) on a field past the record's bytes, a filter
// number beyond the defined filters, a code size of 0 or 0x10000 and more,
// or a global size of 0x10000 and more. On failure `out` is unspecified and
// nothing must be scheduled.
bool parseFilterRecord(uint32_t flags, const uint8_t* bytes, uint32_t size,
                       const FilterRecordContext& context, FilterRecord& out);
