#include "stream/cipher.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/types.h"
#include "stream/sha1.h"

namespace {

struct KeyCacheEntry {
  uint8_t key[16];
  uint8_t iv[16];
  char password[passwordBufferSize];  // empty: never filled, never matches
  bool hasSalt;
  uint8_t salt[8];
  bool hashVariant;
};

KeyCacheEntry keyCache[keyCacheEntries];
uint32_t nextSlot = 0;
uint32_t derivations = 0;

bool samePassword(const char* stored, const char* password) {
  size_t n = strlen(password);
  return n < (size_t)passwordBufferSize && memcmp(stored, password, n + 1) == 0;
}

// The bytes that every round hashes: the password as UTF-16LE (at most 127
// units, no terminator) followed by the salt.
size_t buildRoundData(const char* password, const uint8_t* salt, uint8_t* out) {
  // Only 127 characters count; cut longer texts (never seen from the
  // 128-byte password buffers) at a character boundary so that they convert.
  char narrow[passwordBufferSize];
  size_t cut = 0;
  while (password[cut]) {
    size_t next = (size_t)(nextChar(password + cut) - password);
    if (next > (size_t)keyPasswordChars) break;
    cut = next;
  }
  memcpy(narrow, password, cut);
  narrow[cut] = 0;
  WChar wide[passwordBufferSize];
  if (!toWide(narrow, wide, passwordBufferSize)) wide[0] = 0;
  memWipe(narrow, sizeof narrow);
  size_t n = 0;
  while (n < (size_t)keyPasswordChars && wide[n]) {
    out[2 * n] = (uint8_t)wide[n];
    out[2 * n + 1] = (uint8_t)(wide[n] >> 8);
    n++;
  }
  memWipe(wide, sizeof wide);
  size_t length = 2 * n;
  if (salt) {
    memcpy(out + length, salt, 8);
    length += 8;
  }
  return length;
}

inline void putCounter(uint8_t* p, uint32_t i) {
  p[0] = (uint8_t)i;
  p[1] = (uint8_t)(i >> 8);
  p[2] = (uint8_t)(i >> 16);
}

void takeIvByte(const Sha1& s, uint8_t* iv, uint32_t i) {
  Sha1 copy = s;
  uint32_t h[5];
  copy.finish(h);
  iv[i / 0x4000] = (uint8_t)h[4];
  memWipe(&copy, sizeof copy);
}

}  // namespace

void deriveKey(const char* password, const uint8_t* salt, bool hashVariant, uint8_t key[16], uint8_t iv[16]) {
  derivations++;
  uint8_t data[2 * keyPasswordChars + 8];
  const size_t length = buildRoundData(password, salt, data);
  Sha1 s;

  // The in-place hash overwrites `data` only when one feeding of it holds a
  // whole block beyond the one that completes the buffered part, which needs
  // at least 128 - 63 bytes. Shorter data hashes the same under both
  // variants and takes the batched path.
  if (!hashVariant && length >= 65) {
    uint8_t counter[3];
    for (uint32_t i = 0; i < (uint32_t)keyDerivationRounds; i++) {
      s.updateInPlace(data, length);
      putCounter(counter, i);
      s.update(counter, 3);
      if (i % 0x4000 == 0) takeIvByte(s, iv, i);
    }
  } else {
    // Rounds are gathered into one buffer so that the compression runs over
    // many blocks per call.
    uint8_t batch[4096];
    const size_t roundBytes = length + 3;
    size_t used = 0;
    for (uint32_t i = 0; i < (uint32_t)keyDerivationRounds; i++) {
      memcpy(batch + used, data, length);
      putCounter(batch + used + length, i);
      used += roundBytes;
      if (i % 0x4000 == 0) {
        s.update(batch, used);
        used = 0;
        takeIvByte(s, iv, i);
      } else if (used + roundBytes > sizeof batch) {
        s.update(batch, used);
        used = 0;
      }
    }
    s.update(batch, used);
    memWipe(batch, sizeof batch);
  }

  uint32_t h[5];
  s.finish(h);
  for (int k = 0; k < 4; k++)
    for (int j = 0; j < 4; j++) key[4 * k + j] = (uint8_t)(h[k] >> (8 * j));
  memWipe(h, sizeof h);
  memWipe(&s, sizeof s);
  memWipe(data, sizeof data);
}

void obtainKey(const char* password, const uint8_t* salt, bool hashVariant, uint8_t key[16], uint8_t iv[16]) {
  for (KeyCacheEntry& e : keyCache) {
    if (!e.password[0] || !samePassword(e.password, password)) continue;
    if (e.hasSalt != (salt != nullptr)) continue;
    if (salt && memcmp(e.salt, salt, 8) != 0) continue;
    if (e.hashVariant != hashVariant) continue;
    memcpy(key, e.key, 16);
    memcpy(iv, e.iv, 16);
    return;
  }
  deriveKey(password, salt, hashVariant, key, iv);
  size_t n = strlen(password);
  if (n >= (size_t)passwordBufferSize) return;  // longer than any caller's buffer: not kept
  KeyCacheEntry& e = keyCache[nextSlot];
  memWipe(&e, sizeof e);
  memcpy(e.password, password, n + 1);
  e.hasSalt = salt != nullptr;
  if (salt) memcpy(e.salt, salt, 8);
  e.hashVariant = hashVariant;
  memcpy(e.key, key, 16);
  memcpy(e.iv, iv, 16);
  nextSlot = (nextSlot + 1) % keyCacheEntries;
}

void wipeKeyCache() {
  memWipe(keyCache, sizeof keyCache);
  nextSlot = 0;
}

uint32_t keyDerivationCount() { return derivations; }

ArchiveCipher::ArchiveCipher() {
  aesBuildTables();
  memset(chain, 0, sizeof chain);
  memset(roundKeys, 0, sizeof roundKeys);
  memset(key, 0, sizeof key);
  memset(iv, 0, sizeof iv);
}

ArchiveCipher::~ArchiveCipher() { wipe(); }

void ArchiveCipher::wipe() {
  memWipe(chain, sizeof chain);
  memWipe(roundKeys, sizeof roundKeys);
  memWipe(key, sizeof key);
  memWipe(iv, sizeof iv);
}

void ArchiveCipher::setKey(const char* password, const uint8_t* salt, bool hashVariant, bool skip) {
  if (!password || !password[0] || skip) return;
  obtainKey(password, salt, hashVariant, key, iv);
  memcpy(chain, iv, 16);
  aesExpandKey(key, roundKeys);
  aesPrepareDecryption(roundKeys);
}

int ArchiveCipher::decrypt(uint8_t* buffer, int length) {
  if (!buffer || length <= 0) return 0;
  size_t blocks = (size_t)length / 16;
  aesDecryptCbc(roundKeys, chain, buffer, blocks);
  return (int)(blocks * 16);
}
