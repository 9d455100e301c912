// The writer's side of archive encryption: AES-128 CBC encryption under the
// key and initialisation vector that the reader derives (same derivation,
// same key cache), salts from the operating system's random source, and the
// layout helpers for encrypted entry data and encrypted block headers.
//
// Versions: the hash variant is chosen by the version written next to the
// data. Entries: unpVer 36 -> hashVariant true, unpVer 29 -> false.
// Headers: encryptVersion 36 -> true, 29 -> false (archive flags 0x0080 and
// 0x0200, archive headSize 14).
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/aes.h"

// ---- AES-128 encryption ---------------------------------------------------------

// One block with encryption round keys (aesExpandKey); `in` may equal `out`.
// Uses the processor's AES instructions exactly when the decryption does
// (aesHardwareInUse).
void aesEncryptBlock(const uint8_t roundKeys[aesRoundKeyBytes], const uint8_t in[16], uint8_t out[16]);

// CBC encryption of `blocks` blocks in place: X = E(P XOR chain); chain = X.
void aesEncryptCbc(const uint8_t roundKeys[aesRoundKeyBytes], uint8_t chain[16], uint8_t* data, size_t blocks);

// ---- Keyed encryption -------------------------------------------------------------

// The mirror of ArchiveCipher: keyed from a password and salt, one CBC chain.
class ArchiveEncryptor {
 public:
  ArchiveEncryptor();
  ~ArchiveEncryptor();  // wipes the key material
  ArchiveEncryptor(const ArchiveEncryptor&) = delete;
  ArchiveEncryptor& operator=(const ArchiveEncryptor&) = delete;

  // Same arguments as ArchiveCipher::setKey (password narrow in the ANSI
  // code page, salt 8 bytes or null); the chain starts at the derived iv.
  // Returns false, and keys nothing, for a null or empty password.
  bool setKey(const char* password, const uint8_t* salt, bool hashVariant);

  // Encrypts length / 16 whole blocks of `buffer` in place, continuing the
  // chain. Returns the bytes processed (a multiple of 16).
  size_t encrypt(uint8_t* buffer, size_t length);

  // Starts the chain again at the derived iv (each encrypted header is a
  // chain of its own).
  void restartChain();

  void wipe();

  uint8_t chain[16];
  uint8_t iv[16];
  uint8_t roundKeys[aesRoundKeyBytes];  // encryption order
};

// ---- Entry data -------------------------------------------------------------------

// Packed size stored for `plainSize` packed bytes once encrypted: rounded up
// to a multiple of 16 (the fill bytes are zeros).
inline uint64_t encryptedDataSize(uint64_t plainSize) { return (plainSize + 15) & ~(uint64_t)15; }

// Encrypts one entry's (or service block's) packed data as it is produced.
// Usage: begin (gives the salt for the header, flags 0x0004 and 0x0400),
// then write any number of times, then finish once. The bytes produced in
// total are encryptedDataSize(bytes fed).
class DataEncryptor {
 public:
  // Keys with `salt` when given, else with a fresh random salt written to
  // `saltOut` (which may equal `salt`, or be null when `salt` is given).
  // False for an empty password or a failed random source.
  bool begin(const char* password, bool hashVariant, const uint8_t* salt, uint8_t saltOut[8]);
  // Encrypts `size` bytes of `in` into `out` (room for size + 15 bytes; may
  // be `in` only when the call before left nothing pending, i.e. after begin
  // or when every earlier size was a multiple of 16). Returns the bytes written
  // to `out`, a multiple of 16; up to 15 bytes are held back for the next call.
  size_t write(const uint8_t* in, size_t size, uint8_t* out);
  // Zero-fills and encrypts what is held back; writes 0 or 16 bytes to `out`
  // and returns that count. Wipes the key material afterwards.
  size_t finish(uint8_t out[16]);

 private:
  ArchiveEncryptor cipher;
  uint8_t pending[16];
  size_t pendingSize = 0;
};

// ---- Encrypted headers --------------------------------------------------------------

// Room that an encrypted header of `headerSize` bytes takes in the archive:
// the 8-byte salt and the header filled with zeros to a multiple of 16, at
// least 16.
inline size_t encryptedHeaderSize(size_t headerSize) {
  size_t m = (headerSize + 15) & ~(size_t)15;
  return 8 + (m < 16 ? 16 : m);
}

// Seals the block headers after the archive header. One salt is drawn per
// sealer (per archive) and written before every header, so the reader
// derives the header key once and finds it in its cache for every further
// block; each header is a CBC chain of its own from the iv.
class HeaderSealer {
 public:
  // False for an empty password or a failed random source.
  bool begin(const char* password, bool hashVariant);
  // Writes salt + encrypted header (with its checksum already filled in) to
  // `out`, which has room for encryptedHeaderSize(headerSize) bytes.
  // Returns the bytes written (encryptedHeaderSize(headerSize)).
  size_t seal(const uint8_t* header, size_t headerSize, uint8_t* out);
  void wipe() { cipher.wipe(); }

 private:
  ArchiveEncryptor cipher;
  uint8_t salt[8];
};
