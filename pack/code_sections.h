// Where the machine code of an x86 executable lies: the file ranges of its
// code sections, read from the PE section table or the ELF section or
// program headers. The x86 call filter pays on code and costs on everything
// else (data, resources, relocations, debug information), so the encoder
// filters only these ranges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CodeRange {
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;
};

struct CodeSections {
  bool elf = false;               // ELF (calls and jumps pay there), else PE
  std::vector<CodeRange> ranges;  // sorted, disjoint, non-empty, inside the file
};

// Reads the headers from `head`, the first `size` bytes of a file of
// `fileSize` bytes (fileSize may be unknown: pass ~0). False when the bytes
// are not a little-endian x86 or x86-64 PE or ELF file whose header tables
// lie inside `head`, or when it names no code.
bool findCodeSections(const uint8_t* head, size_t size, uint64_t fileSize, CodeSections& out);
