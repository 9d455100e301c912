// Password-based decryption of entries, headers and comments: AES-128 in CBC
// mode under a key and initialisation vector derived from the password and
// an optional 8-byte salt by 262144 rounds of SHA-1.
//
// The derivation is slow on purpose, so the last four results are kept in a
// process-wide cache (password, salt, hash variant -> key, iv), filled in
// round-robin order. Everything runs on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/aes.h"

class ArchiveCipher {
 public:
  // Builds the AES tables when they are not built yet.
  ArchiveCipher();
  // Wipes the key material.
  ~ArchiveCipher();
  ArchiveCipher(const ArchiveCipher&) = delete;
  ArchiveCipher& operator=(const ArchiveCipher&) = delete;

  // Keys the cipher for decryption. Does nothing when `password` is null or
  // empty or `skip` is true (the packed stream passes skip = unpack version
  // below 29). `password` is narrow, in the ANSI code page, NUL-terminated;
  // `salt` is 8 bytes or null (no salt). `hashVariant` true selects the
  // non-modifying SHA-1 (unpack / encryption version 36 and later).
  // Afterwards `chain` = `iv` and `roundKeys` is the decryption schedule.
  void setKey(const char* password, const uint8_t* salt, bool hashVariant, bool skip);

  // Decrypts length / 16 whole blocks of `buffer` in place, CBC, continuing
  // the chain of earlier calls. Returns the bytes processed (a multiple of
  // 16); 0 for a null buffer or length <= 0.
  int decrypt(uint8_t* buffer, int length);

  // Overwrites the key, iv, chain and round keys with zeros.
  void wipe();

  uint8_t chain[16];
  uint8_t roundKeys[aesRoundKeyBytes];
  uint8_t key[16];
  uint8_t iv[16];
};

enum : int {
  keyCacheEntries = 4,
  keyDerivationRounds = 0x40000,
  keyPasswordChars = 127,  // UTF-16 units of the password that count
};

// Key and iv for `password` (non-empty), `salt` (8 bytes or null) and
// `hashVariant`: from the cache, or derived and stored in the next cache slot.
// The writer keys its encryption through this too.
void obtainKey(const char* password, const uint8_t* salt, bool hashVariant, uint8_t key[16], uint8_t iv[16]);

// The derivation itself, without the cache.
void deriveKey(const char* password, const uint8_t* salt, bool hashVariant, uint8_t key[16], uint8_t iv[16]);

// Overwrites every cache entry (passwords, keys) with zeros and starts the
// round-robin again at slot 0. Front-ends call it when the run ends; tests
// call it to start from an empty cache.
void wipeKeyCache();

// Number of derivations (cache misses) so far in this process; for tests.
uint32_t keyDerivationCount();
