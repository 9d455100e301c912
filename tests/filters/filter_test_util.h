// Runs bytecode the way the decoder schedules a filter run: a definition
// prepared once, a run sharing its code, the fixed global area, the block
// loaded at address 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/filter_vm.h"

enum : uint32_t { CF = 1, ZF = 2, SF = 0x80000000u };

struct FilterRun {
  FilterVm vm;
  FilterProgram def;
  FilterProgram run;
  bool ok = false;

  FilterRun() { vm.ensureMemory(); }

  void prepare(const std::vector<uint8_t>& code) {
    vm.prepare(code.data(), uint32_t(code.size()), def);
  }

  // Runs the prepared definition over `block` with registers r0..r6 as given
  // (r3 = 0x3C000 and r4 = block length unless `regs` names them).
  std::vector<uint8_t> execute(const std::vector<uint8_t>& block,
                               std::vector<uint32_t> regs = {}, uint64_t writtenSize = 0,
                               uint32_t execCount = 0) {
    run.shareCodeOf(def);
    uint32_t r[7] = {0, 0, 0, 0x3C000, uint32_t(block.size()), execCount, 0};
    for (size_t i = 0; i < regs.size() && i < 7; i++) r[i] = regs[i];
    std::memcpy(run.initRegisters, r, sizeof(r));
    run.setRunGlobals(uint32_t(block.size()), execCount, nullptr, 0);
    run.setWrittenSize(writtenSize);
    if (!block.empty()) vm.setMemory(0, block.data(), uint32_t(block.size()));
    ok = vm.execute(run);
    return std::vector<uint8_t>(run.output, run.output + run.outputSize);
  }

  std::vector<uint8_t> runCode(const std::vector<uint8_t>& code, const std::vector<uint8_t>& block,
                               std::vector<uint32_t> regs = {}, uint64_t writtenSize = 0) {
    prepare(code);
    return execute(block, regs, writtenSize);
  }

  uint32_t word(uint32_t address) const {
    uint32_t v;
    std::memcpy(&v, vm.memory + address, 4);
    return v;
  }
};
