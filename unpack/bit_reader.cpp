/*
 * Allocates the zeroed input buffer and decodes tagged numbers by peeking 16 bits, then skipping
 * as many as the tag calls for.
 */
#include "unpack/bit_reader.h"

#include <cstring>

#include "platform/small_array.h"

BitReader::BitReader() {
  buffer = static_cast<uint8_t*>(memNeed(bufferSize + bufferSlack));
  std::memset(buffer, 0, bufferSize + bufferSlack);
}

BitReader::~BitReader() { memFree(buffer); }

uint32_t BitReader::readVarNumber() {
  uint32_t v = peek16();
  switch (v & 0xC000) {
    case 0:
      skipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      // Values below 16 fit the 4-bit form, so four zero bits here mark a negative number instead:
      // the next eight bits 0xFE give 0xFFFFFFFE, which is -2.
      if ((v & 0x3C00) == 0) {
        skipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      skipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000:
      skipBits(2);
      v = peek16();
      skipBits(16);
      return v;
    default: {
      skipBits(2);
      uint32_t high = peek16();
      skipBits(16);
      uint32_t low = peek16();
      skipBits(16);
      return (high << 16) | low;
    }
  }
}
