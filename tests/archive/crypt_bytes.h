// Encrypted archives laid out byte by byte: entry data encrypted with the
// writer's DataEncryptor, block headers sealed with a fixed salt (so that a
// wrong password fails the same way on every run), LZ-coded data from the
// writer's encoder.
#pragma once

#include <string>

#include "archive/block_bytes.h"
#include "pack/encrypt.h"
#include "pack/lz_encoder.h"

inline Bytes saltBytes(uint8_t first) {
  Bytes s;
  for (int i = 0; i < 8; i++) s.push_back(uint8_t(first + i));
  return s;
}

// `plain` encrypted under password and salt, zero-filled to 16 bytes.
inline Bytes encryptData(const std::string& password, bool hashVariant, const Bytes& salt,
                         const Bytes& plain) {
  DataEncryptor e;
  uint8_t saltOut[8];
  EXPECT_TRUE(e.begin(password.c_str(), hashVariant, salt.data(), saltOut));
  Bytes out(plain.size() + 32);
  size_t n = e.write(plain.data(), plain.size(), out.data());
  n += e.finish(out.data() + n);
  out.resize(n);
  return out;
}

inline Bytes lzCompress(const Bytes& plain) {
  LzEncoder lz(3);
  EXPECT_TRUE(lz.valid());
  std::vector<uint8_t> out;
  lz.beginEntry(false);
  lz.write(plain.data(), plain.size(), out);
  lz.finishEntry(out);
  return Bytes(out.begin(), out.end());
}

// A file entry whose data is `plain`, stored or LZ-coded, then encrypted
// (flags 0x0004 and 0x0400). `unpVer` 29 or 36 selects the hash variant.
struct EncryptedEntry {
  EntryBytes header;
  Bytes data;
};

inline EncryptedEntry encryptedFile(const std::string& name, const Bytes& plain,
                                    const std::string& password, int unpVer, const Bytes& salt,
                                    bool compress = false) {
  EncryptedEntry e;
  e.header = storedFile(name, plain);
  Bytes packed = plain;
  if (compress) {
    packed = lzCompress(plain);
    e.header.method = 0x33;
  }
  e.data = encryptData(password, unpVer >= 36, salt, packed);
  e.header.unpVer = uint8_t(unpVer);
  e.header.flags |= entEncrypted | entSalt;
  e.header.salt = salt;
  e.header.packSize = uint32_t(e.data.size());
  return e;
}

// An archive whose block headers after the archive header are encrypted
// (archive flags 0x0080 and 0x0200 with `encryptVersion`).
struct SealedArchive {
  ArchiveBytes a;
  std::string password;
  int encryptVersion;
  Bytes salt;

  SealedArchive(const std::string& pw, int version, const Bytes& headerSalt)
      : password(pw), encryptVersion(version), salt(headerSalt) {}

  SealedArchive& start(uint16_t extraFlags = 0) {
    a.signature();
    Bytes body;
    putU16(body, 0);
    putU32(body, 0);
    body.push_back(uint8_t(encryptVersion));
    a.raw(blockHeader(blockArchive, uint16_t(arcEncryptedHeaders | arcEncryptVersion | extraFlags),
                      body));
    return *this;
  }
  // Salt + the header encrypted from the iv, zero-filled to whole blocks.
  Bytes seal(const Bytes& header) const {
    Bytes h = header;
    size_t m = (h.size() + 15) & ~size_t(15);
    h.resize(m < 16 ? 16 : m, 0);
    ArchiveEncryptor e;
    EXPECT_TRUE(e.setKey(password.c_str(), salt.data(), encryptVersion >= 36));
    e.encrypt(h.data(), h.size());
    Bytes out = salt;
    append(out, h);
    return out;
  }
  SealedArchive& header(const Bytes& h) {
    a.raw(seal(h));
    return *this;
  }
  SealedArchive& entry(const EntryBytes& e, const Bytes& data = {}) {
    header(e.header());
    a.raw(data);
    return *this;
  }
  SealedArchive& entry(const EncryptedEntry& e) { return entry(e.header, e.data); }
  SealedArchive& file(const std::string& name, const Bytes& data) {
    return entry(storedFile(name, data), data);
  }
  SealedArchive& end() { return header(blockHeader(blockEnd, 0x4000, {})); }
};
