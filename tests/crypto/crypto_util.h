// Helpers shared by the crypto tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Expects an even number of hex digits: a last odd digit is dropped, and std::stoi throws on a
// pair that does not start with a number.
inline std::vector<uint8_t> fromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string toHex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

inline std::string toHex(const std::vector<uint8_t>& v) { return toHex(v.data(), v.size()); }

// Deterministic filler bytes (not random: failures must reproduce).
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) {
    // Unsigned arithmetic wraps modulo 2^32. The byte comes from bits 16..23 because the low bits
    // of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    v[i] = (uint8_t)(seed >> 16);
  }
  return v;
}
