/*
 * Recognises known filter bytecode by length and CRC-32, then runs a native equivalent on the
 * machine's memory. A caller passes the kind found by recogniseStandardFilter to
 * runStandardFilter, which picks the registers each filter needs. The x86 filters rewrite the
 * block in place, while the delta, RGB, audio and escape filters read bytes 0..n-1 and write their
 * result from n onward. Those four report where the output starts through the global area, and the
 * escape filter also reports its size.
 */
#include "unpack/standard_filters.h"

#include <cstring>

#include "platform/crc32.h"
#include "unpack/filter_kernels.h"

const StandardFilterSignature standardFilterSignatures[7] = {
    {53, 0xAD576887u, StandardFilter::X86Call},
    {57, 0x3CD7E57Eu, StandardFilter::X86CallJump},
    {120, 0x3769893Fu, StandardFilter::Ia64Branch},
    {29, 0x0E06077Du, StandardFilter::Delta},
    {149, 0x1C2C5DC8u, StandardFilter::RgbImage},
    {216, 0xBC85E701u, StandardFilter::Audio},
    {40, 0x46B9C560u, StandardFilter::ByteEscape},
};

namespace {

enum : uint32_t {
  globalAddress = 0x3C000,
  outputSizeAt = globalAddress + 0x1C,
  outputOffsetAt = globalAddress + 0x20,
};

void x86Filter(uint8_t* mem, uint32_t n, uint32_t fileOffset, bool jumps) {
  if (n >= filterInPlaceLimit || n <= 4) return;
  // An opcode below this limit has its whole 4-byte operand inside the block: with n = 5 only
  // position 0 qualifies, with operand bytes 1 to 4. The guard above keeps the subtraction from
  // wrapping.
  uint32_t limit = n - 4;
  uint32_t p = 0;
  while (p < limit) {
    if (jumps) {
      uint8_t b = mem[p++];
      // Masking the low bit accepts both 0xE8 and 0xE9.
      if ((b & 0xFE) != 0xE8) continue;
    } else {
      const void* hit = std::memchr(mem + p, 0xE8, limit - p);
      if (hit == nullptr) return;
      p = uint32_t(static_cast<const uint8_t*>(hit) - mem) + 1;
    }
    uint32_t o = p + fileOffset;
    uint32_t a = loadLe32(mem + p);
    uint32_t decoded = x86DecodeOperand(a, o);
    if (decoded != a) storeLe32(mem + p, decoded);
    // Step over the operand so that its bytes are not taken for opcodes.
    p += 4;
  }
}

void deltaFilter(uint8_t* mem, uint32_t n, uint32_t channels) {
  storeLe32(mem + outputOffsetAt, n);
  if (n >= filterCopyingLimit) return;
  if (channels > n) channels = n;  // further channels have no bytes
  uint32_t src = 0;
  for (uint32_t j = 0; j < channels; j++) {
    uint8_t v = 0;
    // Input holds one channel after another, output interleaves them. With n = 4 and 2 channels,
    // source bytes 0 and 1 go to output 0 and 2, bytes 2 and 3 to output 1 and 3.
    for (uint32_t q = n + j; q < 2 * n; q += channels) {
      v = uint8_t(v - mem[src++]);
      mem[q] = v;
    }
  }
}

void rgbFilter(uint8_t* mem, uint32_t n, uint32_t stride, uint32_t green) {
  storeLe32(mem + outputOffsetAt, n);
  if (n >= filterCopyingLimit) return;
  uint8_t* d = mem + n;
  uint32_t w = stride - 3;
  int32_t size = int32_t(n);
  uint32_t src = 0;
  for (uint32_t j = 0; j < 3; j++) {
    uint32_t v = 0;
    for (uint32_t i = j; i < n; i += 3) {
      uint32_t prediction = v;
      // Predict from the row above only while that stays inside the output:
      // a stride far from the real one must not reach other memory.
      int32_t up = int32_t(i - w);
      // At least 3, because d[up - 3] is read too. With stride 30, w is 27, so i = 30 is the first
      // position predicted from above.
      if (up >= 3 && up < size) prediction = uint32_t(rgbPredict(int(v), d[up], d[up - 3]));
      v = (prediction - mem[src++]) & 0xFF;
      d[i] = uint8_t(v);
    }
  }
  if (green >= n) return;  // a green offset outside the block has no bytes
  // The signed comparison matters for tiny blocks: n = 1 gives a bound of -1 and no pass, where
  // unsigned arithmetic would wrap.
  for (uint32_t i = green; int32_t(i) < size - 2; i += 3) {
    uint8_t g = d[i + 1];
    d[i] = uint8_t(d[i] + g);
    d[i + 2] = uint8_t(d[i + 2] + g);
  }
}

void audioFilter(uint8_t* mem, uint32_t n, uint32_t channels) {
  storeLe32(mem + outputOffsetAt, n);
  if (n >= filterCopyingLimit) return;
  if (channels > n) channels = n;
  uint8_t* d = mem + n;
  uint32_t src = 0;
  for (uint32_t j = 0; j < channels; j++) {
    // Each channel starts with a fresh predictor, so no history crosses channels.
    AudioPredictor predictor;
    for (uint32_t i = j; i < n; i += channels) {
      uint32_t prediction = predictor.predict();
      uint32_t s = mem[src++];
      uint32_t x = prediction - s;
      d[i] = uint8_t(x);
      predictor.update(x, s);
    }
  }
}

void byteEscapeFilter(uint8_t* mem, uint32_t n) {
  if (n >= filterCopyingLimit) return;
  uint32_t src = 0, dst = n;
  while (src < n) {
    uint8_t b = mem[src++];
    if (b == 2) {
      uint8_t y = mem[src++];  // at most mem[n]: inside the memory
      // A doubled 2 stands for a literal 2; otherwise 32 is subtracted, so 2, 35 decodes to 3.
      b = y == 2 ? 2 : uint8_t(y - 32);
    }
    mem[dst++] = b;
  }
  storeLe32(mem + outputOffsetAt, n);
  // Each escape pair shrinks to one byte, so the size can be below n and must be stored.
  storeLe32(mem + outputSizeAt, dst - n);
}

}  // namespace

StandardFilter recogniseStandardFilter(const uint8_t* code, uint32_t size) {
  uint32_t crc = 0;
  bool crcDone = false;
  for (const StandardFilterSignature& s : standardFilterSignatures) {
    if (s.length != size) continue;
    // The CRC is computed at most once, and only if some length matches.
    if (!crcDone) {
      crc = crc32(code, size);
      crcDone = true;
    }
    if (s.crc == crc) return s.kind;
  }
  return StandardFilter::none;
}

void runStandardFilter(StandardFilter kind, uint8_t* memory, const uint32_t* regs) {
  uint32_t n = regs[4];
  switch (kind) {
    case StandardFilter::X86Call: x86Filter(memory, n, regs[6], false); break;
    case StandardFilter::X86CallJump: x86Filter(memory, n, regs[6], true); break;
    case StandardFilter::Ia64Branch: ia64Branches(memory, n, regs[6], false); break;
    case StandardFilter::Delta: deltaFilter(memory, n, regs[0]); break;
    case StandardFilter::RgbImage: rgbFilter(memory, n, regs[0], regs[1]); break;
    case StandardFilter::Audio: audioFilter(memory, n, regs[0]); break;
    case StandardFilter::ByteEscape: byteEscapeFilter(memory, n); break;
    default: break;
  }
}
