/*
 * Encrypts packed entry data and block headers with AES-128 in CBC mode. Everything ends in
 * aesEncryptCbc, which takes either the processor's AES instructions or lookup tables that are
 * built on first use and shared by the whole process. ArchiveEncryptor keeps the round keys, the
 * iv and the running chain, so a key must be set before anything is encrypted. DataEncryptor adds
 * buffering to turn pieces of arbitrary size into whole blocks on one continuous chain, while
 * HeaderSealer restarts the chain for each header under one salt.
 */
#include "pack/encrypt.h"

#include <cstring>

#include "platform/random.h"
#include "platform/strings.h"
#include "stream/cipher.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZYR_AES_X86 1
#endif

// ---- AES-128 encryption ---------------------------------------------------------

namespace {

bool tablesBuilt = false;
// Forward round tables: fwdTable[r][x] is the column that MixColumns makes
// of SubBytes(x) standing in row r, as a little-endian word.
uint32_t fwdTable[4][256];
const uint8_t* sbox = nullptr;

// Doubles `a` in the AES field: a bit shifted out of the top is folded back as 0x1B, so 0x80 gives
// 0x1B and 0x63 gives 0xC6.
inline uint8_t xtime(uint8_t a) { return (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }
// A count of 0, which buildTables passes for row 0, is handled apart because shifting a 32-bit
// value by 32 is undefined.
inline uint32_t rol32(uint32_t x, int n) { return n ? (x << n) | (x >> (32 - n)) : x; }

inline uint32_t loadLe(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline void storeLe(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

void buildTables() {
  if (tablesBuilt) return;
  sbox = aesSbox();
  for (int v = 0; v < 256; v++) {
    uint8_t s = sbox[v], s2 = xtime(s);
    // The MixColumns factors 2, 1, 1, 3 from the low byte up. For v = 0 the S-box gives 0x63, so
    // s2 is 0xC6 and w is 0xA56363C6; the other rows use the same word rotated by one byte per
    // row.
    uint32_t w = (uint32_t)s2 | (uint32_t)s << 8 | (uint32_t)s << 16 | (uint32_t)(s2 ^ s) << 24;
    for (int r = 0; r < 4; r++) fwdTable[r][v] = rol32(w, 8 * r);
  }
  tablesBuilt = true;
}

// The whole input is loaded into s0..s3 before anything is stored, so `in` may equal `out`;
// aesEncryptCbc relies on this.
void encryptBlockTable(const uint8_t* rk, const uint8_t* in, uint8_t* out) {
  const uint32_t *t0 = fwdTable[0], *t1 = fwdTable[1], *t2 = fwdTable[2], *t3 = fwdTable[3];
  uint32_t s0 = loadLe(in) ^ loadLe(rk), s1 = loadLe(in + 4) ^ loadLe(rk + 4);
  uint32_t s2 = loadLe(in + 8) ^ loadLe(rk + 8), s3 = loadLe(in + 12) ^ loadLe(rk + 12);
  for (int round = 1; round <= 9; round++) {
    const uint8_t* k = rk + 16 * round;
    // ShiftRows: row r of output column c comes from column c + r.
    uint32_t u0 = t0[s0 & 0xFF] ^ t1[(s1 >> 8) & 0xFF] ^ t2[(s2 >> 16) & 0xFF] ^ t3[s3 >> 24] ^ loadLe(k);
    uint32_t u1 = t0[s1 & 0xFF] ^ t1[(s2 >> 8) & 0xFF] ^ t2[(s3 >> 16) & 0xFF] ^ t3[s0 >> 24] ^ loadLe(k + 4);
    uint32_t u2 = t0[s2 & 0xFF] ^ t1[(s3 >> 8) & 0xFF] ^ t2[(s0 >> 16) & 0xFF] ^ t3[s1 >> 24] ^ loadLe(k + 8);
    uint32_t u3 = t0[s3 & 0xFF] ^ t1[(s0 >> 8) & 0xFF] ^ t2[(s1 >> 16) & 0xFF] ^ t3[s2 >> 24] ^ loadLe(k + 12);
    // The state is replaced only now, since each of the four new columns reads all four old ones.
    s0 = u0;
    s1 = u1;
    s2 = u2;
    s3 = u3;
  }
// The last round has no MixColumns, so it takes plain S-box bytes instead of the round tables.
#define ZYR_LAST(a, b, c, d)                                                                    \
  ((uint32_t)sbox[(a)&0xFF] | (uint32_t)sbox[((b) >> 8) & 0xFF] << 8 |                           \
   (uint32_t)sbox[((c) >> 16) & 0xFF] << 16 | (uint32_t)sbox[(d) >> 24] << 24)
  const uint8_t* k = rk + 160;
  uint32_t o0 = ZYR_LAST(s0, s1, s2, s3) ^ loadLe(k);
  uint32_t o1 = ZYR_LAST(s1, s2, s3, s0) ^ loadLe(k + 4);
  uint32_t o2 = ZYR_LAST(s2, s3, s0, s1) ^ loadLe(k + 8);
  uint32_t o3 = ZYR_LAST(s3, s0, s1, s2) ^ loadLe(k + 12);
#undef ZYR_LAST
  storeLe(out, o0);
  storeLe(out + 4, o1);
  storeLe(out + 8, o2);
  storeLe(out + 12, o3);
}

#ifdef ZYR_AES_X86
// The target attribute lets this one function use AES instructions in a build that doesn't enable
// them globally, so it may be called only once aesHardwareInUse() has said yes.
__attribute__((target("aes,sse4.1"))) void encryptCbcNi(const uint8_t* rk, uint8_t* chain, uint8_t* data,
                                                         size_t blocks) {
  __m128i k[11];
  for (int i = 0; i < 11; i++) k[i] = _mm_loadu_si128((const __m128i*)(rk + 16 * i));
  __m128i c = _mm_loadu_si128((const __m128i*)chain);
  for (; blocks; blocks--, data += 16) {
    c = _mm_xor_si128(c, _mm_xor_si128(_mm_loadu_si128((const __m128i*)data), k[0]));
    for (int r = 1; r <= 9; r++) c = _mm_aesenc_si128(c, k[r]);
    c = _mm_aesenclast_si128(c, k[10]);
    _mm_storeu_si128((__m128i*)data, c);
  }
  // Stored back so that the next call continues the chain, just as the table path leaves it.
  _mm_storeu_si128((__m128i*)chain, c);
}
#endif

}  // namespace

void aesEncryptCbc(const uint8_t roundKeys[aesRoundKeyBytes], uint8_t chain[16], uint8_t* data, size_t blocks) {
  if (!blocks) return;
#ifdef ZYR_AES_X86
  if (aesHardwareInUse()) {
    encryptCbcNi(roundKeys, chain, data, blocks);
    return;
  }
#endif
  buildTables();
  for (; blocks; blocks--, data += 16) {
    for (int i = 0; i < 16; i++) data[i] ^= chain[i];
    encryptBlockTable(roundKeys, data, data);
    memcpy(chain, data, 16);
  }
}

void aesEncryptBlock(const uint8_t roundKeys[aesRoundKeyBytes], const uint8_t in[16], uint8_t out[16]) {
  // With a zero chain, the CBC step of a single block is the bare block cipher, as P XOR 0 = P.
  uint8_t chain[16] = {};
  memmove(out, in, 16);
  aesEncryptCbc(roundKeys, chain, out, 1);
}

// ---- ArchiveEncryptor -------------------------------------------------------------

ArchiveEncryptor::ArchiveEncryptor() {
  memset(chain, 0, sizeof chain);
  memset(iv, 0, sizeof iv);
  memset(roundKeys, 0, sizeof roundKeys);
}

ArchiveEncryptor::~ArchiveEncryptor() { wipe(); }

void ArchiveEncryptor::wipe() {
  memWipe(chain, sizeof chain);
  memWipe(iv, sizeof iv);
  memWipe(roundKeys, sizeof roundKeys);
}

bool ArchiveEncryptor::setKey(const char* password, const uint8_t* salt, bool hashVariant) {
  if (!password || !password[0]) return false;
  uint8_t key[16];
  obtainKey(password, salt, hashVariant, key, iv);
  aesExpandKey(key, roundKeys);
  memWipe(key, sizeof key);
  // Must follow obtainKey, which fills in the iv.
  memcpy(chain, iv, 16);
  return true;
}

size_t ArchiveEncryptor::encrypt(uint8_t* buffer, size_t length) {
  // A trailing partial block is left as it was: for length 40, 32 bytes are encrypted and the last
  // 8 stay untouched.
  size_t blocks = length / 16;
  aesEncryptCbc(roundKeys, chain, buffer, blocks);
  return blocks * 16;
}

void ArchiveEncryptor::restartChain() { memcpy(chain, iv, 16); }

// ---- DataEncryptor ------------------------------------------------------------------

bool DataEncryptor::begin(const char* password, bool hashVariant, const uint8_t* salt, uint8_t saltOut[8]) {
  pendingSize = 0;
  uint8_t fresh[8];
  if (!salt) {
    if (!randomBytes(fresh, sizeof fresh)) return false;
    salt = fresh;
  }
  if (!cipher.setKey(password, salt, hashVariant)) return false;
  // Reached only once keying has succeeded, so `saltOut` is not written on failure.
  if (saltOut && saltOut != salt) memcpy(saltOut, salt, 8);
  return true;
}

size_t DataEncryptor::write(const uint8_t* in, size_t size, uint8_t* out) {
  size_t written = 0;
  // Completes the held-back block first, to keep the chain in stream order. With 5 bytes pending
  // and 30 coming in, 11 fill the block, 16 of the other 19 are encrypted directly and 3 are held
  // back: 32 bytes written.
  if (pendingSize) {
    size_t take = 16 - pendingSize;
    if (take > size) take = size;
    memcpy(pending + pendingSize, in, take);
    pendingSize += take;
    in += take;
    size -= take;
    if (pendingSize < 16) return 0;
    memcpy(out, pending, 16);
    cipher.encrypt(out, 16);
    written = 16;
    pendingSize = 0;
  }
  size_t whole = size & ~(size_t)15;
  // The tail is saved before the move below, which could overwrite it where the buffers overlap.
  memcpy(pending, in + whole, size - whole);
  pendingSize = size - whole;
  if (out + written != in) memmove(out + written, in, whole);
  written += cipher.encrypt(out + written, whole);
  return written;
}

size_t DataEncryptor::finish(uint8_t out[16]) {
  size_t written = 0;
  // Input that ended on a block boundary gets no extra block. After 20 bytes, write has put out 16
  // and holds 4; 12 zeros complete them, for 32 bytes in total.
  if (pendingSize) {
    memset(pending + pendingSize, 0, 16 - pendingSize);
    memcpy(out, pending, 16);
    cipher.encrypt(out, 16);
    written = 16;
  }
  pendingSize = 0;
  memWipe(pending, sizeof pending);
  // The key is gone from here on, so begin must run again before the next write.
  cipher.wipe();
  return written;
}

// ---- HeaderSealer ---------------------------------------------------------------------

bool HeaderSealer::begin(const char* password, bool hashVariant) {
  if (!password || !password[0]) return false;
  if (!randomBytes(salt, sizeof salt)) return false;
  return cipher.setKey(password, salt, hashVariant);
}

size_t HeaderSealer::seal(const uint8_t* header, size_t headerSize, uint8_t* out) {
  size_t total = encryptedHeaderSize(headerSize);
  memcpy(out, salt, 8);
  memmove(out + 8, header, headerSize);
  // For a 20-byte header `total` is 40: 8 of salt, 20 of header and 12 zeros.
  memset(out + 8 + headerSize, 0, total - 8 - headerSize);
  // Without the restart a header's bytes would depend on the ones sealed before it, and it could
  // not be decrypted starting from the iv.
  cipher.restartChain();
  cipher.encrypt(out + 8, total - 8);
  return total;
}
