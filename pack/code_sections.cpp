/*
 * Locates the machine code in a PE or ELF file (x86 or x86-64) from `size` bytes of its start held
 * in memory. findCodeSections tries the PE reader, then the ELF reader; both check that the header
 * tables lie in the held bytes before walking them. The code itself may lie beyond those bytes, so
 * its ranges are clipped to `fileSize` instead. The result is sorted and merged into ascending
 * ranges that neither overlap nor touch.
 */
#include "pack/code_sections.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | uint32_t(le16(p + 2)) << 16; }
uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }

// True when [offset, offset + length) lies inside the `size` bytes held.
bool inside(uint64_t offset, uint64_t length, size_t size) {
  // Subtracts instead of adding, since offset + length could wrap for 64-bit values read from the
  // file; the first test keeps size - offset from going below zero.
  return offset <= size && length <= size - offset;
}

void add(std::vector<CodeRange>& ranges, uint64_t offset, uint64_t size, uint64_t fileSize) {
  if (offset >= fileSize) return;
  // With fileSize 1000, a range at 900 of size 300 is cut to 100. The sums in normalise cannot
  // overflow after this.
  size = std::min(size, fileSize - offset);
  if (size != 0) ranges.push_back(CodeRange{offset, size});
}

// Sorts and joins overlapping or touching ranges.
void normalise(std::vector<CodeRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const CodeRange& a, const CodeRange& b) { return a.offset < b.offset; });
  std::vector<CodeRange> out;
  for (const CodeRange& r : ranges) {
    if (!out.empty() && r.offset <= out.back().offset + out.back().size) {
      // The max matters when a range lies inside the previous one: {0, 100} and {20, 10} stay {0,
      // 100}, while {0, 100} and {100, 50} become {0, 150}.
      uint64_t end = std::max(out.back().offset + out.back().size, r.offset + r.size);
      out.back().size = end - out.back().offset;
    } else {
      out.push_back(r);
    }
  }
  ranges.swap(out);
}

bool readPe(const uint8_t* d, size_t size, uint64_t fileSize, CodeSections& out) {
  if (size < 0x40 || d[0] != 'M' || d[1] != 'Z') return false;
  uint64_t pe = le32(d + 0x3C);
  if (!inside(pe, 24, size) || std::memcmp(d + pe, "PE\0\0", 4) != 0) return false;
  uint16_t machine = le16(d + pe + 4);
  if (machine != 0x14C && machine != 0x8664) return false;  // i386, x86-64
  uint32_t count = le16(d + pe + 6);
  uint64_t table = pe + 24 + le16(d + pe + 20);  // after the optional header
  if (!inside(table, uint64_t(count) * 40, size)) return false;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* s = d + table + 40 * i;
    uint32_t rawSize = le32(s + 16), rawOffset = le32(s + 20), flags = le32(s + 36);
    const uint32_t code = 0x20, execute = 0x20000000;
    if (flags & (code | execute)) add(out.ranges, rawOffset, rawSize, fileSize);
  }
  out.elf = false;
  return true;
}

bool readElf(const uint8_t* d, size_t size, uint64_t fileSize, CodeSections& out) {
  if (size < 52 || std::memcmp(d, "\x7F" "ELF", 4) != 0 || d[5] != 1) return false;  // little-endian
  bool wide = d[4] == 2;
  if (!wide && d[4] != 1) return false;
  uint16_t machine = le16(d + 18);
  if (machine != 3 && machine != 62) return false;  // i386, x86-64
  if (wide && size < 64) return false;
  uint64_t shoff = wide ? le64(d + 40) : le32(d + 32);
  uint32_t shentsize = le16(d + (wide ? 58 : 46)), shnum = le16(d + (wide ? 60 : 48));
  uint64_t phoff = wide ? le64(d + 32) : le32(d + 28);
  uint32_t phentsize = le16(d + (wide ? 54 : 42)), phnum = le16(d + (wide ? 56 : 44));
  const uint32_t shMin = wide ? 64 : 40, phMin = wide ? 56 : 32;
  out.elf = true;
  // Section headers (at the end of the file) when held: they name the code
  // exactly; else the executable loadable segments, which may also hold the
  // headers and read-only data.
  if (shnum != 0 && shentsize >= shMin && inside(shoff, uint64_t(shnum) * shentsize, size)) {
    for (uint32_t i = 0; i < shnum; i++) {
      const uint8_t* s = d + shoff + uint64_t(i) * shentsize;
      uint32_t type = le32(s + 4);
      uint64_t flags = wide ? le64(s + 8) : le32(s + 8);
      uint64_t offset = wide ? le64(s + 24) : le32(s + 16);
      uint64_t length = wide ? le64(s + 32) : le32(s + 20);
      const uint32_t noBits = 8;
      const uint64_t execInstr = 4;
      // A section without file data still has a length, which would mark unrelated file bytes as
      // code.
      if (type != noBits && (flags & execInstr)) add(out.ranges, offset, length, fileSize);
    }
    // No fallback to segments here, even if no section was executable.
    return true;
  }
  if (phnum == 0 || phentsize < phMin || !inside(phoff, uint64_t(phnum) * phentsize, size))
    return false;
  for (uint32_t i = 0; i < phnum; i++) {
    const uint8_t* p = d + phoff + uint64_t(i) * phentsize;
    // The flags follow the type in 64-bit program headers but come near the end in 32-bit ones.
    uint32_t type = le32(p), flags = le32(p + (wide ? 4 : 24));
    uint64_t offset = wide ? le64(p + 8) : le32(p + 4);
    uint64_t length = wide ? le64(p + 32) : le32(p + 16);
    const uint32_t load = 1, execute = 1;
    if (type == load && (flags & execute)) add(out.ranges, offset, length, fileSize);
  }
  return true;
}

}  // namespace

bool findCodeSections(const uint8_t* head, size_t size, uint64_t fileSize, CodeSections& out) {
  out = CodeSections();
  if (!readPe(head, size, fileSize, out) && !readElf(head, size, fileSize, out)) {
    // readElf may have set `elf` before it failed.
    out = CodeSections();
    return false;
  }
  normalise(out.ranges);
  // Also false for a recognised file without code ranges; `elf` then still tells the format.
  return !out.ranges.empty();
}
