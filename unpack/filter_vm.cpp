/*
 * Turns filter bytecode into instruction lists and interprets them over one flat memory. prepare
 * decodes the code once into a definition; a run borrows that list through shareCodeOf and has its
 * own registers and global data. execute copies these into the VM memory, interprets the list and
 * takes the output range from the global area. Block data must already be in place by then, put
 * there with setMemory, which does nothing until ensureMemory has allocated the memory. Code
 * recognised as a standard filter shrinks to one instruction that calls runStandardFilter.
 */
#include "unpack/filter_vm.h"

#include <cstring>

#include "unpack/standard_filters.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "byte-mode operands are the first byte of a 32-bit little-endian word");

namespace {

// Operand count, byte form and control transfer of each opcode.
enum : uint8_t { twoOps = 2, oneOp = 1, noOps = 0, byteForm = 4, transfer = 8 };
// Indexed by opcode. The low two bits are the operand count, which is why the other flags start at
// 4. Bytecode can encode only 0 to 39; entry 40 belongs to the instruction that prepare makes
// itself.
const uint8_t opcodeTraits[41] = {
    twoOps | byteForm,  // 0 MOV
    twoOps | byteForm,  // 1 CMP
    twoOps | byteForm,  // 2 ADD
    twoOps | byteForm,  // 3 SUB
    oneOp | transfer,   // 4 JZ
    oneOp | transfer,   // 5 JNZ
    oneOp | byteForm,   // 6 INC
    oneOp | byteForm,   // 7 DEC
    oneOp | transfer,   // 8 JMP
    twoOps | byteForm,  // 9 XOR
    twoOps | byteForm,  // 10 AND
    twoOps | byteForm,  // 11 OR
    twoOps | byteForm,  // 12 TEST
    oneOp | transfer,   // 13 JS
    oneOp | transfer,   // 14 JNS
    oneOp | transfer,   // 15 JB
    oneOp | transfer,   // 16 JBE
    oneOp | transfer,   // 17 JA
    oneOp | transfer,   // 18 JAE
    oneOp,              // 19 PUSH
    oneOp,              // 20 POP
    oneOp | transfer,   // 21 CALL
    noOps,              // 22 RET
    oneOp | byteForm,   // 23 NOT
    twoOps | byteForm,  // 24 SHL
    twoOps | byteForm,  // 25 SHR
    twoOps | byteForm,  // 26 SAR
    oneOp | byteForm,   // 27 NEG
    noOps,              // 28 PUSHA
    noOps,              // 29 POPA
    noOps,              // 30 PUSHF
    noOps,              // 31 POPF
    twoOps,             // 32 MOVZX
    twoOps,             // 33 MOVSX
    twoOps | byteForm,  // 34 XCHG
    twoOps | byteForm,  // 35 MUL
    twoOps | byteForm,  // 36 DIV
    twoOps | byteForm,  // 37 ADC
    twoOps | byteForm,  // 38 SBB
    noOps,              // 39 PRINT
    oneOp,              // 40 standard filter
};

// Operands may lie at any byte address, so words go through memcpy rather than a cast pointer,
// which would need alignment.
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

FilterBytes::~FilterBytes() { memFree(data); }

// Raises the capacity only and leaves `size` to the callers. The block may move, so pointers into
// `data` do not outlast a call that grows it.
void FilterBytes::reserve(uint32_t needed) {
  if (needed <= capacity) return;
  size_t grown = capacity;
  data = static_cast<uint8_t*>(growBlock(data, grown, needed, 1));
  capacity = uint32_t(grown);
}

void FilterBytes::resize(uint32_t newSize) {
  reserve(newSize);
  // Only the added part is cleared; bytes below the old size keep their values.
  if (newSize > size) std::memset(data + size, 0, newSize - size);
  size = newSize;
}

void FilterBytes::assign(const uint8_t* bytes, uint32_t count) {
  reserve(count);
  // With a count of 0 the pointers may be null, which memmove does not allow even for no bytes.
  if (count > 0) std::memmove(data, bytes, count);
  size = count;
}

// Keeps instructionCount in step with the list. Use the returned reference only until the next
// call, as growing the list may move its elements.
FilterInstruction& FilterProgram::addInstruction() {
  instructions.push(FilterInstruction());
  instructionCount = uint32_t(instructions.size());
  return instructions[instructionCount - 1];
}

// Borrows the instruction list, so the definition must outlive this program and must not be
// prepared again meanwhile. If the definition is itself a view, the pointer goes straight to the
// list it borrowed. Static data is copied instead, and dropped when it is empty or reaches
// dataLimit.
void FilterProgram::shareCodeOf(FilterProgram& definition) {
  sharedCode = definition.sharedCode != nullptr ? definition.sharedCode : definition.instructions.data();
  instructionCount = definition.instructionCount;
  uint32_t n = definition.staticData.size;
  if (n > 0 && n < FilterVm::dataLimit) staticData.assign(definition.staticData.data, n);
  else staticData.clear();
}

void FilterProgram::setRunGlobals(uint32_t blockLength, uint32_t execCount, const uint8_t* extra,
                                  uint32_t extraSize) {
  // Passing through size 0 makes the next resize clear the whole area, so nothing of an earlier
  // run remains.
  globalData.resize(0);
  globalData.resize(FilterVm::globalAreaSize + extraSize);
  uint8_t* g = globalData.data;
  // initRegisters must be final by now, as they are copied to the first 28 bytes. Offset 0x20
  // stays 0: execute reads the output position there and the output size at 0x1C, so a filter that
  // changes neither returns blockLength bytes from address 0.
  for (uint32_t i = 0; i < 7; i++) store32(g + 4 * i, initRegisters[i]);
  store32(g + 0x1C, blockLength);
  store32(g + 0x2C, execCount);
  if (extraSize > 0) std::memcpy(g + FilterVm::globalAreaSize, extra, extraSize);
}

// Has an effect only after setRunGlobals, which creates the area and would also overwrite these
// fields if called later. The size is split into two words: 0x120000010 becomes 0x20000010 at 0x24
// and 1 at 0x28.
void FilterProgram::setWrittenSize(uint64_t writtenSize) {
  if (globalData.size < FilterVm::globalAreaSize) return;
  initRegisters[6] = uint32_t(writtenSize);
  store32(globalData.data + 0x24, uint32_t(writtenSize));
  store32(globalData.data + 0x28, uint32_t(writtenSize >> 32));
}

FilterVm::~FilterVm() { memFree(memory); }

// Allocates and clears the memory once. Later runs find whatever the earlier ones left outside the
// parts that are written anew.
void FilterVm::ensureMemory() {
  if (memory != nullptr) return;
  // A word access may start at the last address and then reaches three bytes further; the spare
  // bytes take these, so no access has to wrap.
  static_assert(memorySpare >= sizeof(uint32_t) - 1, "a word at the last address");
  memory = static_cast<uint8_t*>(memNeed(memorySize + memorySpare));
  std::memset(memory, 0, memorySize + memorySpare);
}

// Cuts off data that would pass the end of the memory. The source may itself lie in this memory,
// such as the output of a previous filter, hence memmove and the early return for equal pointers.
void FilterVm::setMemory(uint32_t address, const uint8_t* data, uint32_t size) {
  if (address > memoryMask || memory == nullptr) return;
  uint8_t* dest = memory + address;
  if (dest == data) return;
  uint32_t room = memorySize - address;
  std::memmove(dest, data, size < room ? size : room);
}

// The leading bits select the form: 1 is a register, 00 an immediate, 010 memory at a register,
// 0110 memory at a register plus base, and 0111 memory at the base alone. The register number is
// the three bits after the prefix.
void FilterVm::decodeOperand(FilterOperand& op, bool byteMode) {
  uint32_t d = reader.peek16();
  if (d & 0x8000) {
    op.kind = operandRegister;
    op.reg = uint8_t((d >> 12) & 7);
    op.value = op.reg;
    reader.skipBits(4);
  } else if ((d & 0xC000) == 0) {
    op.kind = operandImmediate;
    if (byteMode) {
      // The eight bits after the 00 prefix are the value: a peeked 0x0A80 gives 0x2A.
      op.value = (d >> 6) & 0xFF;
      reader.skipBits(10);
    } else {
      reader.skipBits(2);
      op.value = reader.readVarNumber();
    }
  } else {
    op.kind = operandMemory;
    if ((d & 0x2000) == 0) {
      op.reg = uint8_t((d >> 10) & 7);
      op.value = op.reg;
      op.base = 0;
      reader.skipBits(6);
    } else if ((d & 0x1000) == 0) {
      op.reg = uint8_t((d >> 9) & 7);
      op.value = op.reg;
      reader.skipBits(7);
      op.base = reader.readVarNumber();
    } else {
      op.value = 0;
      reader.skipBits(4);
      op.base = reader.readVarNumber();
    }
  }
}

void FilterVm::prepare(const uint8_t* code, uint32_t size, FilterProgram& program) {
  // Clearing everything lets a program be prepared again; with sharedCode null, execute uses the
  // program's own list.
  program.instructions.clear();
  program.instructionCount = 0;
  program.sharedCode = nullptr;
  program.staticData.clear();

  static_assert(maxCodeBytes <= BitReader::bufferSize, "the code fits the reader's buffer");
  uint32_t held = size < maxCodeBytes ? size : uint32_t(maxCodeBytes);
  if (held > 0) std::memcpy(reader.buffer, code, held);
  // Operand fields near the end may read a few bytes past the code: make
  // them zeros rather than leftovers of earlier bytecode. An instruction
  // starts before the end and takes at most a 6-bit opcode, the byte-mode
  // bit and two operands of a 4-bit form and a 34-bit number each: with
  // its last peek that stays inside the slack.
  const uint32_t maxInstructionBits = 6 + 1 + 2 * (4 + 34);
  static_assert((7 + maxInstructionBits + 7) / 8 + 2 <= BitReader::bufferSlack, "instruction reads");
  std::memset(reader.buffer + held, 0, BitReader::bufferSlack);
  reader.resetPosition();

  // The first byte must equal the XOR of all the others, as in 06 05 03. On a mismatch or empty
  // code the list holds just the final RET, so a run changes nothing in the block.
  uint8_t check = 0;
  for (uint32_t i = 1; i < size; i++) check ^= code[i];
  if (size > 0 && check == code[0]) {
    reader.skipBits(8);
    int32_t codeSize = int32_t(held);
    StandardFilter kind = recogniseStandardFilter(code, size);
    if (kind != StandardFilter::none) {
      FilterInstruction& in = program.addInstruction();
      in.opcode = opcodeStandard;
      in.op1.kind = operandImmediate;
      in.op1.value = uint32_t(kind);
      // Stops both loops below at once: the native filter needs neither static data nor decoded
      // instructions.
      codeSize = 0;
    }
    if (reader.readBits(1)) {
      // The stream holds the count less one, so a coded 0 means one byte. In 64 bits the largest
      // number plus one does not wrap to 0.
      uint64_t count = uint64_t(reader.readVarNumber()) + 1;
      for (uint64_t i = 0; i < count && reader.bytePos < codeSize; i++)
        program.staticData.append(uint8_t(reader.readBits(8)));
    }
    while (reader.bytePos < codeSize) {
      uint32_t index = program.instructionCount;
      FilterInstruction& in = program.addInstruction();
      uint32_t d = reader.peek16();
      // A leading 0 bit gives a 4-bit field with opcodes 0 to 7, a leading 1 a 6-bit field with 8
      // to 39: 100000 is 32 - 24 = 8, JMP.
      if ((d & 0x8000) == 0) {
        in.opcode = d >> 12;
        reader.skipBits(4);
      } else {
        in.opcode = (d >> 10) - 24;
        reader.skipBits(6);
      }
      uint8_t traits = opcodeTraits[in.opcode];
      in.byteMode = (traits & byteForm) ? reader.readBits(1) != 0 : false;
      uint32_t operands = traits & 3;
      if (operands >= 1) decodeOperand(in.op1, in.byteMode);
      if (operands == 2) decodeOperand(in.op2, in.byteMode);
      if (operands == 1 && (traits & transfer) && in.op1.kind == operandImmediate) {
        // Immediate targets become absolute instruction indexes here. From 256 on the value is the
        // index plus 256; 136 to 255 mean distances -128 to -9, 16 to 135 mean 8 to 127, 8 to 15
        // mean -8 to -1, and 0 to 7 stand for themselves. Negative values take the last branch, so
        // 0xFFFFFFFE jumps back two. Targets in registers or memory are used unchanged, as
        // absolute indexes.
        int32_t v = int32_t(in.op1.value);
        uint32_t t;
        if (v >= 256) t = uint32_t(v) - 256;
        else if (v >= 136) t = index + uint32_t(v) - 264;
        else if (v >= 16) t = index + uint32_t(v) - 8;
        else if (v >= 8) t = index + uint32_t(v) - 16;
        else t = index + uint32_t(v);
        in.op1.value = t;
      }
    }
  }
  // Ends code that runs off its last instruction, and keeps the list from ever being empty.
  FilterInstruction& ret = program.addInstruction();
  ret.opcode = opcodeRet;
}

bool FilterVm::execute(FilterProgram& program) {
  ensureMemory();
  std::memcpy(R, program.initRegisters, sizeof(program.initRegisters));
  // Static data follows the global data directly, so its address depends on the global size.
  // Global data is served first and static data is cut to the room left below dataLimit.
  uint32_t globalSize = program.globalData.size < dataLimit ? program.globalData.size
                                                            : uint32_t(dataLimit);
  if (globalSize > 0) std::memcpy(memory + globalAddress, program.globalData.data, globalSize);
  uint32_t staticRoom = dataLimit - globalSize;
  uint32_t staticSize = program.staticData.size < staticRoom ? program.staticData.size : staticRoom;
  if (staticSize > 0)
    std::memcpy(memory + globalAddress + globalSize, program.staticData.data, staticSize);
  // interpret takes a RET with the stack pointer at or above this value as the end of the program.
  R[7] = stackTop;
  flags = 0;

  FilterInstruction* code = program.sharedCode != nullptr ? program.sharedCode
                                                          : program.instructions.data();
  bool ok = true;
  if (code != nullptr && program.instructionCount > 0) {
    ok = interpret(code, program.instructionCount);
    // The list may be the definition's own, so after a run that used up its budget every later run
    // of that filter returns at once instead of spending the budget again.
    if (!ok) code[0].opcode = opcodeRet;
  }

  // Read from the VM memory, not from globalData, because the filter may have moved or resized its
  // output. A range that reaches memorySize becomes an empty one. The output pointer refers to the
  // VM memory, so use the bytes before another run or setMemory overwrites them.
  uint32_t offset = load32(memory + globalAddress + 0x20) & memoryMask;
  uint32_t size = load32(memory + globalAddress + 0x1C) & memoryMask;
  if (offset + size >= memorySize) offset = size = 0;
  program.output = memory + offset;
  program.outputSize = size;
  return ok;
}

// Flags of an arithmetic or logic result: ZF alone for 0, otherwise SF from
// bit 31 plus the given carry.
#define RESULT_FLAGS(r, carry) ((r) == 0 ? uint32_t(flagZero) : (((r) & flagSign) | (carry)))

// Returns false only when the budget is spent at a transfer of control. The outermost RET, a
// target outside the list and running past the last instruction are all normal ends.
bool FilterVm::interpret(FilterInstruction* code, uint32_t count) {
  const uint32_t CF = flagCarry, noCarry = 0;
  uint8_t* mem = memory;
  int32_t budget = instructionBudget;
  uint32_t ip = 0;
  uint32_t none = 0;

  auto locate = [&](FilterOperand& op) -> uint8_t* {
    switch (op.kind) {
      case operandRegister:
        return reinterpret_cast<uint8_t*>(&R[op.reg]);
      case operandImmediate:
        return reinterpret_cast<uint8_t*>(&op.value);
      case operandMemory: {
        // A `reg` of 8 or more means no register, and `value` takes its place. The sum wraps at 32
        // bits before the mask, so a base of 0xFFFFFFFC works as -4.
        uint32_t a = op.reg < 8 ? R[op.reg] : op.value;
        return mem + ((a + op.base) & memoryMask);
      }
      default:
        // Cleared on each use, so a write to a missing operand is not seen by a later read.
        none = 0;
        return reinterpret_cast<uint8_t*>(&none);
    }
  };

  for (;;) {
    FilterInstruction& in = code[ip];
    // Counted for each instruction but tested only at transfers: straight-line code is bounded by
    // the length of the list, and only jumps can loop.
    budget--;
    bool bm = in.byteMode;
    uint32_t target;  // set by a taken transfer of control

#define A_PTR locate(in.op1)
#define B_PTR locate(in.op2)
#define GET(p) (bm ? uint32_t(*(p)) : load32(p))
#define PUT(p, v) (bm ? void(*(p) = uint8_t(v)) : store32((p), (v)))
// Reads the target operand only when the jump is taken, and brings its own break, so the cases
// that use it do not fall through.
#define JUMP_IF(cond)                   \
  if (cond) {                           \
    target = load32(A_PTR);             \
    goto transferControl;               \
  }                                     \
  break;

    switch (in.opcode) {
      case 0: {  // MOV
        uint8_t* a = A_PTR;
        uint8_t* b = B_PTR;
        PUT(a, GET(b));
        break;
      }
      case 1: {  // CMP
        uint32_t x = GET(A_PTR), y = GET(B_PTR), r = x - y;
        flags = RESULT_FLAGS(r, x < y ? CF : noCarry);
        break;
      }
      case 2: {  // ADD
        uint8_t* a = A_PTR;
        uint32_t x = GET(a), r = x + GET(B_PTR);
        flags = RESULT_FLAGS(r, r < x ? CF : noCarry);
        PUT(a, r);
        break;
      }
      case 3: {  // SUB
        uint8_t* a = A_PTR;
        uint32_t x = GET(a), y = GET(B_PTR), r = x - y;
        flags = RESULT_FLAGS(r, x < y ? CF : noCarry);
        PUT(a, r);
        break;
      }
      case 4: JUMP_IF(flags & flagZero)     // JZ
      case 5: JUMP_IF(!(flags & flagZero))  // JNZ
      case 6:                               // INC
      case 7: {                             // DEC
        uint8_t* a = A_PTR;
        uint32_t r = in.opcode == 6 ? GET(a) + 1 : GET(a) - 1;
        flags = RESULT_FLAGS(r, 0);
        PUT(a, r);
        break;
      }
      case 8: JUMP_IF(true)  // JMP
      case 9:                // XOR
      case 10:               // AND
      case 11: {             // OR
        uint8_t* a = A_PTR;
        uint32_t x = GET(a), y = GET(B_PTR);
        uint32_t r = in.opcode == 9 ? x ^ y : in.opcode == 10 ? x & y : x | y;
        flags = RESULT_FLAGS(r, 0);
        PUT(a, r);
        break;
      }
      case 12: {  // TEST
        uint32_t r = GET(A_PTR) & GET(B_PTR);
        flags = RESULT_FLAGS(r, 0);
        break;
      }
      case 13: JUMP_IF(flags & flagSign)                        // JS
      case 14: JUMP_IF(!(flags & flagSign))                     // JNS
      case 15: JUMP_IF(flags & flagCarry)                       // JB
      case 16: JUMP_IF(flags & (flagCarry | flagZero))          // JBE
      case 17: JUMP_IF(!(flags & (flagCarry | flagZero)))       // JA
      case 18: JUMP_IF(!(flags & flagCarry))                    // JAE
      case 19: {  // PUSH
        // Read before the stack pointer moves, so pushing R[7] stores its old value.
        uint32_t v = load32(A_PTR);
        R[7] -= 4;
        store32(mem + (R[7] & memoryMask), v);
        break;
      }
      case 20: {  // POP
        uint32_t v = load32(mem + (R[7] & memoryMask));
        // The destination is located with the old stack pointer; popping into R[7] itself leaves
        // the loaded value plus 4.
        store32(A_PTR, v);
        R[7] += 4;
        break;
      }
      case 21: {  // CALL
        // The operand may depend on R[7] or on the slot about to be overwritten, so it is read
        // before the return index is pushed.
        target = load32(A_PTR);
        R[7] -= 4;
        store32(mem + (R[7] & memoryMask), ip + 1);
        goto transferControl;
      }
      case 22: {  // RET
        // No call is pending once the stack is back at its top. A popped index outside the list
        // ends the program as well.
        if (R[7] >= stackTop) return true;
        target = load32(mem + (R[7] & memoryMask));
        if (target >= count) return true;
        R[7] += 4;
        goto transferControl;
      }
      case 23: {  // NOT
        uint8_t* a = A_PTR;
        PUT(a, ~GET(a));
        break;
      }
      case 24:    // SHL
      case 25:    // SHR
      case 26: {  // SAR
        uint8_t* a = A_PTR;
        uint32_t x = GET(a), y = GET(B_PTR), r, carry;
        if (in.opcode == 24) {
          // Counts are masked because C++ leaves shifts of 32 or more undefined. The carry is the
          // last bit shifted out, found by shifting one place less: 3 >> 1 gives 1 with carry 1.
          r = x << (y & 31);
          carry = (x << ((y - 1) & 31)) & flagSign ? CF : noCarry;
        } else {
          r = in.opcode == 25 ? x >> (y & 31) : uint32_t(int32_t(x) >> (y & 31));
          carry = (x >> ((y - 1) & 31)) & 1;
        }
        // Unlike RESULT_FLAGS, a zero result keeps its carry: 0x80000000 << 1 sets both the zero
        // and the carry flag.
        flags = (r == 0 ? uint32_t(flagZero) : (r & flagSign)) | carry;
        PUT(a, r);
        break;
      }
      case 27: {  // NEG
        uint8_t* a = A_PTR;
        uint32_t r = 0 - GET(a);
        // A nonzero result always sets the carry; zero sets the zero flag alone.
        flags = RESULT_FLAGS(r, CF);
        PUT(a, r);
        break;
      }
      case 28: {  // PUSHA
        // R[7] stays unchanged during the loop, so its own slot, the lowest, receives the value
        // from before the push.
        for (uint32_t i = 0; i < 8; i++)
          store32(mem + ((R[7] - 4 * (i + 1)) & memoryMask), R[i]);
        R[7] -= 32;
        break;
      }
      case 29: {  // POPA
        // The first pass already overwrites R[7], so the loop needs a copy. That restored value is
        // the stack pointer from before PUSHA, which is why nothing is added afterwards.
        uint32_t sp = R[7];
        for (uint32_t i = 0; i < 8; i++) R[7 - i] = load32(mem + ((sp + 4 * i) & memoryMask));
        break;
      }
      case 30: {  // PUSHF
        R[7] -= 4;
        store32(mem + (R[7] & memoryMask), flags);
        break;
      }
      case 31: {  // POPF
        flags = load32(mem + (R[7] & memoryMask));
        R[7] += 4;
        break;
      }
      case 32:    // MOVZX
      case 33: {  // MOVSX
        uint8_t* a = A_PTR;
        // The source is one byte and the destination a full word: 0x80 becomes 0x80 with MOVZX and
        // 0xFFFFFF80 with MOVSX.
        uint8_t b = *B_PTR;
        store32(a, in.opcode == 32 ? uint32_t(b) : uint32_t(int32_t(int8_t(b))));
        break;
      }
      case 34: {  // XCHG
        uint8_t* a = A_PTR;
        uint8_t* b = B_PTR;
        // Both values are read before either is written, or one would be lost.
        uint32_t x = GET(a), y = GET(b);
        PUT(a, y);
        PUT(b, x);
        break;
      }
      case 35: {  // MUL
        uint8_t* a = A_PTR;
        uint32_t r = GET(a) * GET(B_PTR);
        PUT(a, r);
        break;
      }
      case 36: {  // DIV
        uint8_t* a = A_PTR;
        uint32_t y = GET(B_PTR);
        // A zero divisor leaves the destination as it was; dividing would be undefined in C++.
        // Like MUL, this leaves the flags alone.
        if (y != 0) PUT(a, GET(a) / y);
        break;
      }
      case 37: {  // ADC
        uint8_t* a = A_PTR;
        uint32_t c = flags & flagCarry;
        uint32_t x = GET(a), r = x + GET(B_PTR) + c;
        // The sum can wrap all the way back to x: 5 + 0xFFFFFFFF + 1 is 5 again, so equality with
        // a carry coming in also counts as a carry.
        flags = RESULT_FLAGS(r, (r < x || (r == x && c)) ? CF : noCarry);
        PUT(a, r);
        break;
      }
      case 38: {  // SBB
        uint8_t* a = A_PTR;
        uint32_t c = flags & flagCarry;
        uint32_t x = GET(a), r = x - GET(B_PTR) - c;
        // Mirrors ADC: 5 - 0xFFFFFFFF - 1 gives 5 again, which is a borrow although r is not above
        // x.
        flags = RESULT_FLAGS(r, (r > x || (r == x && c)) ? CF : noCarry);
        PUT(a, r);
        break;
      }
      case 40:  // standard filter
        // The operand holds the kind that prepare stored; the filter works directly on the VM
        // memory and registers.
        runStandardFilter(StandardFilter(in.op1.value), mem, R);
        break;
      default:  // 39 PRINT
        break;
    }
#undef A_PTR
#undef B_PTR
#undef GET
#undef PUT
#undef JUMP_IF
    if (++ip >= count) return true;
    continue;

  transferControl:
    // Leaving the list is a normal end even with the budget spent, so this test comes first. A
    // taken transfer skips the increment of `ip` above.
    if (target >= count) return true;
    if (budget <= 0) return false;
    ip = target;
  }
}
