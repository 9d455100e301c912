/*
 * Sends generated blocks through the forward encoders and then through the decoder's native
 * filters, and expects the original bytes back. decodeBlock does the second half for whole blocks
 * by way of FilterRun, while the operand and register tests call runStandardFilter directly on a
 * raw memory image. The rest check which input the encoders refuse, how the stored bytecode
 * matches the signature table, and how executables are detected. The random generators have fixed
 * seeds, so a failure repeats with the same bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "filters/filter_test_util.h"
#include "pack/filter_emitter.h"
#include "platform/crc32.h"
#include "unpack/standard_filters.h"

namespace {

// Noise with call and jump opcodes scattered through it. The step is 3 to 11 bytes while an
// instruction takes 5, so some opcodes land inside the operand before them. The loop bound keeps
// the four operand bytes inside the block.
std::vector<uint8_t> x86Like(uint32_t size, std::mt19937& rng) {
  std::vector<uint8_t> d(size);
  for (uint32_t i = 0; i < size; i++) d[i] = uint8_t(rng());
  for (uint32_t i = 0; i + 5 <= size; i += 3 + rng() % 9) {
    d[i] = rng() % 2 ? 0xE8 : 0xE9;
    int32_t rel = int32_t(rng() % 200000) - 100000;
    if (rng() % 8 == 0) rel = int32_t(rng());  // far and odd targets too
    std::memcpy(&d[i + 1], &rel, 4);
  }
  return d;
}

std::vector<uint8_t> ia64Like(uint32_t size, std::mt19937& rng) {
  std::vector<uint8_t> d(size);
  for (auto& b : d) b = uint8_t(rng());
  // Many bundles with branch templates and opcode 5 in their slots.
  for (uint32_t p = 0; p + 16 <= size; p += 16) {
    d[p] = uint8_t((d[p] & 0xE0) | (16 + rng() % 16));
    // Bit positions inside the 128-bit bundle: 5 template bits, then three 41-bit slots starting
    // at 5, 46 and 87, each with its opcode in the top four bits, from bit 37 of the slot. For the
    // middle slot 46 + 37 = 83, which is byte 10, shift 3.
    for (uint32_t s : {5u + 37, 46u + 37, 87u + 37}) {
      if (rng() % 2) continue;
      uint32_t w;
      std::memcpy(&w, &d[p + s / 8], 4);
      w = (w & ~(0xFu << (s & 7))) | (5u << (s & 7));
      std::memcpy(&d[p + s / 8], &w, 4);
    }
  }
  return d;
}

// Three bytes per pixel, so the matching stride is 3 * width. Sums beyond 255 wrap in the cast.
std::vector<uint8_t> image(uint32_t width, uint32_t rows, std::mt19937& rng) {
  std::vector<uint8_t> d;
  for (uint32_t y = 0; y < rows; y++)
    for (uint32_t x = 0; x < width; x++) {
      d.push_back(uint8_t(x * 2 + y + rng() % 4));
      d.push_back(uint8_t(x + y * 3 + rng() % 4));
      d.push_back(uint8_t(200 - x - y + rng() % 4));
    }
  return d;
}

// Samples are interleaved by channel. 128 plus or minus 100, with noise of -2 to 2, stays within
// 26 to 230, so none wraps.
std::vector<uint8_t> audio(uint32_t frames, uint32_t channels, std::mt19937& rng) {
  std::vector<uint8_t> d;
  for (uint32_t i = 0; i < frames; i++)
    for (uint32_t c = 0; c < channels; c++)
      d.push_back(uint8_t(128 + 100 * std::sin(i * 0.01 * (c + 1)) + int(rng() % 5) - 2));
  return d;
}

// Runs the standard filter over `encoded` as the decoder schedules it.
std::vector<uint8_t> decodeBlock(const FilterParams& p, const std::vector<uint8_t>& encoded,
                                 uint64_t writtenSize) {
  FilterRun r;
  uint32_t regs[7];
  filterRegisters(p, regs);
  std::vector<uint32_t> rv = {regs[0], regs[1], regs[2], 0x3C000, uint32_t(encoded.size()), 0, 0};
  std::vector<uint8_t> out =
      r.runCode(standardFilterBytecode(p.kind), encoded, rv, writtenSize);
  // Opcode 40 marks a recognised filter, so the program was not left as plain bytecode.
  EXPECT_EQ(r.def.instructions[0].opcode, 40u);
  return out;
}

TEST(StandardFilters, ForwardTransformThenNativeFilterRestoresTheBlock) {
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    FilterParams params;
    std::vector<uint8_t> data;
    uint64_t writtenSize;
  };
  auto params = [](StandardFilter k, uint32_t channels = 0, uint32_t stride = 0,
                   uint32_t green = 0) {
    FilterParams p;
    p.kind = k;
    p.channels = channels;
    p.stride = stride;
    p.green = green;
    return p;
  };
  std::vector<uint8_t> escapes(5000);
  for (auto& b : escapes) b = uint8_t(rng() % 4);  // many 2s
  escapes.back() = 2;
  // The cases draw from one generator in list order, so inserting one changes the data of those
  // after it. Several sizes probe limits: 0x3BFFF is one below the 0x3C000 refused in the next
  // test, an 80th row of 512 pixels would reach 0x1E000, and 7001 bytes do not divide evenly among
  // 4 channels. The block at 0x7FFFFFF8 crosses 2 GB after its first 8 bytes.
  std::vector<Case> cases = {
      {"x86 call", params(StandardFilter::X86Call), x86Like(0x3BFFF, rng), 0},
      {"x86 call at 1 MB", params(StandardFilter::X86Call), x86Like(30000, rng), 1 << 20},
      {"x86 call+jump", params(StandardFilter::X86CallJump), x86Like(50000, rng), 123456},
      {"x86 call+jump at 2 GB - 8", params(StandardFilter::X86CallJump), x86Like(5000, rng),
       0x7FFFFFF8},
      {"ia64", params(StandardFilter::Ia64Branch), ia64Like(40000, rng), 0},
      {"ia64 at an odd offset", params(StandardFilter::Ia64Branch), ia64Like(4099, rng), 0x12345},
      {"delta 1", params(StandardFilter::Delta, 1), audio(3000, 1, rng), 0},
      {"delta 4", params(StandardFilter::Delta, 4), audio(7001, 1, rng), 0},
      {"delta channels = size", params(StandardFilter::Delta, 10), audio(10, 1, rng), 0},
      {"rgb", params(StandardFilter::RgbImage, 0, 120, 0), image(40, 50, rng), 0},
      {"rgb green offset 1", params(StandardFilter::RgbImage, 0, 300, 1), image(100, 30, rng), 0},
      {"rgb largest", params(StandardFilter::RgbImage, 0, 3 * 512, 0), image(512, 79, rng), 0},
      {"audio mono", params(StandardFilter::Audio, 1), audio(20000, 1, rng), 0},
      {"audio stereo", params(StandardFilter::Audio, 2), audio(20001, 2, rng), 0},
      {"audio 5", params(StandardFilter::Audio, 5), audio(3001, 5, rng), 0},
      {"byte escape", params(StandardFilter::ByteEscape), escapes, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> encoded;
    ASSERT_TRUE(encodeStandardFilter(c.params, c.data.data(), uint32_t(c.data.size()),
                                     uint32_t(c.writtenSize), encoded));
    // Without this, an encoder and a filter that both do nothing would pass the round trip.
    EXPECT_NE(encoded, c.data);
    EXPECT_EQ(decodeBlock(c.params, encoded, c.writtenSize), c.data);
  }
}

TEST(StandardFilters, EncodersRefuseWhatTheDecoderCannotRestore) {
  std::vector<uint8_t> d(0x1E000, 1), out;
  EXPECT_FALSE(encodeDelta(d.data(), uint32_t(d.size()), 1, out));  // too large to copy
  EXPECT_FALSE(encodeDelta(d.data(), 100, 0, out));
  EXPECT_FALSE(encodeDelta(d.data(), 100, 101, out));
  EXPECT_FALSE(encodeAudio(d.data(), 100, 0, out));
  EXPECT_FALSE(encodeRgb(d.data(), 300, 3, 0, out));    // one pixel per row
  EXPECT_FALSE(encodeRgb(d.data(), 300, 100, 0, out));  // not whole pixels
  EXPECT_FALSE(encodeRgb(d.data(), 300, 30, 300, out));
  // 0xF000 is half of 0x1E000, the size encodeDelta refuses above, and every byte here is the
  // escape value.
  std::vector<uint8_t> twos(0xF000, 2);
  EXPECT_FALSE(encodeByteEscape(twos.data(), uint32_t(twos.size()), out));
  std::vector<uint8_t> big(0x3C000, 0xE8);
  FilterParams p;
  p.kind = StandardFilter::X86Call;
  EXPECT_FALSE(encodeStandardFilter(p, big.data(), uint32_t(big.size()), 0, out));
}

TEST(StandardFilters, X86OperandsRoundTripOrAreRefused) {
  std::mt19937 rng(3);
  std::vector<uint8_t> mem(FilterVm::memorySize + 4);
  for (int i = 0; i < 200000; i++) {
    uint32_t offset = i % 2 ? rng() : rng() % 0x7F000000;
    // Two operands in three are arbitrary, the third lies within 16 MB either way. As 2 and 3
    // share no factor, both sorts meet low offsets as well as unrestricted ones.
    uint32_t r = i % 3 ? rng() : uint32_t(int32_t(rng() % 0x2000000) - 0x1000000);
    uint8_t block[5] = {0xE8};
    std::memcpy(block + 1, &r, 4);
    if (!encodeX86(block, 5, offset, false)) {
      EXPECT_GE(offset, 0x7F000000u);  // only past 2 GB can an operand be unrepresentable
      continue;
    }
    std::memcpy(mem.data(), block, 5);
    // No FilterRun is involved, so the test sets the registers itself: r4 is the 5-byte length and
    // r6 the same offset that encodeX86 was given. decodeBlock passes the position as writtenSize
    // instead.
    uint32_t regs[8] = {0, 0, 0, 0x3C000, 5, 0, offset, 0x40000};
    runStandardFilter(StandardFilter::X86Call, mem.data(), regs);
    uint32_t back;
    std::memcpy(&back, mem.data() + 1, 4);
    ASSERT_EQ(back, r) << offset;
  }
}

// A call takes 5 bytes, so an opcode with at most three operand bytes must come out unchanged, and
// so must an empty block.
TEST(StandardFilters, SmallX86BlocksAreLeftAlone) {
  for (uint32_t n = 0; n <= 4; n++) {
    std::vector<uint8_t> block = {0xE8, 1, 0, 0, 0};
    block.resize(n);
    FilterParams p;
    p.kind = StandardFilter::X86Call;
    EXPECT_EQ(decodeBlock(p, block, 0), block);
  }
}

// Registers far from anything a writer produces: each run stays inside the
// machine's memory and ends at once.
TEST(StandardFilters, HostileRegistersStayInsideAndFinish) {
  struct Case {
    StandardFilter kind;
    uint32_t r0, r1, r4;
  } cases[] = {
      {StandardFilter::Delta, 0xFFFFFFFF, 0, 0x1000},
      {StandardFilter::Delta, 0, 0, 0x1000},
      {StandardFilter::Delta, 3, 0, 0x1DFFF},
      {StandardFilter::Delta, 3, 0, 0xFFFFFFFF},
      {StandardFilter::Audio, 0xFFFFFFFF, 0, 0x1000},
      {StandardFilter::Audio, 0x80000000, 0, 0x1DFFF},
      {StandardFilter::RgbImage, 0, 0, 0x1DFFF},
      {StandardFilter::RgbImage, 1, 0xFFFFFFF0, 0x1DFFF},
      {StandardFilter::RgbImage, 2, 0x80000000, 0x1000},
      {StandardFilter::RgbImage, 3, 0x1DFFE, 0x1DFFF},
      {StandardFilter::RgbImage, 4, 5, 0x1DFFF},
      {StandardFilter::RgbImage, 0x7FFFFFFF, 0, 0x1DFFF},
      {StandardFilter::RgbImage, 0x80000002, 0, 0x1DFFF},
      {StandardFilter::RgbImage, 0xFFFFFFFF, 0x1DFFF, 0x1DFFF},
      {StandardFilter::RgbImage, 0x30000, 0, 0x1DFFF},
      {StandardFilter::ByteEscape, 0, 0, 0x1DFFF},
      {StandardFilter::X86CallJump, 0, 0, 0x3BFFF},
      {StandardFilter::X86Call, 0, 0, 0xFFFFFFFF},
      {StandardFilter::Ia64Branch, 0, 0, 0x3BFFF},
      {StandardFilter::Ia64Branch, 0, 0, 0x80000000},
  };
  std::vector<uint8_t> mem(FilterVm::memorySize + 4);
  std::mt19937 rng(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " r0=" << c.r0 << " r1=" << c.r1);
    for (auto& b : mem) b = uint8_t(rng() % 3 == 0 ? 2 : rng());
    // r6 starts 16 below the 32-bit limit, so positions wrap early in the block.
    uint32_t regs[8] = {c.r0, c.r1, 0, 0x3C000, c.r4, 0, 0xFFFFFFF0, 0x40000};
    runStandardFilter(c.kind, mem.data(), regs);
    uint32_t offset, size;
    // These words lie 0x20 and 0x1C above the address in r3. The refill leaves noise in them
    // unless the filter stores its output range there. The sum below is taken in 64 bits so that
    // it cannot wrap.
    std::memcpy(&offset, &mem[0x3C020], 4);
    std::memcpy(&size, &mem[0x3C01C], 4);
    if (c.kind == StandardFilter::ByteEscape) {
      EXPECT_LE(uint64_t(offset) + size, 0x3C000u);
    }
  }
}

TEST(StandardFilterBytecode, MatchesTheRecognitionTableAndParsesCleanly) {
  for (const StandardFilterSignature& s : standardFilterSignatures) {
    SCOPED_TRACE(int(s.kind));
    uint32_t count = 0;
    std::vector<uint8_t> code = standardFilterBytecode(s.kind, &count);
    ASSERT_EQ(code.size(), s.length);
    EXPECT_EQ(crc32(code.data(), code.size()), s.crc);
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x);
    EXPECT_EQ(recogniseStandardFilter(code.data(), uint32_t(code.size())), s.kind);

    FilterRun r;
    r.prepare(code);
    // A recognised program shrinks to opcode 40, with the filter kind as its operand, and one
    // instruction that the parser appends.
    ASSERT_EQ(r.def.instructionCount, 2u);
    EXPECT_EQ(r.def.instructions[0].opcode, 40u);
    EXPECT_EQ(r.def.instructions[0].op1.value, uint32_t(s.kind));

    // With one immediate bit changed (check byte kept valid) the CRC no
    // longer matches: the same bytes then parse as plain bytecode and end
    // exactly at the last bit, without a stray instruction.
    code[6] ^= 0x04;
    // Byte 0 is the XOR of all the others. The flip in byte 6 changes one bit of that result, so
    // the same bit has to change here.
    code[0] ^= 0x04;
    r.prepare(code);
    ASSERT_EQ(r.def.instructionCount, count + 1);
    EXPECT_EQ(r.def.instructions[0].opcode, 0u);
    EXPECT_EQ(r.def.instructions[1].opcode, 0u);
    // Stops before the last entry, which is the extra one beyond the program's own count.
    for (uint32_t i = 2; i < count; i++) {
      uint32_t op = r.def.instructions[i].opcode;
      EXPECT_TRUE(op == 23 || op == 39) << op;
    }
    std::vector<uint8_t> block = {1, 2, 3};
    EXPECT_EQ(r.execute(block), block);  // harmless when interpreted
  }
  EXPECT_EQ(recogniseStandardFilter(nullptr, 0), StandardFilter::none);
}

TEST(StandardFilters, ExecutablesAreRecognisedByContent) {
  std::vector<uint8_t> pe(0x100, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  pe[0x3C] = 0x80;
  std::memcpy(&pe[0x80], "PE\0\0", 4);
  EXPECT_TRUE(looksLikeExecutable(pe.data(), pe.size()));
  // 0xFE is still inside the 0x100 bytes, but a four-byte signature there would end at 0x102.
  pe[0x3C] = 0xFE;  // header offset past the data
  EXPECT_FALSE(looksLikeExecutable(pe.data(), pe.size()));
  const uint8_t elf[] = {0x7F, 'E', 'L', 'F', 2, 1};
  EXPECT_TRUE(looksLikeExecutable(elf, sizeof(elf)));
  // 17 bytes with the terminator, too short to hold a header offset at 0x3C.
  const uint8_t text[] = "MZ is not enough";
  EXPECT_FALSE(looksLikeExecutable(text, sizeof(text)));
}

}  // namespace
