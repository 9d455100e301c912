// A small assembler for filter bytecode, so that tests can run real programs
// through the interpreter. Jumps to labels use the absolute form (value
// target + 256); `raw` immediates let a test write any jump field.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/filter_emitter.h"

// The order is part of the encoding: an entry's value is its opcode number, RET being 22, so
// inserting or moving one changes the bytecode.
enum AsmOp : uint32_t {
  MOV = 0, CMP, ADD, SUB, JZ, JNZ, INC, DEC, JMP, XOR, AND, OR, TEST, JS, JNS, JB, JBE, JA,
  JAE, PUSH, POP, CALL, RET, NOT, SHL, SHR, SAR, NEG, PUSHA, POPA, PUSHF, POPF, MOVZX,
  MOVSX, XCHG, MUL, DIV, ADC, SBB, PRINT
};

struct AsmOperand {
  enum Kind { none, reg, imm, mem, memAbs, label } kind = none;
  uint32_t r = 0;
  uint32_t value = 0;  // immediate, or displacement
  std::string name;
};

inline AsmOperand R(uint32_t r) { AsmOperand o; o.kind = AsmOperand::reg; o.r = r; return o; }
inline AsmOperand I(uint32_t v) { AsmOperand o; o.kind = AsmOperand::imm; o.value = v; return o; }
// [r + disp]; disp 0 uses the short form.
inline AsmOperand M(uint32_t r, uint32_t disp = 0) {
  AsmOperand o; o.kind = AsmOperand::mem; o.r = r; o.value = disp; return o;
}
inline AsmOperand A(uint32_t addr) { AsmOperand o; o.kind = AsmOperand::memAbs; o.value = addr; return o; }
inline AsmOperand L(const std::string& name) {
  AsmOperand o; o.kind = AsmOperand::label; o.name = name; return o;
}

class FilterAsm {
 public:
  // Byte form is taken from `byteMode` where the opcode has one.
  FilterAsm& op(AsmOp code, AsmOperand a = AsmOperand(), AsmOperand b = AsmOperand(),
                bool byteMode = false) {
    lines.push_back({code, byteMode, a, b});
    return *this;
  }
  FilterAsm& opb(AsmOp code, AsmOperand a = AsmOperand(), AsmOperand b = AsmOperand()) {
    return op(code, a, b, true);
  }
  FilterAsm& label(const std::string& name) {
    // A label stands for the index of the next instruction, not for a byte or bit position.
    // Defining a name twice keeps the later index.
    labels[name] = uint32_t(lines.size());
    return *this;
  }
  uint32_t size() const { return uint32_t(lines.size()); }

  // The bytecode: check byte, static data (when given), instructions.
  std::vector<uint8_t> bytecode(const std::vector<uint8_t>& staticData = {}) const {
    BitWriter w;
    w.put(0, 8);
    if (staticData.empty()) {
      w.put(0, 1);
    } else {
      w.put(1, 1);
      putFilterNumber(w, uint32_t(staticData.size() - 1));
      for (uint8_t b : staticData) w.put(b, 8);
    }
    for (const Line& l : lines) {
      if (l.code < 8) w.put(l.code, 4);
      else w.put(l.code + 24, 6);
      if (hasByteForm(l.code)) w.put(l.byteMode ? 1 : 0, 1);
      if (l.a.kind != AsmOperand::none) operand(w, l.a, l.byteMode);
      if (l.b.kind != AsmOperand::none) operand(w, l.b, l.byteMode);
    }
    std::vector<uint8_t> code = w.bytes();
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
    return code;
  }

 private:
  struct Line {
    AsmOp code;
    bool byteMode;
    AsmOperand a, b;
  };

  // Must agree with the decoder for each opcode: one flag bit too many or too few shifts
  // everything after it.
  static bool hasByteForm(uint32_t c) {
    switch (c) {
      case JZ: case JNZ: case JMP: case JS: case JNS: case JB: case JBE: case JA: case JAE:
      case PUSH: case POP: case CALL: case RET: case PUSHA: case POPA: case PUSHF: case POPF:
      case MOVZX: case MOVSX: case PRINT:
        return false;
      default:
        return true;
    }
  }

  void operand(BitWriter& w, const AsmOperand& o, bool byteMode) const {
    switch (o.kind) {
      case AsmOperand::reg:
        w.put(8 | o.r, 4);
        break;
      case AsmOperand::imm:
        w.put(0, 2);
        if (byteMode) w.put(o.value & 0xFF, 8);
        else putFilterNumber(w, o.value);
        break;
      case AsmOperand::label: {
        auto it = labels.find(o.name);
        if (it == labels.end()) throw std::runtime_error("no label " + o.name);
        w.put(0, 2);
        putFilterNumber(w, it->second + 256);
        break;
      }
      case AsmOperand::mem:
        if (o.value == 0) {
          w.put(2, 3);
          w.put(o.r, 3);
        } else {
          w.put(6, 4);
          w.put(o.r, 3);
          putFilterNumber(w, o.value);
        }
        break;
      case AsmOperand::memAbs:
        w.put(7, 4);
        putFilterNumber(w, o.value);
        break;
      default:
        break;
    }
  }

  std::vector<Line> lines;
  std::map<std::string, uint32_t> labels;
};
