/*
 * Builds small PE and ELF64 headers in memory and checks which file ranges findCodeSections
 * reports as x86 code. Both builders write their fields through put() at fixed offsets and add no
 * section contents, because the function gets only the head of a file plus a separate file size.
 * One test compares results for well-formed heads; the other cuts the head short or misplaces a
 * table and expects a refusal.
 */
#include "pack/code_sections.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/bytes.h"

namespace {

// Writes v little-endian and grows the buffer with zeros when needed, so fields never set read as
// zero. put(b, 0x3C, 0x80, 4) stores 80 00 00 00 and leaves b at least 0x40 bytes long.
void put(Bytes& b, size_t at, uint64_t v, int bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes, 0);
  for (int k = 0; k < bytes; k++) b[at + k] = uint8_t(v >> (8 * k));
}

struct Section {
  uint32_t offset, size, flags;
};

// A PE file header with the given sections (no optional header content).
Bytes pe(uint16_t machine, const std::vector<Section>& sections) {
  Bytes b = {'M', 'Z'};
  put(b, 0x3C, 0x80, 4);
  put(b, 0x80, 0x4550, 4);  // "PE\0\0"
  put(b, 0x84, machine, 2);
  put(b, 0x86, sections.size(), 2);
  put(b, 0x94, 0xF0, 2);  // optional header size
  // Signature and file header take 24 bytes, then comes the optional header: 0x80 + 24 + 0xF0 =
  // 0x188.
  size_t table = 0x80 + 24 + 0xF0;
  for (size_t i = 0; i < sections.size(); i++) {
    put(b, table + 40 * i + 16, sections[i].size, 4);
    put(b, table + 40 * i + 20, sections[i].offset, 4);
    put(b, table + 40 * i + 36, sections[i].flags, 4);
  }
  return b;
}

// An ELF64 header with program headers (type, flags, offset, size) and,
// after them, section headers (type, flags, offset, size) when given.
Bytes elf64(uint16_t machine, const std::vector<Section>& segments,
            const std::vector<Section>& sections) {
  Bytes b = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  put(b, 18, machine, 2);
  put(b, 32, 64, 8);
  put(b, 54, 56, 2);
  put(b, 56, segments.size(), 2);
  for (size_t i = 0; i < segments.size(); i++) {
    size_t p = 64 + 56 * i;
    put(b, p, 1, 4);
    put(b, p + 4, segments[i].flags, 4);
    put(b, p + 8, segments[i].offset, 8);
    put(b, p + 32, segments[i].size, 8);
  }
  size_t sh = 64 + 56 * segments.size();
  // Offset 0 says that there is no section table, which leaves the segments as the only source.
  put(b, 40, sections.empty() ? 0 : sh, 8);
  put(b, 58, 64, 2);
  put(b, 60, sections.size(), 2);
  for (size_t i = 0; i < sections.size(); i++) {
    size_t p = sh + 64 * i;
    put(b, p + 4, 1, 4);  // program bits
    put(b, p + 8, sections[i].flags, 8);
    put(b, p + 24, sections[i].offset, 8);
    put(b, p + 32, sections[i].size, 8);
  }
  // Completes the last 64-byte section header, of which only the first 40 bytes were written, plus
  // 8 spare bytes.
  b.resize(sh + 64 * sections.size() + 8, 0);
  return b;
}

}  // namespace

TEST(CodeSections, ReadsTheCodeRangesOfX86Executables) {
  const uint32_t peCode = 0x60000020, peData = 0xC0000040, shfExec = 6, shfData = 3;
  struct Case {
    const char* what;
    Bytes head;
    uint64_t fileSize;
    bool found, elf;
    std::vector<CodeRange> ranges;
  };
  // Joined: 0x1000 + 0x200 = 0x1200. Clipped: 0x1000 - 0x400 = 0xC00.
  const Case cases[] = {
      {"PE x86-64: code sections only, touching ones joined",
       pe(0x8664, {{0x400, 0x1000, peCode}, {0x1400, 0x200, peCode}, {0x1600, 0x800, peData}}),
       0x10000, true, false, {{0x400, 0x1200}}},
      {"PE i386, section clipped at the end of the file",
       pe(0x14C, {{0x2000, 0x800, peData}, {0x400, 0x1000, 0x20000000}}), 0x1000, true, false,
       {{0x400, 0xC00}}},
      {"PE for ARM64", pe(0xAA64, {{0x400, 0x1000, peCode}}), 0x10000, false, false, {}},
      {"PE without code", pe(0x8664, {{0x400, 0x1000, peData}}), 0x10000, false, false, {}},
      {"ELF section headers win over segments",
       elf64(62, {{0, 0x5000, 5}}, {{0x1000, 0x800, shfExec}, {0x2000, 0x100, shfData},
                                   {0x3000, 0x40, shfExec}}),
       ~uint64_t(0), true, true, {{0x1000, 0x800}, {0x3000, 0x40}}},
      {"ELF segments when there are no section headers",
       elf64(3, {{0, 0x800, 4}, {0x1000, 0x3000, 5}}, {}), ~uint64_t(0), true, true,
       {{0x1000, 0x3000}}},
      {"ELF for AArch64", elf64(183, {{0x1000, 0x3000, 5}}, {}), ~uint64_t(0), false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CodeSections out;
    ASSERT_EQ(findCodeSections(c.head.data(), c.head.size(), c.fileSize, out), c.found);
    // After a refusal the contents of out are not checked, so elf in those rows has no effect.
    if (!c.found) continue;
    EXPECT_EQ(out.elf, c.elf);
    ASSERT_EQ(out.ranges.size(), c.ranges.size());
    for (size_t i = 0; i < c.ranges.size(); i++) {
      EXPECT_EQ(out.ranges[i].offset, c.ranges[i].offset);
      EXPECT_EQ(out.ranges[i].size, c.ranges[i].size);
    }
  }
}

TEST(CodeSections, TablesOutsideTheHeadAreNotRead) {
  Bytes b = pe(0x8664, {{0x400, 0x1000, 0x20}, {0x1400, 0x1000, 0x20}});
  // The cuts give an empty head, one ending inside the offset field at 0x3C, one inside the file
  // header, and one a byte short of the section table's end.
  for (size_t cut : {size_t(0), size_t(0x3F), size_t(0x90), b.size() - 1}) {
    SCOPED_TRACE(cut);
    CodeSections out;
    EXPECT_FALSE(findCodeSections(b.data(), cut, ~uint64_t(0), out));
  }
  Bytes e = elf64(62, {{0x1000, 0x1000, 5}}, {});
  // The offset is 2^64 - 9; adding one 56-byte entry wraps to 47, which a plain end-of-table
  // comparison would accept.
  put(e, 32, ~uint64_t(0) - 8, 8);  // program headers at a wrapping offset
  CodeSections out;
  EXPECT_FALSE(findCodeSections(e.data(), e.size(), ~uint64_t(0), out));
}
