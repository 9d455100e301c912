// The seven standard filters, run natively instead of interpreting their
// bytecode. Each works on the filter machine's memory (FilterVm::memorySize
// plus 4 spare bytes) with the block at address 0 and takes its parameters
// from the registers of the run.
//
// Register parameters are bounded before use (channel counts by the block,
// the RGB green offset and predictor positions inside the output), so a
// hostile record can neither make a filter loop for long nor reach outside
// the memory.
#pragma once

#include <cstdint>

enum class StandardFilter : uint32_t {
  none = 0,
  X86Call = 1,
  X86CallJump = 2,
  Ia64Branch = 3,
  RgbImage = 4,
  Audio = 5,
  Delta = 6,
  ByteEscape = 7,
};

struct StandardFilterSignature {
  uint32_t length;
  uint32_t crc;
  StandardFilter kind;
};

// Length and CRC-32 of the bytecode of each standard filter.
extern const StandardFilterSignature standardFilterSignatures[7];

// The standard filter whose bytecode `code[0..size)` is, or none.
StandardFilter recogniseStandardFilter(const uint8_t* code, uint32_t size);

// Runs filter `kind` over `memory` with the run's registers r0..r7. Kinds
// outside 1..7 do nothing. Output offset and size go to the global area.
void runStandardFilter(StandardFilter kind, uint8_t* memory, const uint32_t* regs);
