/*
 * Unpacks one filter record from its bit stream into a FilterRecord. parseFilterRecord reads the
 * fields in a fixed order, the optional ones as the flag bits ask and the code only for a filter
 * number not yet defined. RecordBits turns a read past the end into zeros and a lasting failure,
 * so the parser tests for it only before it uses a number or size and on returning. Code and
 * global bytes share the payload, code first.
 */
#include "unpack/filter_record.h"

namespace {

// Most significant bit first, like the decoder's bit reader, but bounded:
// a read past the end sets `failed` and yields zeros.
class RecordBits {
 public:
  RecordBits(const uint8_t* bytes, uint32_t size) : bytes(bytes), bitLimit(uint64_t(size) * 8) {}

  uint32_t readBits(uint32_t n) {
    // Moving to the limit makes each later read of one or more bits fail as well.
    if (pos + n > bitLimit) {
      failed = true;
      pos = bitLimit;
      return 0;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++, pos++)
      v = (v << 1) | ((bytes[pos >> 3] >> (7 - (pos & 7))) & 1);
    return v;
  }

  // The shared number field: 2-bit tag, then 4 bits, 8 bits (4 zero bits
  // first mean a negative 8-bit value), 16 bits or 32 bits.
  uint32_t readVarNumber() {
    switch (readBits(2)) {
      case 0:
        return readBits(4);
      case 1: {
        uint32_t high = readBits(4);
        // Eight bits of 0xFE here give 0xFFFFFFFE, which acts as -2 in wrapping arithmetic.
        if (high == 0) return 0xFFFFFF00u | readBits(8);
        return (high << 4) | readBits(4);
      }
      case 2:
        return readBits(16);
      default: {
        // The high half needs its own statement, since the operands of | have no fixed order of
        // evaluation.
        uint32_t high = readBits(16);
        return (high << 16) | readBits(16);
      }
    }
  }

  bool failed = false;

 private:
  const uint8_t* bytes;
  uint64_t bitLimit;
  uint64_t pos = 0;
};

}  // namespace

bool parseFilterRecord(uint32_t flags, const uint8_t* bytes, uint32_t size,
                       const FilterRecordContext& context, FilterRecord& out) {
  if (size > FilterRecord::maxRecordBytes) size = FilterRecord::maxRecordBytes;
  RecordBits in(bytes, size);

  uint32_t defCount = context.defCount;
  uint32_t lengthCount = context.lastLengthCount;
  out.clearAll = false;
  uint32_t n = context.lastFilterNum;
  if (flags & filterHasNumber) {
    uint32_t v = in.readVarNumber();
    if (v == 0) {
      out.clearAll = true;
      defCount = lengthCount = 0;
      n = 0;
    } else {
      n = v - 1;
    }
  }
  // With both counts at 2, numbers 0 and 1 reuse a filter, 2 defines the next and 3 fails.
  if (in.failed || n > defCount || n > lengthCount) return false;
  out.filterNum = n;
  out.isNew = n == defCount;

  out.blockStart = in.readVarNumber();
  if (flags & filterStartPlus258) out.blockStart += filterStartBias;
  out.hasLength = (flags & filterHasLength) != 0;
  out.blockLength = out.hasLength ? in.readVarNumber() : 0;

  out.registerMask = 0;
  for (uint32_t& r : out.registers) r = 0;
  if (flags & filterHasRegisters) {
    out.registerMask = in.readBits(7);
    for (uint32_t i = 0; i < 7; i++)
      if (out.registerMask & (1u << i)) out.registers[i] = in.readVarNumber();
  }

  uint32_t used = 0;
  out.code = nullptr;
  out.codeSize = 0;
  if (out.isNew) {
    uint32_t c = in.readVarNumber();
    // More code bytes than the record has bits for is a damaged record.
    if (in.failed || c == 0 || c >= 0x10000 || c > size) return false;
    for (uint32_t i = 0; i < c && !in.failed; i++) out.payload[used + i] = uint8_t(in.readBits(8));
    out.code = out.payload;
    out.codeSize = c;
    used = c;
  }

  out.global = nullptr;
  out.globalSize = 0;
  if (flags & filterHasGlobal) {
    uint32_t z = in.readVarNumber();
    // The code took at most `size` bytes, so the subtraction cannot wrap and both parts together
    // fit the payload.
    if (in.failed || z >= 0x10000 || z > size - used) return false;
    for (uint32_t i = 0; i < z && !in.failed; i++) out.payload[used + i] = uint8_t(in.readBits(8));
    out.global = out.payload + used;
    out.globalSize = z;
  }
  return !in.failed;
}
