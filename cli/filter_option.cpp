#include "cli/filter_option.h"

#include <cstdint>
#include <cstring>

namespace {
bool parseCount(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
  if (*text < '0' || *text > '9') return false;
  uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    v = v * 10 + uint32_t(*text - '0');
    if (v > high) return false;
  }
  if (*text != 0 || v < low) return false;
  out = uint32_t(v);
  return true;
}
}  // namespace

bool parseLzFilter(const char* text, LzFilterChoice& out) {
  LzFilterChoice c;
  c.mode = LzFilterChoice::fixed;
  FilterParams& p = c.params;
  if (!std::strcmp(text, "auto")) {
    c.mode = LzFilterChoice::automatic;
  } else if (!std::strcmp(text, "none")) {
    c.mode = LzFilterChoice::off;
  } else if (!std::strcmp(text, "ia64")) {
    p.kind = StandardFilter::Ia64Branch;
  } else if (!std::strcmp(text, "byteescape")) {
    p.kind = StandardFilter::ByteEscape;
  } else if (!std::strcmp(text, "x86")) {
    p.kind = StandardFilter::X86Call;
  } else if (!std::strcmp(text, "x86e9")) {
    p.kind = StandardFilter::X86CallJump;
  } else if (!std::strncmp(text, "delta:", 6)) {
    p.kind = StandardFilter::Delta;
    if (!parseCount(text + 6, 1, 32, p.channels)) return false;
  } else if (!std::strncmp(text, "audio:", 6)) {
    p.kind = StandardFilter::Audio;
    if (!parseCount(text + 6, 1, 32, p.channels)) return false;
  } else if (!std::strncmp(text, "rgb:", 4)) {
    p.kind = StandardFilter::RgbImage;
    uint32_t width = 0;
    if (!parseCount(text + 4, 2, 0x8000, width)) return false;
    p.stride = 3 * width;
  } else {
    return false;
  }
  out = c;
  return true;
}
