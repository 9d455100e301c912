// The filter machine: 256 KB of memory, eight registers and a small
// instruction set. Filters arrive as bytecode with a filter record of the LZ
// or PPMd stream; `prepare` turns bytecode into instructions once per filter
// definition, `execute` runs a prepared program over the block loaded at
// address 0 and leaves the program's output as a view into the memory.
//
// The seven standard filters are recognised by the length and CRC-32 of their
// bytecode and run natively (unpack/standard_filters.h); everything else is
// interpreted, under an instruction budget, and can never reach outside the
// machine's memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/small_array.h"
#include "unpack/bit_reader.h"

// A growable byte array (global and static data of a program). Grows to the
// larger of the needed size and capacity + capacity / 4 + 32; out of memory
// is fatal. New bytes are zero.
class FilterBytes {
 public:
  FilterBytes() = default;
  ~FilterBytes();
  FilterBytes(const FilterBytes&) = delete;
  FilterBytes& operator=(const FilterBytes&) = delete;

  void resize(uint32_t newSize);
  void assign(const uint8_t* bytes, uint32_t count);
  void append(uint8_t b) {
    if (size == capacity) reserve(size + 1);
    data[size++] = b;
  }
  void clear() { size = 0; }

  uint8_t* data = nullptr;
  uint32_t size = 0;
  uint32_t capacity = 0;

 private:
  void reserve(uint32_t needed);
};

enum FilterOperandKind : uint32_t {
  operandRegister = 0,
  operandImmediate = 1,
  operandMemory = 2,
  operandNone = 3,
};

// `reg` names the register an operand refers to: the register itself, or the
// address register of a memory operand; noRegister means the operand's own
// `value` field (immediates, and memory operands without a register).
struct FilterOperand {
  enum : uint8_t { noRegister = 8 };
  uint32_t kind = operandNone;
  uint32_t value = 0;
  uint32_t base = 0;  // displacement of a memory operand
  uint8_t reg = noRegister;
};

struct FilterInstruction {
  uint32_t opcode = 0;
  bool byteMode = false;
  FilterOperand op1, op2;
};

// Prepared code and data of a filter definition, or of one scheduled run,
// which executes its definition's instructions through `sharedCode`.
class FilterProgram {
 public:
  FilterProgram() = default;
  FilterProgram(const FilterProgram&) = delete;
  FilterProgram& operator=(const FilterProgram&) = delete;

  // Makes this program a run of `definition`: a view of its instructions
  // (not a copy; `definition` must outlive this program) and a copy of its
  // static data when that holds 1..0x1FFF bytes.
  void shareCodeOf(FilterProgram& definition);

  // Global data of a scheduled run: r0..r6 (from initRegisters) at 0x00,
  // the block length at 0x1C, output offset 0 at 0x20, `execCount` at 0x2C,
  // zeros up to 0x40, then `extraSize` bytes of the record's global data.
  void setRunGlobals(uint32_t blockLength, uint32_t execCount, const uint8_t* extra,
                     uint32_t extraSize);

  // Just before a run: r6 and the words at 0x24 (low) and 0x28 (high) get
  // the entry's written size. Nothing without global data.
  void setWrittenSize(uint64_t writtenSize);

  // Appends an instruction; out of memory is fatal.
  FilterInstruction& addInstruction();

  SmallArray<FilterInstruction> instructions;  // a definition's own code
  FilterInstruction* sharedCode = nullptr;     // a run's view of its definition's code
  uint32_t instructionCount = 0;               // of the code the program runs
  FilterBytes globalData;   // copied to 0x3C000 before a run
  FilterBytes staticData;   // copied right after the global data
  uint32_t initRegisters[7] = {};
  const uint8_t* output = nullptr;  // into the machine's memory, set by a run
  uint32_t outputSize = 0;
};

class FilterVm {
 public:
  enum : uint32_t {
    memorySize = 0x40000,
    memoryMask = memorySize - 1,
    // Spare bytes after the memory: a 32-bit access at the last address
    // (addresses are masked, lengths are not) stays inside the block.
    memorySpare = 4,
    globalAddress = 0x3C000,
    globalAreaSize = 0x40,   // fixed part of the global data
    dataLimit = 0x2000,      // global and static data together
    stackTop = 0x40000,
    // Instructions one run may execute before it is abandoned. The fuzzing
    // tree builds with a smaller one, so that looping programs do not eat
    // its time; everything else keeps this value.
#ifdef ZYR_FILTER_INSTRUCTION_BUDGET
    instructionBudget = ZYR_FILTER_INSTRUCTION_BUDGET,
#else
    instructionBudget = 25000000,
#endif
    maxCodeBytes = 0x8000,   // bytecode held for parsing
    opcodeRet = 22,
    opcodeStandard = 40,     // internal: run a standard filter natively
    flagCarry = 1,
    flagZero = 2,
    flagSign = 0x80000000u,
  };

  FilterVm() = default;
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the memory (memorySize bytes plus memorySpare) if it does not
  // exist yet; out of memory is fatal.
  void ensureMemory();

  // Copies min(size, 0x40000 - address) bytes to `address`; nothing when the
  // address is above 0x3FFFF or `data` already is that place. Overlap is
  // allowed. Needs the memory (ensureMemory).
  void setMemory(uint32_t address, const uint8_t* data, uint32_t size);

  // Turns `size` bytes of bytecode into `program`'s instructions and static
  // data (both replaced). A bad check byte gives a program that only
  // returns; a standard filter gives one native step. Never reads outside
  // `code[0..size)`.
  void prepare(const uint8_t* code, uint32_t size, FilterProgram& program);

  // Runs a prepared program: registers and global/static data from the
  // program, then its instructions (its shared code when it has one). Sets
  // the program's output from the global area. Returns false when the run
  // failed (budget exhausted); the shared code's first instruction then
  // becomes a return, so later runs of that filter end at once.
  bool execute(FilterProgram& program);

  uint8_t* memory = nullptr;  // memorySize + memorySpare bytes, owned
  uint32_t R[8] = {};         // R[7] is the stack pointer
  uint32_t flags = 0;

 private:
  bool interpret(FilterInstruction* code, uint32_t count);
  void decodeOperand(FilterOperand& op, bool byteMode);

  BitReader reader;  // holds the bytecode being prepared
};
