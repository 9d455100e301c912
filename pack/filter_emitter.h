// The writer's side of filters: the forward transforms whose inverses are
// the decoder's standard filters, the bytecode that decoders recognise as
// those filters, and the bytes of a filter record for the LZ (symbol 257) or
// PPMd (escape 3) stream.
//
// A filtered block of n bytes is transformed here; the decoder restores it
// when it runs the filter with r4 = n and r6 = the entry's written size at
// the block's start (`fileOffset` below, low 32 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "unpack/standard_filters.h"

// Largest block each filter transforms: the in-place ones (x86, ia64) keep
// below 0x3C000 bytes, the ones writing after the block below 0x1E000.
uint32_t maxFilterBlock(StandardFilter kind);

// Parameters of a standard filter run (the record's initial registers).
struct FilterParams {
  StandardFilter kind = StandardFilter::none;
  uint32_t channels = 0;  // Delta, Audio: interleaved channels (r0), 1..n
  uint32_t stride = 0;    // RgbImage: bytes per row (r0), a multiple of 3, at least 6
  uint32_t green = 0;     // RgbImage: offset of the first pixel's red byte (r1),
                          // whose green byte follows it; usually 0
};

// Initial registers that the record must carry for `params`; returns the
// 7-bit register mask (0 when the filter needs none).
uint32_t filterRegisters(const FilterParams& params, uint32_t registers[7]);

// The forward transform of `data[0..size)` for a block that starts at entry
// offset `fileOffset`. `out` receives the bytes the filter record's block
// must hold (for ByteEscape it is longer than the input). Returns false when
// the block cannot be represented (too large, bad parameters, or for x86 a
// call operand that the decoder could not restore): write the block
// unfiltered then.
bool encodeStandardFilter(const FilterParams& params, const uint8_t* data, uint32_t size,
                          uint32_t fileOffset, std::vector<uint8_t>& out);

// The individual transforms (the in-place ones work on `data` directly).
bool encodeX86(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumps);
void encodeIa64(uint8_t* data, uint32_t size, uint32_t fileOffset);
bool encodeDelta(const uint8_t* data, uint32_t size, uint32_t channels, std::vector<uint8_t>& out);
bool encodeRgb(const uint8_t* data, uint32_t size, uint32_t stride, uint32_t green,
               std::vector<uint8_t>& out);
bool encodeAudio(const uint8_t* data, uint32_t size, uint32_t channels, std::vector<uint8_t>& out);
bool encodeByteEscape(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out);

// Bytecode of exactly the length and CRC-32 by which decoders recognise
// `kind`, with a valid check byte; as plain bytecode it parses to a few
// harmless instructions that end exactly at its last bit. Built once per
// kind. `instructionCount`, when given, receives the number of parsed
// instructions (the final return not counted). Empty for none.
const std::vector<uint8_t>& standardFilterBytecode(StandardFilter kind,
                                                   uint32_t* instructionCount = nullptr);

// True for content that starts like a PE or ELF executable.
bool looksLikeExecutable(const uint8_t* data, size_t size);

// The fields of one filter record.
struct FilterRecordFields {
  bool hasNumber = false;     // write the number field (needed unless the
  uint32_t numberField = 0;   // record uses the last filter): n + 1, or 0 to clear all
  uint32_t blockStart = 0;    // from the decoder's write position at the record
  bool hasLength = true;      // false: the filter's last length applies
  uint32_t blockLength = 0;
  uint32_t registerMask = 0;  // bit i: registers[i] is written
  uint32_t registers[7] = {};
  std::vector<uint8_t> code;    // bytecode, for a record that defines a filter
  std::vector<uint8_t> global;  // extra global data (at 0x40 on), optional
};

// The bytes that follow symbol 257 (or escape 3) in the stream: the flags
// byte, the record length in its short, one-byte or two-byte form, then the
// record. Each byte is one 8-bit field of the LZ stream or one PPMd symbol.
std::vector<uint8_t> encodeFilterRecord(const FilterRecordFields& fields);

// A number field (2-bit tag, then 4, 8, 16 or 32 bits) in its shortest form;
// exposed for tests and the encoders.
void putFilterNumber(BitWriter& w, uint32_t value);
