// AES-128 (FIPS 197): the key schedule and CBC decryption.
//
// Round keys are kept as 11 x 16 bytes. aesExpandKey gives them in the
// encryption form; aesPrepareDecryption converts them for the equivalent
// inverse cipher (InvMixColumns applied to round keys 1 to 9), which both the
// table code and the processor's AES instructions use.
//
// Decryption runs on the processor's AES instructions when it has them
// (x86-64, checked once at start-up) and on lookup tables otherwise; both
// give identical results. The tables are computed from GF(2^8) arithmetic
// on the first call of aesBuildTables().
#pragma once

#include <cstddef>
#include <cstdint>

enum : int { aesRoundKeyBytes = 11 * 16 };

// Builds the S-box, its inverse and the inverse round tables once; later
// calls return at once. Every function below calls it when needed.
void aesBuildTables();

// The forward S-box (256 bytes), built on first use.
const uint8_t* aesSbox();

// The 11 round keys of `key` in encryption order.
void aesExpandKey(const uint8_t key[16], uint8_t roundKeys[aesRoundKeyBytes]);

// Encryption round keys -> round keys of the equivalent inverse cipher.
void aesPrepareDecryption(uint8_t roundKeys[aesRoundKeyBytes]);

// Decrypts one block with decryption round keys; `in` and `out` may be the
// same.
void aesDecryptBlock(const uint8_t roundKeys[aesRoundKeyBytes], const uint8_t in[16], uint8_t out[16]);

// CBC decryption of `blocks` 16-byte blocks of `data` in place:
// P = D(X) XOR chain; chain = X. `chain` carries over to the next call.
void aesDecryptCbc(const uint8_t roundKeys[aesRoundKeyBytes], uint8_t chain[16], uint8_t* data, size_t blocks);

// The processor has usable AES instructions.
bool aesHardwareAvailable();
// Selects the AES instructions (true, the default when available) or the
// tables (false). Returns whether the instructions are in use afterwards.
// For tests and benchmarks.
bool aesUseHardware(bool enable);
// Whether the AES instructions are in use.
bool aesHardwareInUse();
