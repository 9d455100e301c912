// Little-endian serialisation into a growing byte vector: every header the
// writer emits is laid out field by field through these calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytes.h"

inline void put8(Bytes& out, uint8_t v) { out.push_back(v); }
inline void put16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
inline void putBytes(Bytes& out, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}
inline void putBytes(Bytes& out, const Bytes& data) { out.insert(out.end(), data.begin(), data.end()); }

// Overwrites 2 / 4 bytes at `pos` (patching fields after the fact).
inline void set16(Bytes& out, size_t pos, uint16_t v) {
  out[pos] = uint8_t(v);
  out[pos + 1] = uint8_t(v >> 8);
}
inline void set32(Bytes& out, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; i++) out[pos + i] = uint8_t(v >> (8 * i));
}
