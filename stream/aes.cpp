/*
 * Decrypts AES-128 data in CBC mode in place, with the processor's AES instructions where present
 * and lookup tables elsewhere. aesExpandKey makes eleven 16-byte round keys, and
 * aesPrepareDecryption must then run over them exactly once, because both decryptors expect the
 * converted keys. aesDecryptCbc picks the path and leaves the last ciphertext block in chain, so a
 * long stream can be passed in pieces. The S-boxes and tables are shared by the process and built
 * on first use behind a plain flag, so that first build must finish before other threads rely on
 * them.
 */
#include "stream/aes.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZYR_AES_X86 1
#endif

namespace {

bool tablesBuilt = false;
uint8_t sbox[256];
uint8_t invSbox[256];
// Inverse round tables: invTable[r][x] is the column that InvMixColumns
// makes of InvSubBytes(x) standing in row r, as a little-endian word (row 0
// in the low byte).
uint32_t invTable[4][256];

// Doubles a value in the AES field: a bit shifted out at the top is folded back with 0x1B, so 0x57
// gives 0xAE and 0xAE gives 0x47.
inline uint8_t xtime(uint8_t a) { return (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Adds, by XOR, the doublings of a that the bits of b select. For a = 2 and b = 14 these are 4, 8
// and 16, giving 28.
uint8_t gfMul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

inline uint8_t rol8(uint8_t x, int n) { return (uint8_t)((x << n) | (x >> (8 - n))); }
// Zero is handled apart because a shift by 32 is undefined.
inline uint32_t rol32(uint32_t x, int n) { return n ? (x << n) | (x >> (32 - n)) : x; }

inline uint32_t loadLe(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void storeLe(uint8_t* p, uint32_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  memcpy(p, &v, 4);
}

void invMixColumn(uint8_t* c) {
  // The inputs are copied first because each output byte needs all four of them.
  uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
  c[0] = gfMul(a0, 14) ^ gfMul(a1, 11) ^ gfMul(a2, 13) ^ gfMul(a3, 9);
  c[1] = gfMul(a0, 9) ^ gfMul(a1, 14) ^ gfMul(a2, 11) ^ gfMul(a3, 13);
  c[2] = gfMul(a0, 13) ^ gfMul(a1, 9) ^ gfMul(a2, 14) ^ gfMul(a3, 11);
  c[3] = gfMul(a0, 11) ^ gfMul(a1, 13) ^ gfMul(a2, 9) ^ gfMul(a3, 14);
}

void decryptBlocksTable(const uint8_t* rk, uint8_t* chain, uint8_t* data, size_t blocks) {
  const uint32_t *t0 = invTable[0], *t1 = invTable[1], *t2 = invTable[2], *t3 = invTable[3];
  uint32_t c0 = loadLe(chain), c1 = loadLe(chain + 4), c2 = loadLe(chain + 8), c3 = loadLe(chain + 12);
  for (; blocks; blocks--, data += 16) {
    const uint32_t x0 = loadLe(data), x1 = loadLe(data + 4), x2 = loadLe(data + 8), x3 = loadLe(data + 12);
    // Decryption runs through the round keys backwards, from the eleventh at byte 160 to the first
    // at byte 0.
    const uint8_t* k = rk + 160;
    uint32_t s0 = x0 ^ loadLe(k), s1 = x1 ^ loadLe(k + 4), s2 = x2 ^ loadLe(k + 8), s3 = x3 ^ loadLe(k + 12);
    for (int round = 9; round >= 1; round--) {
      k = rk + 16 * round;
      // InvShiftRows: row r of output column c comes from column c - r.
      uint32_t u0 = t0[s0 & 0xFF] ^ t1[(s3 >> 8) & 0xFF] ^ t2[(s2 >> 16) & 0xFF] ^ t3[s1 >> 24] ^ loadLe(k);
      uint32_t u1 = t0[s1 & 0xFF] ^ t1[(s0 >> 8) & 0xFF] ^ t2[(s3 >> 16) & 0xFF] ^ t3[s2 >> 24] ^ loadLe(k + 4);
      uint32_t u2 = t0[s2 & 0xFF] ^ t1[(s1 >> 8) & 0xFF] ^ t2[(s0 >> 16) & 0xFF] ^ t3[s3 >> 24] ^ loadLe(k + 8);
      uint32_t u3 = t0[s3 & 0xFF] ^ t1[(s2 >> 8) & 0xFF] ^ t2[(s1 >> 16) & 0xFF] ^ t3[s0 >> 24] ^ loadLe(k + 12);
      s0 = u0;
      s1 = u1;
      s2 = u2;
      s3 = u3;
    }
#define ZYR_LAST(a, b, c, d)                                                                          \
  ((uint32_t)invSbox[(a)&0xFF] | (uint32_t)invSbox[((b) >> 8) & 0xFF] << 8 |                           \
   (uint32_t)invSbox[((c) >> 16) & 0xFF] << 16 | (uint32_t)invSbox[(d) >> 24] << 24)
    // The last round has no InvMixColumns, so it uses the plain inverse S-box. XOR with the
    // previous ciphertext block then undoes the CBC chaining.
    uint32_t p0 = ZYR_LAST(s0, s3, s2, s1) ^ loadLe(rk) ^ c0;
    uint32_t p1 = ZYR_LAST(s1, s0, s3, s2) ^ loadLe(rk + 4) ^ c1;
    uint32_t p2 = ZYR_LAST(s2, s1, s0, s3) ^ loadLe(rk + 8) ^ c2;
    uint32_t p3 = ZYR_LAST(s3, s2, s1, s0) ^ loadLe(rk + 12) ^ c3;
#undef ZYR_LAST
    storeLe(data, p0);
    storeLe(data + 4, p1);
    storeLe(data + 8, p2);
    storeLe(data + 12, p3);
    // The next block needs this block's ciphertext, which the stores above have overwritten in
    // data; the copies in x0 to x3 still hold it.
    c0 = x0;
    c1 = x1;
    c2 = x2;
    c3 = x3;
  }
  storeLe(chain, c0);
  storeLe(chain + 4, c1);
  storeLe(chain + 8, c2);
  storeLe(chain + 12, c3);
}

#ifdef ZYR_AES_X86

// CBC decryption has no dependency between blocks, so eight are kept in
// flight to cover the latency of the AES instructions.
__attribute__((target("aes,sse4.1"))) void decryptBlocksNi(const uint8_t* rk, uint8_t* chain, uint8_t* data,
                                                            size_t blocks) {
  __m128i k[11];
  for (int i = 0; i < 11; i++) k[i] = _mm_loadu_si128((const __m128i*)(rk + 16 * i));
  __m128i prev = _mm_loadu_si128((const __m128i*)chain);
  while (blocks >= 8) {
    __m128i x[8], s[8];
    // All eight ciphertext blocks are loaded before anything is stored, since output j needs input
    // j - 1 and both share the same memory.
    for (int j = 0; j < 8; j++) {
      x[j] = _mm_loadu_si128((const __m128i*)(data + 16 * j));
      s[j] = _mm_xor_si128(x[j], k[10]);
    }
    // Each aesdec applies InvMixColumns before it adds the key, which is why keys 1 to 9 must have
    // been through aesPrepareDecryption.
    for (int r = 9; r >= 1; r--)
      for (int j = 0; j < 8; j++) s[j] = _mm_aesdec_si128(s[j], k[r]);
    for (int j = 0; j < 8; j++) s[j] = _mm_aesdeclast_si128(s[j], k[0]);
    _mm_storeu_si128((__m128i*)data, _mm_xor_si128(s[0], prev));
    for (int j = 1; j < 8; j++) _mm_storeu_si128((__m128i*)(data + 16 * j), _mm_xor_si128(s[j], x[j - 1]));
    prev = x[7];
    data += 128;
    blocks -= 8;
  }
  // The remaining zero to seven blocks go one at a time, with prev carrying the chain on from the
  // last group.
  for (; blocks; blocks--, data += 16) {
    __m128i x = _mm_loadu_si128((const __m128i*)data);
    __m128i s = _mm_xor_si128(x, k[10]);
    for (int r = 9; r >= 1; r--) s = _mm_aesdec_si128(s, k[r]);
    s = _mm_aesdeclast_si128(s, k[0]);
    _mm_storeu_si128((__m128i*)data, _mm_xor_si128(s, prev));
    prev = x;
  }
  _mm_storeu_si128((__m128i*)chain, prev);
}

bool cpuHasAesNi() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Bits 25 and 19 report AES and SSE4.1. Both are needed because decryptBlocksNi is compiled for
  // both.
  return ((c >> 25) & 1) && ((c >> 19) & 1);
}

// These two are set in this order at program start. Code that runs earlier sees false and takes
// the table path, which gives the same result.
const bool hardwareAvailable = cpuHasAesNi();
bool hardwareInUse = hardwareAvailable;

#else

const bool hardwareAvailable = false;
bool hardwareInUse = false;

#endif

}  // namespace

void aesBuildTables() {
  if (tablesBuilt) return;
  // Powers and logarithms of the generator 3 give the multiplicative inverse.
  uint8_t powers[256], logs[256];
  uint8_t x = 1;
  for (int i = 0; i < 255; i++) {
    // The powers of 3 pass through all 255 nonzero bytes, so every nonzero value gets a logarithm.
    powers[i] = x;
    logs[x] = (uint8_t)i;
    x ^= xtime(x);  // x * 3
  }
  for (int v = 0; v < 256; v++) {
    // The inverse has the negated logarithm. The modulo maps v = 1, with logarithm 0, to index 0
    // instead of the unfilled index 255. Zero has no inverse and stays 0.
    uint8_t inv = v ? powers[(255 - logs[v]) % 255] : 0;
    // For v = 1 the rotations combine to 0x1F, and XOR with 0x63 gives 0x7C.
    uint8_t s = inv ^ rol8(inv, 1) ^ rol8(inv, 2) ^ rol8(inv, 3) ^ rol8(inv, 4) ^ 0x63;
    sbox[v] = s;
    invSbox[s] = (uint8_t)v;
  }
  for (int v = 0; v < 256; v++) {
    uint8_t s = invSbox[v];
    uint32_t w = (uint32_t)gfMul(s, 14) | (uint32_t)gfMul(s, 9) << 8 | (uint32_t)gfMul(s, 13) << 16 |
                 (uint32_t)gfMul(s, 11) << 24;
    // The matrix rows are rotations of one another, so the other three tables are the first one
    // rotated by whole bytes.
    for (int r = 0; r < 4; r++) invTable[r][v] = rol32(w, 8 * r);
  }
  tablesBuilt = true;
}

const uint8_t* aesSbox() {
  aesBuildTables();
  return sbox;
}

void aesExpandKey(const uint8_t key[16], uint8_t roundKeys[aesRoundKeyBytes]) {
  aesBuildTables();
  memcpy(roundKeys, key, 16);
  uint8_t rcon = 1;
  for (int i = 4; i < 44; i++) {
    uint8_t t[4];
    memcpy(t, roundKeys + 4 * (i - 1), 4);
    // Each fourth word is rotated by a byte, substituted and mixed with rcon. This happens ten
    // times, for i = 4 to 40, with rcon doubling from 1 to 0x36.
    if (i % 4 == 0) {
      uint8_t first = t[0];
      t[0] = (uint8_t)(sbox[t[1]] ^ rcon);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
      rcon = xtime(rcon);
    }
    for (int j = 0; j < 4; j++) roundKeys[4 * i + j] = roundKeys[4 * (i - 4) + j] ^ t[j];
  }
}

// Converts round keys 1 to 9 and leaves the first and last as they are, because no InvMixColumns
// goes with those. A second run would change the keys again and spoil them.
void aesPrepareDecryption(uint8_t roundKeys[aesRoundKeyBytes]) {
  for (int i = 16; i < 160; i += 4) invMixColumn(roundKeys + i);
}

void aesDecryptBlock(const uint8_t roundKeys[aesRoundKeyBytes], const uint8_t in[16], uint8_t out[16]) {
  // A zero chain leaves the CBC XOR without effect, so this is the bare block decryption.
  uint8_t chain[16] = {};
  memmove(out, in, 16);
  aesDecryptCbc(roundKeys, chain, out, 1);
}

void aesDecryptCbc(const uint8_t roundKeys[aesRoundKeyBytes], uint8_t chain[16], uint8_t* data, size_t blocks) {
  // With no blocks, chain keeps its value for the next call.
  if (!blocks) return;
#ifdef ZYR_AES_X86
  if (hardwareInUse) {
    decryptBlocksNi(roundKeys, chain, data, blocks);
    return;
  }
#endif
  aesBuildTables();
  decryptBlocksTable(roundKeys, chain, data, blocks);
}

bool aesHardwareAvailable() { return hardwareAvailable; }

// Returns the path now in use, so enabling it on a processor without support gives false. Both
// paths take the same prepared keys, so switching between calls needs no new key setup.
bool aesUseHardware(bool enable) {
  hardwareInUse = enable && hardwareAvailable;
  return hardwareInUse;
}

bool aesHardwareInUse() { return hardwareInUse; }
