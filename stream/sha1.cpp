/*
 * Computes SHA-1 over data fed in pieces, with a variant that also overwrites the caller's data.
 * Input gathers in a 64-byte buffer whose fill level is the byte count modulo 64, and full blocks
 * go through one process-wide function pointer to either the portable code or the SHA
 * instructions. Both use the same state layout, so they are interchangeable between calls.
 * Finishing pads in that same buffer and changes the state, so a caller who wants an intermediate
 * digest must finish a copy, as the key derivation does.
 */
#include "stream/sha1.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZYR_SHA1_X86 1
#endif

namespace {

// n must be 1 to 31; 0 would shift by 32, which is undefined.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t loadBe(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline void storeLe(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// One block with the 16-word rolling schedule. With writeBack the block is
// left holding the schedule words as the old key derivation expects them:
// word t mod 16 holds W[t] for the last t, that is W[64..79], little-endian.
void compressPortable(uint32_t st[5], const uint8_t* block, bool writeBack) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = loadBe(block + 4 * i);
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4];

// Indices are taken modulo 16, so +13, +8 and +2 mean t-3, t-8 and t-14: W[16] replaces w[0] using
// w[13], w[8], w[2] and w[0]. It modifies w, so each round must expand it exactly once and in
// order.
#define ZYR_W(i) (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Instead of shifting five variables along, each round adds into the one playing e and the next
// call renames them. After five rounds the names are back in place, and as 80 is a multiple of 5,
// a to e match st[0] to st[4] at the end.
#define ZYR_R0(v, x, y, z, u, i) u += ((x & (y ^ z)) ^ z) + w[i] + 0x5A827999 + rol(v, 5), x = rol(x, 30)
#define ZYR_R1(v, x, y, z, u, i) u += ((x & (y ^ z)) ^ z) + ZYR_W(i) + 0x5A827999 + rol(v, 5), x = rol(x, 30)
#define ZYR_R2(v, x, y, z, u, i) u += (x ^ y ^ z) + ZYR_W(i) + 0x6ED9EBA1 + rol(v, 5), x = rol(x, 30)
#define ZYR_R3(v, x, y, z, u, i) u += (((x | y) & z) | (x & y)) + ZYR_W(i) + 0x8F1BBCDC + rol(v, 5), x = rol(x, 30)
#define ZYR_R4(v, x, y, z, u, i) u += (x ^ y ^ z) + ZYR_W(i) + 0xCA62C1D6 + rol(v, 5), x = rol(x, 30)
#define ZYR_FIVE(R, i)       \
  R(a, b, c, d, e, (i) + 0); \
  R(e, a, b, c, d, (i) + 1); \
  R(d, e, a, b, c, (i) + 2); \
  R(c, d, e, a, b, (i) + 3); \
  R(b, c, d, e, a, (i) + 4)

  ZYR_FIVE(ZYR_R0, 0);
  ZYR_FIVE(ZYR_R0, 5);
  ZYR_FIVE(ZYR_R0, 10);
  // Round 15 is the last to read a message word directly; from round 16 on the schedule overwrites
  // w, with the round function unchanged until round 20.
  ZYR_R0(a, b, c, d, e, 15);
  ZYR_R1(e, a, b, c, d, 16);
  ZYR_R1(d, e, a, b, c, 17);
  ZYR_R1(c, d, e, a, b, 18);
  ZYR_R1(b, c, d, e, a, 19);
  ZYR_FIVE(ZYR_R2, 20);
  ZYR_FIVE(ZYR_R2, 25);
  ZYR_FIVE(ZYR_R2, 30);
  ZYR_FIVE(ZYR_R2, 35);
  ZYR_FIVE(ZYR_R3, 40);
  ZYR_FIVE(ZYR_R3, 45);
  ZYR_FIVE(ZYR_R3, 50);
  ZYR_FIVE(ZYR_R3, 55);
  ZYR_FIVE(ZYR_R4, 60);
  ZYR_FIVE(ZYR_R4, 65);
  ZYR_FIVE(ZYR_R4, 70);
  ZYR_FIVE(ZYR_R4, 75);

#undef ZYR_FIVE
#undef ZYR_R4
#undef ZYR_R3
#undef ZYR_R2
#undef ZYR_R1
#undef ZYR_R0
#undef ZYR_W

  st[0] += a;
  st[1] += b;
  st[2] += c;
  st[3] += d;
  st[4] += e;
  if (writeBack) {
    // The cast is valid only because updateInPlace, the one caller that asks for write-back,
    // passes writable data. Words were loaded big-endian but go back little-endian, so 0x01020304
    // is stored as 04 03 02 01.
    uint8_t* out = const_cast<uint8_t*>(block);
    for (int i = 0; i < 16; i++) storeLe(out + 4 * i, w[i]);
  }
}

// The message expansion alone, for blocks hashed by the SHA instructions.
void overwriteWithSchedule(uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = loadBe(block + 4 * i);
  for (int t = 16; t < 80; t++)
    w[t & 15] = rol(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
  for (int i = 0; i < 16; i++) storeLe(block + 4 * i, w[i]);
}

void compressBlocksPortable(uint32_t st[5], const uint8_t* data, size_t blocks) {
  for (; blocks; blocks--, data += 64) compressPortable(st, data, false);
}

#ifdef ZYR_SHA1_X86

// The processor's SHA extensions: four rounds per instruction, the message
// schedule in four registers that rotate through the 20 groups of rounds.
__attribute__((target("sha,ssse3,sse4.1"))) void compressBlocksShaNi(uint32_t st[5], const uint8_t* data,
                                                                      size_t blocks) {
  // Reverses all 16 bytes, which both converts the words from big-endian and puts the earliest
  // word in the highest lane, where the SHA instructions expect it. The 0x1B shuffles reorder the
  // state to match.
  const __m128i swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)st), 0x1B);
  __m128i e0 = _mm_set_epi32((int)st[4], 0, 0, 0);
  for (; blocks; blocks--, data += 64) {
    // e0 holds the plain e here, so group 0 adds it directly. Later groups use sha1nexte, which
    // derives e by rotating the a of four rounds earlier.
    const __m128i abcdSave = abcd, eSave = e0;
    __m128i m[4], e1;
    for (int i = 0; i < 4; i++)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), swap);

    // Group g runs rounds 4g..4g+3 on message vector m[g % 4]. While it
    // runs, the next vectors are prepared: m[(g+1)%4] is completed with
    // msg2, m[(g+2)%4] gets its XOR term, m[(g+3)%4] its msg1 term.
#define ZYR_GROUP(g, ecur, eoth, f)                                                 \
  do {                                                                              \
    if ((g) == 0)                                                                   \
      ecur = _mm_add_epi32(ecur, m[0]);                                             \
    else                                                                            \
      ecur = _mm_sha1nexte_epu32(ecur, m[(g) % 4]);                                 \
    eoth = abcd;                                                                    \
    if ((g) >= 3 && (g) <= 18) m[((g) + 1) % 4] = _mm_sha1msg2_epu32(m[((g) + 1) % 4], m[(g) % 4]); \
    abcd = _mm_sha1rnds4_epu32(abcd, ecur, f);                                      \
    if ((g) >= 1 && (g) <= 16) m[((g) + 3) % 4] = _mm_sha1msg1_epu32(m[((g) + 3) % 4], m[(g) % 4]); \
    if ((g) >= 2 && (g) <= 17) m[((g) + 2) % 4] = _mm_xor_si128(m[((g) + 2) % 4], m[(g) % 4]); \
  } while (0)

    // Even groups consume e0 and save the old abcd in e1, odd groups the reverse. The last
    // argument selects the round function and constant, changing every five groups, or 20 rounds.
    // The macro's range checks stop the schedule in time: group 3 completes W[16..19] for group 4,
    // and group 18 completes the last vector, for group 19.
    ZYR_GROUP(0, e0, e1, 0);
    ZYR_GROUP(1, e1, e0, 0);
    ZYR_GROUP(2, e0, e1, 0);
    ZYR_GROUP(3, e1, e0, 0);
    ZYR_GROUP(4, e0, e1, 0);
    ZYR_GROUP(5, e1, e0, 1);
    ZYR_GROUP(6, e0, e1, 1);
    ZYR_GROUP(7, e1, e0, 1);
    ZYR_GROUP(8, e0, e1, 1);
    ZYR_GROUP(9, e1, e0, 1);
    ZYR_GROUP(10, e0, e1, 2);
    ZYR_GROUP(11, e1, e0, 2);
    ZYR_GROUP(12, e0, e1, 2);
    ZYR_GROUP(13, e1, e0, 2);
    ZYR_GROUP(14, e0, e1, 2);
    ZYR_GROUP(15, e1, e0, 3);
    ZYR_GROUP(16, e0, e1, 3);
    ZYR_GROUP(17, e1, e0, 3);
    ZYR_GROUP(18, e0, e1, 3);
    ZYR_GROUP(19, e1, e0, 3);
#undef ZYR_GROUP

    // Group 19 left its starting abcd in e0, so this one step yields the final e and adds the
    // saved one.
    e0 = _mm_sha1nexte_epu32(e0, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128((__m128i*)st, _mm_shuffle_epi32(abcd, 0x1B));
  st[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

bool cpuHasShaNi() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Read these bits before the second query, which overwrites c.
  bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && ((b >> 29) & 1);
}

#endif

typedef void (*CompressBlocks)(uint32_t st[5], const uint8_t* data, size_t blocks);

CompressBlocks pickCompress(bool hardware) {
#ifdef ZYR_SHA1_X86
  if (hardware && cpuHasShaNi()) return compressBlocksShaNi;
#endif
  return compressBlocksPortable;
}

// Set during dynamic initialisation, so static initialisers in other files must not hash: they may
// run while this is still null.
CompressBlocks compressBlocks = pickCompress(true);

}  // namespace

bool Sha1::useHardware(bool enable) {
  compressBlocks = pickCompress(enable);
  return compressBlocks != compressBlocksPortable;
}

void Sha1::init() {
  state[0] = 0x67452301;
  state[1] = 0xEFCDAB89;
  state[2] = 0x98BADCFE;
  state[3] = 0x10325476;
  state[4] = 0xC3D2E1F0;
  // A zero count marks the buffer as empty, so its old bytes need no clearing.
  count = 0;
}

// The classic layout: complete the buffered block, then whole blocks
// straight from the caller, then buffer the rest.
static inline size_t fillBuffer(uint8_t* buffer, size_t used, const uint8_t* data, size_t length) {
  // The caller must have checked that used + length is at least 64, otherwise this reads past the
  // data.
  size_t take = 64 - used;
  memcpy(buffer + used, data, take);
  return take;
}

void Sha1::update(const uint8_t* data, size_t length) {
  size_t used = (size_t)(count & 63), i = 0;
  count += length;
  if (used + length >= 64) {
    i = fillBuffer(buffer, used, data, length);
    compressBlocks(state, buffer, 1);
    // With 20 bytes buffered and 200 given, 44 complete the buffer, two blocks are hashed directly
    // and 28 bytes remain to be buffered.
    size_t blocks = (length - i) / 64;
    if (blocks) compressBlocks(state, data + i, blocks);
    i += blocks * 64;
    used = 0;
  }
  if (length > i) memcpy(buffer + used, data + i, length - i);
}

void Sha1::updateInPlace(uint8_t* data, size_t length) {
  size_t used = (size_t)(count & 63), i = 0;
  count += length;
  if (used + length >= 64) {
    i = fillBuffer(buffer, used, data, length);
    compressBlocks(state, buffer, 1);
    // The block completed in the buffer is hashed from a copy, so its bytes in data stay
    // unchanged; only whole blocks after it are overwritten. With 63 buffered, 65 bytes give one
    // such block; with 62 buffered, none.
    for (; i + 64 <= length; i += 64) {
      if (compressBlocks == compressBlocksPortable) {
        compressPortable(state, data + i, true);
      } else {
        compressBlocks(state, data + i, 1);
        // Must follow the compression, since it destroys the message words.
        overwriteWithSchedule(data + i);
      }
    }
    used = 0;
  }
  if (length > i) memcpy(buffer + used, data + i, length - i);
}

void Sha1::finish(uint32_t h[5]) {
  size_t used = (size_t)(count & 63);
  uint64_t bits = count * 8;
  buffer[used++] = 0x80;
  // The length needs the last 8 bytes. 55 buffered bytes plus the 0x80 marker just fit in one
  // block; 56 need a second.
  if (used > 56) {
    memset(buffer + used, 0, 64 - used);
    compressBlocks(state, buffer, 1);
    used = 0;
  }
  memset(buffer + used, 0, 56 - used);
  for (int i = 0; i < 8; i++) buffer[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
  compressBlocks(state, buffer, 1);
  for (int i = 0; i < 5; i++) h[i] = state[i];
}

void Sha1::digest(uint8_t out[20]) {
  uint32_t h[5];
  finish(h);
  for (int i = 0; i < 5; i++) {
    // The state words go out big-endian, the standard digest order, whereas deriveKey takes the
    // words from finish and stores them little-endian.
    out[4 * i] = (uint8_t)(h[i] >> 24);
    out[4 * i + 1] = (uint8_t)(h[i] >> 16);
    out[4 * i + 2] = (uint8_t)(h[i] >> 8);
    out[4 * i + 3] = (uint8_t)h[i];
  }
}

void Sha1::hash(const void* data, size_t length, uint8_t out[20]) {
  Sha1 s;
  s.update((const uint8_t*)data, length);
  s.digest(out);
}
