// CRC-32 with slicing-by-16 tables, and carry-less multiplication folding on
// x86-64 processors that have PCLMULQDQ (it runs over every extracted byte).
#include "platform/crc32.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZYR_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace {

struct CrcTables {
  uint32_t t[16][256];
};

// Row t[0][i] is the CRC step for one byte i. Row t[s][i] is the same byte followed by s zero
// bytes, which lets crcSliced look up 16 bytes independently and xor the results.
constexpr void fillTables(CrcTables& tables) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    // One shift per bit, low bit first. For i = 0x80, seven plain shifts bring c to 1 and the
    // eighth gives 0xEDB88320, so t[0][0x80] is the polynomial itself.
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables.t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; i++) {
    // Needs the whole of t[0] from the loop above, since prev & 0xFF can select any entry, and s
    // must ascend because each row extends the one before it.
    for (int s = 1; s < 16; s++) {
      uint32_t prev = tables.t[s - 1][i];
      tables.t[s][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
    }
  }
}

#ifdef ZYR_CRC_TABLES_AT_FIRST_USE
// The size-bound module fills the 16 KB of tables on its first CRC instead
// of carrying them in its file (it has one thread).
CrcTables builtTables;
bool tablesBuilt = false;

const CrcTables& crcTables() {
  if (!tablesBuilt) {
    fillTables(builtTables);
    tablesBuilt = true;
  }
  return builtTables;
}
#else
constexpr CrcTables makeTables() {
  // The braces zero the tables first; before C++20 a constexpr function may not leave a local
  // uninitialized.
  CrcTables tables{};
  fillTables(tables);
  return tables;
}

constexpr CrcTables fixedTables = makeTables();

constexpr const CrcTables& crcTables() { return fixedTables; }
#endif

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  // memcpy because p may have any alignment.
  memcpy(&v, p, 4);
  return v;  // little-endian hosts only (x86-64 and the Windows targets)
}

uint32_t crcBytewise(uint32_t value, const uint8_t* p, size_t size) {
  const uint32_t* t0 = crcTables().t[0];
  while (size--) value = (value >> 8) ^ t0[(value ^ *p++) & 0xFF];
  return value;
}

// Takes and returns the running value without complementing it. The up to 15 bytes left after the
// 16-byte rounds go to crcBytewise: 40 bytes make two rounds and 8 single steps.
uint32_t crcSliced(uint32_t value, const uint8_t* p, size_t size) {
  const auto& t = crcTables().t;
  while (size >= 16) {
    // The 32-bit running value overlaps only the first four bytes, so b, c and d are used as
    // loaded.
    uint32_t a = load32(p) ^ value;
    uint32_t b = load32(p + 4);
    uint32_t c = load32(p + 8);
    uint32_t d = load32(p + 12);
    // A byte's row number is the count of bytes after it in the block: the first has 15 behind it
    // and uses t[15], the last uses t[0].
    value = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    p += 16;
    size -= 16;
  }
  return crcBytewise(value, p, size);
}

#ifdef ZYR_CRC_CLMUL

// Folds 64-byte blocks with four accumulators, then 16-byte blocks, then a
// Barrett reduction to 32 bits. `size` is at least 64 and a multiple of 16.
// Works on the running (uncomplemented) value like crcSliced.
__attribute__((target("pclmul,sse2"))) uint32_t crcFolded(uint32_t value, const uint8_t* p,
                                                           size_t size) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poly = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);

  __m128i x1 = _mm_loadu_si128((const __m128i*)(p + 0x00));
  __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 0x10));
  __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 0x20));
  __m128i x4 = _mm_loadu_si128((const __m128i*)(p + 0x30));
  // The running value enters through the first four data bytes, as in crcSliced.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)value));
  p += 64;
  size -= 64;

  while (size >= 64) {
    // The products of the low halves are taken before x1..x4 are overwritten by those of the high
    // halves; both are then xored with the data 64 bytes further on.
    __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
    __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
    __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
    __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
    x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
    x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
    x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128((const __m128i*)(p + 0x00)));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128((const __m128i*)(p + 0x10)));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128((const __m128i*)(p + 0x20)));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128((const __m128i*)(p + 0x30)));
    p += 64;
    size -= 64;
  }

  // Four accumulators into one.
  __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
  x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
  // x1 holds the earliest bytes, so it is carried forward 16 bytes at a time onto x2, then x3,
  // then x4; the order matters.
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
  x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
  x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
  x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
  x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
  x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);

  // At most three blocks remain here, and a size that is a multiple of 16 ends at exactly 0.
  while (size >= 16) {
    x2 = _mm_loadu_si128((const __m128i*)p);
    x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
    x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    p += 16;
    size -= 16;
  }

  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  // Saves the upper part before the mask on the next line clears it.
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_clmulepi64_si128(x1, k5k0, 0x00);
  x1 = _mm_xor_si128(x1, x2);

  // Barrett reduction to 32 bits.
  x2 = _mm_and_si128(x1, mask32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
  x2 = _mm_and_si128(x2, mask32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  // The remainder ends up in bits 32..63, hence the shift by four bytes.
  return (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(x1, 4));
}

// Must be true before crcFolded is called: its target attribute makes it use instructions the
// processor may lack. The state is -1 until the processor has been asked.
bool haveClmul() {
  static int state = -1;  // single-threaded program: a plain cache suffices
  if (state < 0) {
    __builtin_cpu_init();
    state = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2") ? 1 : 0;
  }
  return state == 1;
}

#endif

}  // namespace

// Neither complements value on entry nor on return, so data can be fed in pieces by passing each
// result to the next call. With size 0, data is not touched.
uint32_t crc32Update(uint32_t value, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size == 0) return value;
#ifdef ZYR_CRC_CLMUL
  if (size >= 128 && haveClmul()) {
    // Rounds down to the multiple of 16 that crcFolded requires; 200 bytes give 192 folded and 8
    // left for crcSliced. The threshold of 128 also keeps it above its 64-byte minimum.
    size_t folded = size & ~(size_t)15;
    value = crcFolded(value, p, folded);
    p += folded;
    size -= folded;
  }
#endif
  return crcSliced(value, p, size);
}

// Complements at both ends, so empty input gives 0 and the text 123456789 gives 0xCBF43926.
uint32_t crc32(const void* data, size_t size) {
  return crc32Update(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

// Keeps the low half of the full CRC: 0xCBF43926 becomes 0x3926.
uint16_t headerChecksum(const void* data, size_t size) {
  return (uint16_t)(crc32(data, size) & 0xFFFF);
}
