/*
 * Runs small programs through the filter machine and checks registers, flags, memory and output.
 * Most tests assemble code with FilterAsm and hand the bytes to FilterRun, which prepares a
 * definition, starts a run that shares its code, and leaves the machine's state to be inspected.
 * Memory is 0x40000 bytes: the block sits at 0, the global area at 0x3C000 carries words such as
 * the block length and the output position, and the stack grows down from the top. The last tests
 * compare interpreted code with a native filter and feed in random bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "filters/filter_asm.h"
#include "filters/filter_test_util.h"
#include "unpack/standard_filters.h"

namespace {

// r0 holds a and r1 holds b before the operation. The byte add shows why flags and stored result
// can differ: 0x12FF plus 1 works on 0xFF and gives 0x100, which is not zero and so sets no ZF,
// yet only the low byte 00 is stored, leaving 0x1200.
struct AluCase {
  const char* name;
  AsmOp op;
  bool byteMode;
  uint32_t a, b;
  uint32_t result;  // r0 afterwards
  uint32_t flags;
};

// The flag rule: a zero result gives ZF alone; otherwise SF from bit 31 and
// CF as the operation says. Shifts keep CF with ZF; byte forms compute on
// the zero-extended value and store the low byte.
const AluCase aluCases[] = {
    {"add wraps to zero: ZF only", ADD, false, 0xFFFFFFFF, 1, 0, ZF},
    {"add carry", ADD, false, 0xFFFFFFFF, 2, 1, CF},
    {"add sign", ADD, false, 0x7FFFFFFF, 1, 0x80000000, SF},
    {"sub borrow", SUB, false, 1, 2, 0xFFFFFFFF, CF | SF},
    {"sub to zero", SUB, false, 7, 7, 0, ZF},
    {"cmp keeps a", CMP, false, 3, 5, 3, CF | SF},
    {"cmp equal", CMP, false, 5, 5, 5, ZF},
    {"xor", XOR, false, 0xF0F0F0F0, 0x0F0F0F0F, 0xFFFFFFFF, SF},
    {"and to zero", AND, false, 0xF0, 0x0F, 0, ZF},
    {"or", OR, false, 0x10, 0x01, 0x11, 0},
    {"test keeps a", TEST, false, 0x80000001, 0x80000000, 0x80000001, SF},
    {"shl by 0: CF from bit 0", SHL, false, 0x80000001, 0, 0x80000001, SF | CF},
    {"shl out to zero", SHL, false, 0x80000000, 1, 0, ZF | CF},
    {"shl", SHL, false, 0x40000001, 1, 0x80000002, SF},
    {"shr out to zero", SHR, false, 1, 1, 0, ZF | CF},
    {"shr logical", SHR, false, 0x80000000, 4, 0x08000000, 0},
    {"sar arithmetic", SAR, false, 0x80000008, 4, 0xF8000000, SF | CF},
    {"mul low bits, flags kept", MUL, false, 0x10001, 0x10001, 0x20001, 0},
    {"div", DIV, false, 100, 7, 14, 0},
    {"div by zero leaves a", DIV, false, 100, 0, 100, 0},
    {"movzx", MOVZX, false, 0xFFFFFFFF, 0x1F0, 0xF0, 0},
    {"movsx", MOVSX, false, 0, 0x1F0, 0xFFFFFFF0, 0},
    {"byte mov keeps upper bytes", MOV, true, 0x11223344, 0xAABBCCDD, 0x112233DD, 0},
    {"byte add: 32-bit flags, low byte stored", ADD, true, 0x12FF, 1, 0x1200, 0},
    {"byte sub borrow", SUB, true, 0x1201, 0x02, 0x12FF, CF | SF},
    {"byte shl", SHL, true, 0x0181, 1, 0x0102, 0},
};

TEST(FilterVm, AluOperationsAndFlags) {
  for (const AluCase& c : aluCases) {
    SCOPED_TRACE(c.name);
    FilterAsm a;
    // MOV leaves the flags alone, so what remains after RET comes from the tested operation; for
    // rows such as mul, which sets none, the initial 0 stays.
    a.op(MOV, R(0), I(c.a)).op(MOV, R(1), I(c.b)).op(c.op, R(0), R(1), c.byteMode).op(RET);
    FilterRun r;
    r.runCode(a.bytecode(), {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.vm.R[0], c.result);
    EXPECT_EQ(r.vm.flags, c.flags);
  }
}

TEST(FilterVm, OneOperandOperationsAndCarryChains) {
  // The rows "at equal" catch a simple carry test: 5 + 0xFFFFFFFF + 1 wraps to 5 again, so asking
  // whether the result is below the operand would miss the carry. 5 - 0xFFFFFFFF - 1 sets the same
  // trap for the borrow.
  struct Case {
    const char* name;
    std::vector<std::pair<AsmOp, bool>> ops;  // applied to r0 (with r1 for two-operand ones)
    uint32_t r0, r1, carryIn;
    uint32_t result, flags;
  } cases[] = {
      {"inc", {{INC, false}}, 0x7FFFFFFF, 0, 0, 0x80000000, SF},
      {"byte inc of 0xFF: stores 0, no ZF", {{INC, true}}, 0xFF, 0, 0, 0, 0},
      {"dec to zero", {{DEC, false}}, 1, 0, 0, 0, ZF},
      {"neg", {{NEG, false}}, 1, 0, 0, 0xFFFFFFFF, CF | SF},
      {"neg of zero", {{NEG, false}}, 0, 0, 0, 0, ZF},
      {"not keeps flags", {{NOT, false}}, 0x0F, 0, CF, 0xFFFFFFF0, CF},
      {"adc with carry", {{ADC, false}}, 5, 3, CF, 9, 0},
      {"adc wraps to zero", {{ADC, false}}, 0xFFFFFFFF, 0, CF, 0, ZF},
      {"adc carry out at equal", {{ADC, false}}, 5, 0xFFFFFFFF, CF, 5, CF},
      {"sbb with carry", {{SBB, false}}, 5, 3, CF, 1, 0},
      {"sbb borrow", {{SBB, false}}, 0, 0, CF, 0xFFFFFFFF, CF | SF},
      {"sbb borrow at equal", {{SBB, false}}, 5, 0xFFFFFFFF, CF, 5, CF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterAsm a;
    // Set the carry by popping a prepared flags word.
    a.op(MOV, R(2), I(c.carryIn)).op(PUSH, R(2)).op(POPF);
    // Loading these after POPF works because MOV keeps the flags. The carry goes through r2, so r0
    // and r1 stay free.
    a.op(MOV, R(0), I(c.r0)).op(MOV, R(1), I(c.r1));
    for (auto& [op, bm] : c.ops) {
      // ADC and SBB take r1 as well; the others have one operand, and an empty second one is not
      // encoded.
      if (op == ADC || op == SBB) a.op(op, R(0), R(1), bm);
      else a.op(op, R(0), AsmOperand(), bm);
    }
    a.op(RET);
    FilterRun r;
    r.runCode(a.bytecode(), {});
    EXPECT_EQ(r.vm.R[0], c.result);
    EXPECT_EQ(r.vm.flags, c.flags);
  }
}

TEST(FilterVm, ConditionalJumpsFollowTheirFlags) {
  // JBE jumps on either CF or ZF and JA only when both are clear, which is why these two have more
  // rows than the others.
  struct Case {
    AsmOp jump;
    uint32_t flags;
    bool taken;
  } cases[] = {
      {JZ, ZF, true},   {JZ, 0, false},        {JNZ, 0, true},       {JNZ, ZF, false},
      {JS, SF, true},   {JS, 0, false},        {JNS, 0, true},       {JNS, SF, false},
      {JB, CF, true},   {JB, 0, false},        {JBE, ZF, true},      {JBE, CF, true},
      {JBE, 0, false},  {JA, 0, true},         {JA, CF, false},      {JA, ZF, false},
      {JAE, 0, true},   {JAE, CF, false},      {JMP, CF | ZF | SF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jump " << c.jump << " flags " << c.flags);
    FilterAsm a;
    // r0 stays 0 if neither path is reached; 1 means that the jump fell through and 2 that it was
    // taken.
    a.op(MOV, R(0), I(0)).op(MOV, R(1), I(c.flags)).op(PUSH, R(1)).op(POPF);
    a.op(c.jump, L("yes")).op(MOV, R(0), I(1)).op(RET);
    a.label("yes").op(MOV, R(0), I(2)).op(RET);
    FilterRun r;
    r.runCode(a.bytecode(), {});
    EXPECT_EQ(r.vm.R[0], c.taken ? 2u : 1u);
  }
}

TEST(FilterVm, StackCallsAndRegisterSaves) {
  FilterAsm a;
  a.op(MOV, R(0), I(11)).op(MOV, R(1), I(22)).op(MOV, R(6), I(66));
  a.op(PUSHA);
  a.op(MOV, R(5), R(7));  // stack pointer after PUSHA
  a.op(MOV, R(0), I(0)).op(MOV, R(1), I(0)).op(MOV, R(6), I(0));
  a.op(POPA);  // restores r0..r7, including r5 (0) and r7
  // Two pushes followed by two pops show the stack order: r3 gets the 7 pushed last and r4 the 5.
  a.op(MOV, R(2), I(5)).op(PUSH, R(2)).op(PUSH, I(7)).op(POP, R(3)).op(POP, R(4));
  // CALL is instruction 14, so it pushes 15. The routine adds 1000 to the 5 in r2 and the ADD
  // after the return adds 100, giving 1105. The last RET finds the stack empty, which ends the run
  // successfully.
  a.op(CALL, L("sub")).op(ADD, R(2), I(100)).op(RET);
  a.label("sub").op(ADD, R(2), I(1000)).op(MOV, R(5), M(7)).op(RET);
  FilterRun r;
  r.runCode(a.bytecode(), {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.vm.R[0], 11u);
  EXPECT_EQ(r.vm.R[1], 22u);
  EXPECT_EQ(r.vm.R[6], 66u);
  EXPECT_EQ(r.vm.R[7], 0x40000u);
  EXPECT_EQ(r.vm.R[3], 7u);
  EXPECT_EQ(r.vm.R[4], 5u);
  EXPECT_EQ(r.vm.R[2], 1105u);
  // Inside the call, the top of the stack held the return index (the ADD).
  EXPECT_EQ(r.vm.R[5], 15u);
  // PUSHA's layout: r0 at 0x40000 - 4 down to r7 at 0x40000 - 32 (the
  // later pushes reuse the top words).
  EXPECT_EQ(r.word(0x3FFE4), 66u);
  // The word saved for r7 is the stack pointer from before PUSHA.
  EXPECT_EQ(r.word(0x3FFE0), 0x40000u);
}

TEST(FilterVm, ReturnWithEmptyStackOrOutsideTargetEndsTheRun) {
  FilterAsm a;
  // RET pops 1000, which is past the last instruction and so ends the run as an empty stack would.
  // r0 keeps 1 because the final MOV is not reached.
  a.op(MOV, R(0), I(1)).op(PUSH, I(1000)).op(RET).op(MOV, R(0), I(2));
  FilterRun r;
  r.runCode(a.bytecode(), {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.vm.R[0], 1u);

  FilterAsm b;  // a jump at or past the instruction count ends successfully
  b.op(MOV, R(0), I(1)).op(JMP, I(256 + 50)).op(MOV, R(0), I(2));
  r.runCode(b.bytecode(), {});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.vm.R[0], 1u);
}

TEST(FilterVm, MemoryOperandsWrapInsideTheMachine) {
  FilterAsm a;
  a.op(MOV, R(1), I(0x3FFFF)).op(MOV, M(1, 3), I(0xA1B2C3D4));  // (0x3FFFF + 3) wraps to 2
  a.op(MOV, R(2), M(1));                                        // 32-bit read at the last address
  a.op(MOV, A(0x40010), I(0x55));                               // absolute address wraps too
  a.opb(MOV, A(0x20), I(0x1FF));                                // byte store
  a.op(MOV, R(3), A(0x20));
  a.op(MOV, R(4), I(0x3C000)).op(MOV, R(5), M(4, 0x1C));        // block length from the global area
  a.op(RET);
  FilterRun r;
  // The 64 zero bytes cover addresses 0 to 0x3F, so the byte store at 0x20 followed by a 32-bit
  // read gives exactly 0xFF.
  std::vector<uint8_t> block(64, 0);
  // Planted before the run, which loads the block at 0 and the global area at 0x3C000 and leaves
  // this last byte alone, as the program pushes nothing.
  r.vm.memory[0x3FFFF] = 0x77;
  r.runCode(a.bytecode(), block);
  EXPECT_EQ(r.word(2), 0xA1B2C3D4u);
  // Just the low byte is compared. The other three lie past the last address, and the test leaves
  // open where they come from.
  EXPECT_EQ(r.vm.R[2] & 0xFF, 0x77u);
  EXPECT_EQ(r.word(0x10), 0x55u);
  EXPECT_EQ(r.vm.R[3], 0xFFu);
  EXPECT_EQ(r.vm.R[5], 64u);
}

TEST(FilterVm, ImmediateDestinationChangesTheInstruction) {
  // XCHG with an immediate swaps r0 with the instruction's own value: the
  // second pass sees what the first one stored there.
  FilterAsm a;
  a.op(MOV, R(1), I(2));
  // DEC has to come right before JNZ, since INC sets flags as well and would otherwise decide the
  // loop. With r1 at 2 the body runs twice.
  a.label("loop").op(XCHG, R(0), I(10)).op(INC, R(0)).op(DEC, R(1)).op(JNZ, L("loop")).op(RET);
  FilterRun r;
  r.runCode(a.bytecode(), {});
  EXPECT_EQ(r.vm.R[0], 1u);  // 0 <-> 10, 11 <-> 0, then + 1
}

TEST(FilterVm, JumpFieldsBecomeInstructionIndexes) {
  // From 256 up the field is an absolute index; smaller values are relative to the jump's own
  // index, here 20. So 7 leads forward to 27 and 20 to 32, while 12 leads back to 16 and 250 to 6.
  // 0xFFFFFFFE counts as -2 and gives 18. A result such as 0xFFFFFFD4, or -44, lies outside the
  // program, where a jump ends the run.
  struct Case {
    uint32_t field;
    uint32_t expected;  // for a jump at index 20
  } cases[] = {
      {256 + 3, 3}, {300, 44}, {250, 6}, {200, 0xFFFFFFD4u},
      {20, 32}, {16, 28}, {12, 16}, {8, 12}, {7, 27}, {0, 20}, {0xFFFFFFFE, 18},
  };
  for (const Case& c : cases) {
    FilterAsm a;
    // Twenty fillers put the jump at index 20. The program is not executed, because the conversion
    // happens in prepare.
    for (int i = 0; i < 20; i++) a.op(PRINT);
    a.op(JMP, I(c.field));
    FilterRun r;
    r.prepare(a.bytecode());
    // Guards the access to element 20. The count may be higher than what was written, as a
    // prepared program closes with a return.
    ASSERT_GE(r.def.instructionCount, 21u);
    EXPECT_EQ(r.def.instructions[20].op1.value, c.expected) << c.field;
  }
}

TEST(FilterVm, BudgetRunsOutOnlyAtTransfersAndDisablesTheFilter) {
  FilterAsm a;
  // Output position and size go into the global area before the endless loop, so the failed run
  // has something recognisable to hand back.
  a.op(MOV, A(0x3C020), I(0x100)).op(MOV, A(0x3C01C), I(4));
  a.label("spin").op(INC, R(0)).op(JMP, L("spin"));
  FilterRun r;
  r.prepare(a.bytecode());
  std::vector<uint8_t> out = r.execute(std::vector<uint8_t>(16, 1));
  EXPECT_FALSE(r.ok);
  // One unit for each of the two MOVs and INC/JMP pairs until the budget is
  // spent at a jump.
  EXPECT_EQ(r.vm.R[0], (25000000u - 2) / 2);
  // The output is what the global area names even after a failed run.
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(r.run.output, r.vm.memory + 0x100);
  // The shared code now starts with a return: the next run ends at once.
  EXPECT_EQ(r.def.instructions[0].opcode, 22u);
  // The global area is written anew for each run, so the 0x100 and 4 of the failed run are gone
  // and the whole 16-byte block comes back unfiltered.
  out = r.execute(std::vector<uint8_t>(16, 1));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.vm.R[0], 0u);
  EXPECT_EQ(out.size(), 16u);
}

TEST(FilterVm, BadCheckByteGivesAProgramThatOnlyReturns) {
  FilterAsm a;
  // If this ran, it would set the output size to 0; getting the full block back shows that it did
  // not.
  a.op(MOV, A(0x3C01C), I(0)).op(RET);
  std::vector<uint8_t> code = a.bytecode();
  // Flips one bit, so the check byte no longer equals the XOR of the rest.
  code[0] ^= 1;
  FilterRun r;
  std::vector<uint8_t> block = {1, 2, 3, 4, 5};
  std::vector<uint8_t> out = r.runCode(code, block);
  EXPECT_EQ(r.def.instructionCount, 1u);
  EXPECT_EQ(out, block);
}

TEST(FilterVm, OutputComesFromTheGlobalArea) {
  // Offsets are cut to 18 bits, which turns 0x13FF00 into 0x3FF00. Offset plus size has to stay
  // below 0x40000: 0x3FFF0 + 0x10 just reaches it and yields an empty output at 0.
  struct Case {
    uint32_t offset, size;
    uint32_t wantOffset, wantSize;
  } cases[] = {
      {0x100, 0x10, 0x100, 0x10},
      {0x13FF00, 0x10, 0x3FF00, 0x10},  // masked
      {0x3FFF0, 0x10, 0, 0},            // would reach the end of memory
      {0, 0x40000, 0, 0},
  };
  for (const Case& c : cases) {
    FilterAsm a;
    a.op(MOV, A(0x3C020), I(c.offset)).op(MOV, A(0x3C01C), I(c.size)).op(RET);
    FilterRun r;
    r.runCode(a.bytecode(), {});
    EXPECT_EQ(r.run.output, r.vm.memory + c.wantOffset);
    EXPECT_EQ(r.run.outputSize, c.wantSize);
  }
}

TEST(FilterVm, StaticAndGlobalDataAreLaidOutForTheRun) {
  FilterAsm a;
  a.op(MOV, R(0), A(0x3C000 + 0x40)).op(MOV, R(1), A(0x3C000 + 0x2C)).op(RET);
  FilterRun r;
  r.prepare(a.bytecode({0xDE, 0xAD, 0xBE, 0xEF, 9}));
  EXPECT_EQ(r.def.staticData.size, 5u);
  r.execute({}, {}, 0, 3);
  // Words are little-endian, so the bytes DE AD BE EF read as this value.
  EXPECT_EQ(r.vm.R[0], 0xEFBEADDEu);  // right after the 64 bytes of global data
  EXPECT_EQ(r.vm.R[1], 3u);           // execution count
}

TEST(FilterVm, WrittenSizeReachesR6AndTheGlobalArea) {
  FilterAsm a;
  a.op(MOV, R(0), A(0x3C024)).op(MOV, R(1), A(0x3C028)).op(RET);
  FilterRun r;
  // The size needs more than 32 bits to show the split: the low word goes to 0x3C024 and r6, the
  // high word, 1, to 0x3C028.
  r.runCode(a.bytecode(), {}, {}, 0x123456789ull);
  EXPECT_EQ(r.vm.R[0], 0x23456789u);
  EXPECT_EQ(r.vm.R[1], 1u);
  EXPECT_EQ(r.vm.R[6], 0x23456789u);
}

// The x86 call filter written in bytecode, for comparison with the native one.
FilterAsm x86CallProgram() {
  FilterAsm a;
  // A block of 0x3C000 bytes or more would leave no room below the global area and is not touched.
  a.op(CMP, R(4), I(0x3C000)).op(JAE, L("end"));
  // r1 becomes the length minus 4, the limit for an opcode with a full address behind it. Lengths
  // up to 4 give zero or a borrow, and JBE stops on both.
  a.op(MOV, R(1), R(4)).op(SUB, R(1), I(4)).op(JBE, L("end"));
  a.op(MOV, R(0), I(0));
  a.label("loop").op(CMP, R(0), R(1)).op(JAE, L("end"));
  a.op(MOVZX, R(2), M(0)).op(INC, R(0));
  a.op(CMP, R(2), I(0xE8)).op(JNZ, L("loop"));
  // r3 is the position just after the 0xE8 byte plus the number of bytes written before this
  // block.
  a.op(MOV, R(3), R(0)).op(ADD, R(3), R(6));  // o = p + f
  a.op(MOV, R(2), M(0));
  a.op(CMP, R(2), I(0)).op(JS, L("negative"));
  a.op(CMP, R(2), I(0x1000000)).op(JAE, L("next"));
  // An absolute target becomes a relative one: with 1000 bytes written and 0xE8 at position 0, r3
  // is 1001 and a stored 1500 turns into 499.
  a.op(SUB, R(2), R(3)).op(MOV, M(0), R(2)).op(JMP, L("next"));
  // The sum goes to r5 so that r2 keeps the address. If it is still negative the address stays;
  // otherwise 0x1000000 is added, so -100 with r3 = 1001 becomes 0xFFFF9C.
  a.label("negative").op(MOV, R(5), R(2)).op(ADD, R(5), R(3)).op(JS, L("next"));
  a.op(ADD, R(2), I(0x1000000)).op(MOV, M(0), R(2));
  // The four address bytes are skipped even when they were not changed, so an 0xE8 inside them is
  // not taken for an opcode.
  a.label("next").op(ADD, R(0), I(4)).op(JMP, L("loop"));
  a.label("end").op(RET);
  return a;
}

TEST(FilterVm, X86CallInBytecodeMatchesTheNativeFilter) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(5);
  for (uint32_t size : {0u, 4u, 5u, 9u, 1000u, 70000u}) {
    std::vector<uint8_t> block(size);
    // Making at least about a quarter of the bytes 0xE8 gives many calls, some of them inside the
    // address bytes of another.
    for (auto& b : block) b = rng() % 4 == 0 ? 0xE8 : uint8_t(rng());
    // The last value lets the position sums cross 0x80000000 within a block, which exercises the
    // sign tests.
    for (uint64_t written : {0ull, 1000ull, 0x7FFFFFF0ull}) {
      SCOPED_TRACE(testing::Message() << size << " at " << written);
      FilterRun interpreted, native;
      std::vector<uint8_t> a = interpreted.runCode(x86CallProgram().bytecode(), block, {}, written);
      std::vector<uint8_t> b =
          native.runCode(standardFilterBytecode(StandardFilter::X86Call), block, {}, written);
      // Opcode 40 lies past the assembler's last one, 39, and shows that prepare recognised the
      // standard filter. Without this check the test might compare the interpreter with itself.
      ASSERT_EQ(native.def.instructions[0].opcode, 40u);
      EXPECT_TRUE(interpreted.ok);
      EXPECT_EQ(a, b);
      if (size <= 4) {
        EXPECT_EQ(b, block);
      }
    }
  }
}

TEST(FilterVm, LongOrRandomBytecodeStaysInsideAndEnds) {
  std::mt19937 rng(7);
  for (uint32_t size : {1u, 2u, 3u, 17u, 0x8000u, 0x8001u, 0xFFFFu}) {
    std::vector<uint8_t> code(size);
    for (auto& b : code) b = uint8_t(rng());
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    // The check byte has to be right, or prepare would reject the code and the random bytes would
    // not be decoded.
    code[0] = x;
    FilterRun r;
    r.runCode(code, std::vector<uint8_t>(100, 0x55));
    EXPECT_GE(r.def.instructionCount, 1u);
    // Whatever the bytes decode to, the program must close with RET, so that execution cannot run
    // past the last instruction. The run's ok flag is not checked, since a random program may use
    // up its budget.
    EXPECT_EQ(r.def.instructions[r.def.instructionCount - 1].opcode, 22u);
  }
}

}  // namespace
