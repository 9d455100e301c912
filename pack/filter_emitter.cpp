#include "pack/filter_emitter.h"

#include <cstdlib>
#include <cstring>

#include "platform/crc32.h"
#include "unpack/filter_kernels.h"
#include "unpack/filter_record.h"

// The transforms refuse a size equal to the limit, hence the minus one. For ByteEscape the result
// bounds the output, which can be twice the input.
uint32_t maxFilterBlock(StandardFilter kind) {
  switch (kind) {
    case StandardFilter::X86Call:
    case StandardFilter::X86CallJump:
    case StandardFilter::Ia64Branch:
      return filterInPlaceLimit - 1;
    case StandardFilter::none:
      return 0;
    default:
      return filterCopyingLimit - 1;
  }
}

uint32_t filterRegisters(const FilterParams& params, uint32_t registers[7]) {
  for (int i = 0; i < 7; i++) registers[i] = 0;
  switch (params.kind) {
    case StandardFilter::Delta:
    case StandardFilter::Audio:
      registers[0] = params.channels;
      return 1;
    case StandardFilter::RgbImage:
      registers[0] = params.stride;
      registers[1] = params.green;
      return 3;
    default:
      return 0;
  }
}

bool encodeX86(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumps) {
  if (size >= filterInPlaceLimit || size <= 4) return true;  // the decoder leaves such blocks
  // The bound leaves room for a four-byte operand after the opcode; sizes up to 4 returned above,
  // so size - 4 cannot wrap.
  for (uint32_t p = 0; p < size - 4;) {
    uint8_t b = data[p++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    uint32_t o = p + fileOffset;
    uint32_t r = loadLe32(data + p);
    uint32_t absolute = r + o;
    uint32_t wrapped = r - 0x1000000;
    // Stores the call's target in place of its distance, so calls to one target become equal
    // bytes: r = 0x200 at o = 0x1005 is stored as 0x1205. A sum outside 0..0xFFFFFF tries r -
    // 0x1000000 instead: r = 0xFFF800 at o = 0x1000 is stored as 0xFFFFF800. Failing both, r may
    // stay only if the decoder would leave it alone.
    if (int32_t(absolute) >= 0 && absolute < 0x1000000) storeLe32(data + p, absolute);
    else if (int32_t(wrapped) < 0 && int32_t(wrapped + o) >= 0) storeLe32(data + p, wrapped);
    else if (x86DecodeOperand(r, o) != r) return false;  // no operand decodes to r
    // Operand bytes are skipped, since one that equals 0xE8 is not an opcode.
    p += 4;
  }
  return true;
}

void encodeIa64(uint8_t* data, uint32_t size, uint32_t fileOffset) {
  ia64Branches(data, size, fileOffset, true);
}

bool encodeDelta(const uint8_t* data, uint32_t size, uint32_t channels, std::vector<uint8_t>& out) {
  if (size >= filterCopyingLimit || channels == 0 || channels > size) return false;
  out.resize(size);
  uint32_t k = 0;
  // Channels are written one after another, each as previous minus current: 10, 20, 13, 25 with
  // two channels gives 246, 253, then 236, 251. The decoder subtracts each stored byte from the
  // previous value to get the data back.
  for (uint32_t j = 0; j < channels; j++) {
    uint8_t prev = 0;
    for (uint32_t i = j; i < size; i += channels) {
      out[k++] = uint8_t(prev - data[i]);
      prev = data[i];
    }
  }
  return true;
}

bool encodeRgb(const uint8_t* data, uint32_t size, uint32_t stride, uint32_t green,
               std::vector<uint8_t>& out) {
  // The row above must be decoded before it is used: whole pixels per row.
  if (size >= filterCopyingLimit || stride < 6 || stride % 3 != 0 || stride > size || green >= size)
    return false;
  std::vector<uint8_t> y(data, data + size);
  // The outer two bytes of a pixel become differences from the middle one. They are read from
  // `data`, not `y`, and an incomplete last pixel stays as it is.
  for (uint32_t i = green; i + 2 < size; i += 3) {
    y[i] = uint8_t(data[i] - data[i + 1]);
    y[i + 2] = uint8_t(data[i + 2] - data[i + 1]);
  }
  out.resize(size);
  uint32_t w = stride - 3, k = 0;
  for (uint32_t j = 0; j < 3; j++) {
    int v = 0;
    for (uint32_t i = j; i < size; i += 3) {
      int prediction = v;
      // From the second row on, y[i - w - 3] is the same colour directly above and y[i - w] the
      // one to its right. A stride of at least 6 keeps both behind i, so the decoder already has
      // them.
      if (i >= w + 3) prediction = rgbPredict(v, y[i - w], y[i - w - 3]);
      out[k++] = uint8_t(prediction - y[i]);
      v = y[i];
    }
  }
  return true;
}

bool encodeAudio(const uint8_t* data, uint32_t size, uint32_t channels, std::vector<uint8_t>& out) {
  if (size >= filterCopyingLimit || channels == 0 || channels > size) return false;
  out.resize(size);
  uint32_t k = 0;
  for (uint32_t j = 0; j < channels; j++) {
    // Each channel starts with a fresh predictor, and update gets the true byte with the stored
    // difference, both of which the decoder has at that point.
    AudioPredictor predictor;
    for (uint32_t i = j; i < size; i += channels) {
      uint32_t prediction = predictor.predict();
      uint32_t x = data[i];
      uint32_t s = (prediction - x) & 0xFF;
      out[k++] = uint8_t(s);
      predictor.update(x, s);
    }
  }
  return true;
}

bool encodeByteEscape(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(size + size / 64 + 16);
  for (uint32_t i = 0; i < size; i++) {
    out.push_back(data[i]);
    if (data[i] == 2) out.push_back(2);
  }
  // The limit applies to the grown output: 1, 2, 3 becomes 1, 2, 2, 3.
  return out.size() < filterCopyingLimit;
}

bool encodeStandardFilter(const FilterParams& params, const uint8_t* data, uint32_t size,
                          uint32_t fileOffset, std::vector<uint8_t>& out) {
  switch (params.kind) {
    case StandardFilter::X86Call:
    case StandardFilter::X86CallJump:
      // encodeX86 reports success for an oversized block it left untouched, so the size has to be
      // refused here.
      if (size >= filterInPlaceLimit) return false;
      out.assign(data, data + size);
      return encodeX86(out.data(), size, fileOffset, params.kind == StandardFilter::X86CallJump);
    case StandardFilter::Ia64Branch:
      if (size >= filterInPlaceLimit) return false;
      out.assign(data, data + size);
      encodeIa64(out.data(), size, fileOffset);
      return true;
    case StandardFilter::Delta:
      return encodeDelta(data, size, params.channels, out);
    case StandardFilter::RgbImage:
      return encodeRgb(data, size, params.stride, params.green, out);
    case StandardFilter::Audio:
      return encodeAudio(data, size, params.channels, out);
    case StandardFilter::ByteEscape:
      return encodeByteEscape(data, size, out);
    default:
      return false;
  }
}

bool looksLikeExecutable(const uint8_t* data, size_t size) {
  if (size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F')
    return true;
  // The PE header's offset sits at 0x3C..0x3F, so 0x40 bytes are needed to read it; that also
  // keeps size - 4 below from wrapping.
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
  uint32_t pe = loadLe32(data + 0x3C);
  return pe <= size - 4 && std::memcmp(data + pe, "PE\0\0", 4) == 0;
}

void putFilterNumber(BitWriter& w, uint32_t value) {
  if (value < 16) {
    w.put(0, 2);
    w.put(value, 4);
  } else if (value < 256) {
    w.put(1, 2);
    w.put(value, 8);  // its high nibble is not 0
  } else if (value >= 0xFFFFFF00u) {
    w.put(1, 2);
    w.put(0, 4);
    w.put(value & 0xFF, 8);
  } else if (value < 0x10000) {
    w.put(2, 2);
    w.put(value, 16);
  } else {
    w.put(3, 2);
    w.put(value, 32);
  }
}

namespace {

// Has to agree with the forms putVarNumber chooses, tag bits included.
uint32_t varNumberBits(uint32_t v) {
  if (v < 16) return 6;
  if (v < 256 || v >= 0xFFFFFF00u) return v < 256 ? 10 : 14;
  return v < 0x10000 ? 18 : 34;
}

// Bytecode of length `length` whose CRC-32 is `crc`: a check byte, "no
// static data", two MOV r0/r1 with 32-bit immediates (the 64 free bits),
// then NOT r0 and PRINT instructions filling the rest exactly. The free bits
// are solved for over GF(2): the CRC and the check byte are both affine in
// them.
std::vector<uint8_t> buildRecognisedBytecode(uint32_t length, uint32_t crc, uint32_t* count) {
  uint32_t rest = 8 * (length - 1) - 1 - 2 * 45;  // after the flag bit and the two MOVs
  uint32_t nots = 0;
  while ((rest - 11 * nots) % 6 != 0) nots++;
  uint32_t prints = (rest - 11 * nots) / 6;

  BitWriter w;
  w.put(0, 8);  // check byte, filled in below
  w.put(0, 1);  // no static data
  uint64_t freeStart[2];
  for (uint32_t r = 0; r < 2; r++) {
    w.put(0, 4);      // MOV
    w.put(0, 1);      // word mode
    w.put(8 | r, 4);  // register r
    w.put(0, 2);      // immediate
    w.put(3, 2);      // 32-bit number
    freeStart[r] = w.bitCount();
    w.put(0, 32);
  }
  for (uint32_t i = 0; i < nots; i++) {
    w.put(23 + 24, 6);  // NOT
    w.put(0, 1);
    w.put(8, 4);        // r0
  }
  for (uint32_t i = 0; i < prints; i++) w.put(39 + 24, 6);  // PRINT
  std::vector<uint8_t> code = w.bytes();
  if (count != nullptr) *count = 2 + nots + prints;

  auto finish = [&](std::vector<uint8_t>& c) {
    uint8_t x = 0;
    for (size_t i = 1; i < c.size(); i++) x ^= c[i];
    c[0] = x;
    return crc32(c.data(), c.size());
  };
  auto flip = [&](std::vector<uint8_t>& c, uint32_t bit) {
    uint64_t pos = freeStart[bit / 32] + (bit % 32);
    c[pos / 8] ^= uint8_t(0x80 >> (pos % 8));
  };

  uint32_t baseCrc = finish(code);
  // Basis indexed by leading bit: vector and the free bits that produce it.
  uint32_t basis[32] = {};
  uint64_t combo[32] = {};
  for (uint32_t bit = 0; bit < 64; bit++) {
    std::vector<uint8_t> c = code;
    flip(c, bit);
    uint32_t v = finish(c) ^ baseCrc;
    uint64_t m = uint64_t(1) << bit;
    for (int k = 31; k >= 0 && v != 0; k--) {
      if (!((v >> k) & 1)) continue;
      if (basis[k] == 0) {
        basis[k] = v;
        combo[k] = m;
        v = 0;
      } else {
        v ^= basis[k];
        m ^= combo[k];
      }
    }
  }
  uint32_t need = crc ^ baseCrc;
  uint64_t solution = 0;
  for (int k = 31; k >= 0; k--) {
    if (!((need >> k) & 1)) continue;
    if (basis[k] == 0) std::abort();  // 64 bits spread over 8 bytes always span all 32
    need ^= basis[k];
    solution ^= combo[k];
  }
  for (uint32_t bit = 0; bit < 64; bit++)
    if ((solution >> bit) & 1) flip(code, bit);
  finish(code);
  return code;
}

}  // namespace

const std::vector<uint8_t>& standardFilterBytecode(StandardFilter kind, uint32_t* instructionCount) {
  static std::vector<uint8_t> codes[8];
  static uint32_t counts[8];
  static const std::vector<uint8_t> empty;
  // Indexes the two arrays of 8, so a kind with a signature must be numbered below 8.
  uint32_t k = uint32_t(kind);
  for (const StandardFilterSignature& s : standardFilterSignatures) {
    if (s.kind != kind) continue;
    if (codes[k].empty()) codes[k] = buildRecognisedBytecode(s.length, s.crc, &counts[k]);
    if (instructionCount != nullptr) *instructionCount = counts[k];
    return codes[k];
  }
  if (instructionCount != nullptr) *instructionCount = 0;
  return empty;
}

std::vector<uint8_t> encodeFilterRecord(const FilterRecordFields& f) {
  uint32_t flags = 0;
  BitWriter w;
  if (f.hasNumber) {
    flags |= filterHasNumber;
    putFilterNumber(w, f.numberField);
  }
  uint32_t start = f.blockStart;
  if (start >= filterStartBias && varNumberBits(start - filterStartBias) < varNumberBits(start)) {
    flags |= filterStartPlus258;  // matches usually start 258 bytes or more ahead
    start -= filterStartBias;
  }
  putFilterNumber(w, start);
  if (f.hasLength) {
    flags |= filterHasLength;
    putFilterNumber(w, f.blockLength);
  }
  if (f.registerMask & 0x7F) {
    flags |= filterHasRegisters;
    w.put(f.registerMask & 0x7F, 7);
    for (int i = 0; i < 7; i++)
      if (f.registerMask & (1u << i)) putFilterNumber(w, f.registers[i]);
  }
  if (!f.code.empty()) {
    putFilterNumber(w, uint32_t(f.code.size()));
    for (uint8_t b : f.code) w.put(b, 8);
  }
  if (!f.global.empty()) {
    flags |= filterHasGlobal;
    putFilterNumber(w, uint32_t(f.global.size()));
    for (uint8_t b : f.global) w.put(b, 8);
  }
  std::vector<uint8_t> record = w.bytes();
  std::vector<uint8_t> out;
  size_t n = record.size();
  if (n == 0) {
    record.push_back(0);
    n = 1;
  }
  if (n <= 6) {
    out.push_back(uint8_t(flags | (n - 1)));
  } else if (n <= 255 + 7) {
    out.push_back(uint8_t(flags | 6));
    out.push_back(uint8_t(n - 7));
  } else {
    out.push_back(uint8_t(flags | 7));
    out.push_back(uint8_t(n >> 8));
    out.push_back(uint8_t(n));
  }
  out.insert(out.end(), record.begin(), record.end());
  return out;
}
