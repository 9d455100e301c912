// Fuzzes the filter machine: arbitrary bytecode (with its check byte made
// valid half of the time, so that real programs get parsed) is prepared and
// run twice through a run that shares the code, with registers and global
// data from the input. Every run must end inside the machine's memory, and
// the output must lie inside it. A selector byte can also pick a standard
// filter with hostile registers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FilterVm* vm = nullptr;
  if (vm == nullptr) {
    vm = new FilterVm();
    vm->ensureMemory();
  }
  if (size < 32) return 0;
  uint8_t mode = data[0];
  uint32_t regs[7];
  std::memcpy(regs, data + 1, sizeof(regs));
  data += 29;
  size -= 29;

  std::vector<uint8_t> code(data, data + size);
  if (mode & 1) {
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
  }
  if (mode & 2) regs[4] &= 0x3FFFF;  // plausible block lengths too

  FilterProgram def;
  if ((mode & 0x1C) == 0x1C && !code.empty()) {
    // A standard filter, chosen by the next bits, with the input's registers.
    def.addInstruction().opcode = FilterVm::opcodeStandard;
    def.instructions[0].op1.kind = operandImmediate;
    def.instructions[0].op1.value = 1 + (mode >> 5) % 7;
    def.addInstruction().opcode = FilterVm::opcodeRet;
  } else {
    vm->prepare(code.data(), uint32_t(code.size()), def);
  }
  for (int pass = 0; pass < 2; pass++) {
    FilterProgram run;
    run.shareCodeOf(def);
    std::memcpy(run.initRegisters, regs, sizeof(regs));
    run.setRunGlobals(regs[4], uint32_t(pass), data, uint32_t(size < 256 ? size : 256));
    run.setWrittenSize(uint64_t(regs[6]) << (pass * 8));
    vm->setMemory(0, data, uint32_t(size));
    vm->execute(run);
    if (run.output < vm->memory ||
        run.output + run.outputSize > vm->memory + FilterVm::memorySize)
      std::abort();
    if (run.outputSize > 0 && (run.output[0] | run.output[run.outputSize - 1]) == 0x100)
      std::abort();  // touch both ends
  }
  return 0;
}
