// Helpers of the writer's tests that do not use the code under test: a
// bitwise CRC-32, little-endian readers, hex dumps, and a small walker that
// splits an archive into its blocks the way the format lays them out.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"

inline uint32_t refCrc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Low 16 bits of the CRC-32 of bytes [2, end) of a header.
inline uint16_t refChecksum(const Bytes& h, size_t end) {
  return uint16_t(refCrc32(h.data() + 2, end - 2));
}

inline uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}

inline std::string hexOf(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    snprintf(t, sizeof t, "%02X ", c);
    s += t;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// Writes headCrc (low 16 bits over [2, crcEnd), or the whole header when
// crcEnd is 0) into a hand-laid header: the tests lay the fields out and
// let this fill the one value that is tedious to compute by hand.
inline Bytes withChecksum(Bytes h, size_t crcEnd = 0) {
  uint16_t c = refChecksum(h, crcEnd ? crcEnd : h.size());
  h[0] = uint8_t(c);
  h[1] = uint8_t(c >> 8);
  return h;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One block as found by walking the archive.
struct WalkedBlock {
  size_t offset = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t headSize = 0;
  Bytes header;  // headSize bytes
  Bytes data;    // the data area
  uint64_t packSize64 = 0;
};

// Walks an archive that starts at `start` (the signature); every header's
// checksum is checked over the bytes the format covers. Fails the test on
// any inconsistency.
inline std::vector<WalkedBlock> walkArchive(const Bytes& a, size_t start = 0) {
  std::vector<WalkedBlock> blocks;
  static const uint8_t sig[7] = {'Z', 'y', 'r', '!', 0x1A, 0x07, 0x00};
  EXPECT_GE(a.size(), start + 7);
  if (a.size() < start + 7) return blocks;
  EXPECT_EQ(0, memcmp(a.data() + start, sig, 7)) << "signature";
  size_t pos = start + 7;
  while (pos + 7 <= a.size()) {
    WalkedBlock b;
    b.offset = pos;
    b.type = a[pos + 2];
    b.flags = le16(a, pos + 3);
    b.headSize = le16(a, pos + 5);
    EXPECT_GE(b.headSize, 7) << "block at " << pos;
    if (b.headSize < 7 || pos + b.headSize > a.size()) {
      ADD_FAILURE() << "header beyond the end at " << pos;
      break;
    }
    b.header.assign(a.begin() + pos, a.begin() + pos + b.headSize);
    size_t crcEnd = b.headSize;
    uint64_t dataSize = 0;
    if (b.type == 0x74 || b.type == 0x7A) {
      b.packSize64 = le32(b.header, 7);
      size_t fixed = 32;
      if (b.flags & 0x0100) {
        b.packSize64 |= uint64_t(le32(b.header, 32)) << 32;
        fixed = 40;
      }
      dataSize = b.packSize64;
      if (b.flags & 0x0008) ADD_FAILURE() << "walker: flag 0x0008 needs the caller";
      (void)fixed;
    } else if (b.type == 0x73) {
      if (b.flags & 0x0002) crcEnd = 13;
    } else if (b.type != 0x7B && (b.flags & 0x8000)) {
      dataSize = le32(b.header, 7);
    }
    EXPECT_EQ(le16(b.header, 0), refChecksum(b.header, crcEnd)) << "checksum of block at " << pos;
    if (pos + b.headSize + dataSize > a.size()) {
      ADD_FAILURE() << "data beyond the end at " << pos;
      break;
    }
    b.data.assign(a.begin() + pos + b.headSize, a.begin() + pos + b.headSize + size_t(dataSize));
    pos += b.headSize + size_t(dataSize);
    blocks.push_back(b);
    if (b.type == 0x7B) break;
  }
  return blocks;
}

// Name field of an entry block (after the fixed part).
inline Bytes nameFieldOf(const WalkedBlock& b) {
  size_t fixed = (b.flags & 0x0100) ? 40 : 32;
  uint16_t n = le16(b.header, 26);
  return Bytes(b.header.begin() + fixed, b.header.begin() + fixed + n);
}
