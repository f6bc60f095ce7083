/*
 * Turns one decoded instruction into a line of text and supplies the cycle counts the interpreter
 * charges. format_ir writes the shared prefix, then picks an operand layout by operation and hands
 * shifted operands, transfers and register lists to the append helpers, which add to the same
 * string. The name and condition tables are indexed by enum value, so their order must follow the
 * enums in instr.h. The two cycle functions are pure and keep no state.
 */
#include "armv4t/format.h"

#include <cstdio>

namespace armv4t {

namespace {

// Indexed by the numeric value of IrOp, so a new operation needs its name at the same position and
// a larger kIrOpCount. A list that is too short would still compile and leave null pointers at the
// end.
constexpr const char* kOpNames[kIrOpCount] = {
    "UND", "and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "tst", "teq",
    "cmp", "cmn", "orr", "mov", "bic", "mvn", "b", "bl", "bx", "blx", "bl.hi",
    "bl.lo", "ldr", "str", "ldrb", "strb", "ldrh", "strh", "ldrsb", "ldrsh", "ldm",
    "stm", "swp", "swpb", "mul", "mla", "umull", "umlal", "smull", "smlal", "swi",
    "mrs", "msr"};

// Entry 14, AL, is the empty string, so an unconditional instruction prints no suffix.
constexpr const char* kCondNames[16] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc",
                                        "hi", "ls", "ge", "lt", "gt", "le", "", "nv"};

template <typename... Args>
void put(std::string& out, const char* fmt, Args... args) {
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  // snprintf returns the length the full text would have had, not what was stored. A result of 96
  // or more means the text was cut, and only the 95 characters before the terminator are appended;
  // an error (negative) appends nothing.
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void put_raw(std::string& out, const Instr& i) { put(out, "raw=0x%08x", static_cast<unsigned>(i.raw)); }

void append_transfer(std::string& out, const Instr& i) {
  const MemOperand& m = i.mem;
  put(out, "r%u,[r%u", unsigned(i.rd), unsigned(m.rn));
  // The bracket closes before the offset for post-indexed forms, "r0,[r1],#0x4", and after it for
  // pre-indexed ones, "r0,[r1,#0x4]!".
  if (!m.pre) out += ']';
  if (m.reg_offset) {
    put(out, ",%sr%u", m.up ? "+" : "-", unsigned(m.rm));
  } else if (m.imm != 0) {
    put(out, ",#%s0x%x", m.up ? "" : "-", static_cast<unsigned>(m.imm));
  }
  if (m.pre) {
    out += ']';
    if (m.writeback) out += '!';
  }
}

void append_block(std::string& out, const Instr& i) {
  const BlockOperand& b = i.block;
  put(out, "r%u%s%s,", unsigned(b.rn), b.writeback ? "!" : "", b.user_bank ? "^" : "");
  out += '{';
  bool first = true;
  // Registers are listed one by one in ascending order, without ranges: a list of 0x000D prints
  // {r0,r2,r3}.
  for (unsigned r = 0; r < 16; ++r) {
    if (!(b.list & (1u << r))) continue;
    if (!first) out += ',';
    put(out, "r%u", r);
    first = false;
  }
  out += '}';
}

}  // namespace

const char* ir_op_name(IrOp op) {
  // The cast lets one unsigned comparison reject every value outside the table.
  auto n = static_cast<u32>(op);
  return n < kIrOpCount ? kOpNames[n] : "?";
}

const char* cond_text(Cond cond) {
  auto n = static_cast<u32>(cond);
  return n < 16 ? kCondNames[n] : "??";
}

// Prints an immediate in its already rotated form, a plain register when the shift is LSL by
// immediate zero, and otherwise the register with its shift. The amount is shown as encoded.
void append_op2(std::string& out, const Op2& op2) {
  char buf[64];
  int n;
  if (!op2.is_reg) {
    n = std::snprintf(buf, sizeof buf, "#0x%x", static_cast<unsigned>(op2.imm));
  } else if (op2.shift == ShiftType::LSL && !op2.shift_by_reg && op2.shift_amount == 0) {
    n = std::snprintf(buf, sizeof buf, "r%u", unsigned(op2.rm));
  } else {
    static constexpr const char* kShift[5] = {"lsl", "lsr", "asr", "ror", "rrx"};
    auto s = static_cast<u32>(op2.shift);
    const char* name = s < 5 ? kShift[s] : "?";
    // RRX rotates by one bit through the carry and has no amount to print, so it is tested before
    // the two forms that print one.
    if (op2.shift == ShiftType::RRX) {
      n = std::snprintf(buf, sizeof buf, "r%u,%s", unsigned(op2.rm), name);
    } else if (op2.shift_by_reg) {
      n = std::snprintf(buf, sizeof buf, "r%u,%s r%u", unsigned(op2.rm), name, unsigned(op2.shift_amount));
    } else {
      n = std::snprintf(buf, sizeof buf, "r%u,%s #%u", unsigned(op2.rm), name, unsigned(op2.shift_amount));
    }
  }
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// An ADD at 0x08000100 in ARM state with S set, condition AL, rd 0, rn 1 and immediate 4 becomes
// "08000100 A adds r0,r1,#0x4". The condition comes before the S suffix.
std::string format_ir(const Instr& i) {
  std::string out;
  out.reserve(48);
  put(out, "%08x %s %s%s%s ", static_cast<unsigned>(i.addr), i.thumb ? "T" : "A", ir_op_name(i.op),
      cond_text(i.cond), i.s ? "s" : "");
  // Operand fields are not consulted for an undefined instruction; the raw word is shown instead.
  if (i.undefined) {
    put_raw(out, i);
    return out;
  }
  switch (i.op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD:
    case IrOp::ADC: case IrOp::SBC: case IrOp::RSC: case IrOp::ORR: case IrOp::BIC:
      put(out, "r%u,r%u,", unsigned(i.rd), unsigned(i.rn));
      append_op2(out, i.op2);
      break;
    case IrOp::TST: case IrOp::TEQ: case IrOp::CMP: case IrOp::CMN:
      put(out, "r%u,", unsigned(i.rn));
      append_op2(out, i.op2);
      break;
    case IrOp::MOV: case IrOp::MVN:
      put(out, "r%u,", unsigned(i.rd));
      append_op2(out, i.op2);
      break;
    case IrOp::B: case IrOp::BL: case IrOp::BL_HI: case IrOp::BL_LO:
      put(out, "0x%08x", static_cast<unsigned>(i.target));
      break;
    case IrOp::BX: case IrOp::BLX:
      put(out, "r%u", unsigned(i.rm));
      break;
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB:
    case IrOp::LDRH: case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
      append_transfer(out, i);
      break;
    case IrOp::LDM: case IrOp::STM:
      append_block(out, i);
      break;
    case IrOp::MUL:
      put(out, "r%u,r%u,r%u", unsigned(i.rd), unsigned(i.rm), unsigned(i.rs));
      break;
    case IrOp::MLA:
      put(out, "r%u,r%u,r%u,r%u", unsigned(i.rd), unsigned(i.rm), unsigned(i.rs), unsigned(i.rn));
      break;
    case IrOp::SWI:
      put(out, "#0x%x", static_cast<unsigned>(i.aux_imm));
      break;
    case IrOp::MRS:
      put(out, "r%u,%s", unsigned(i.rd), i.use_spsr ? "spsr" : "cpsr");
      break;
    case IrOp::MSR: {
      static constexpr char kFields[4] = {'c', 'x', 's', 'f'};
      out += i.use_spsr ? "spsr" : "cpsr";
      out += '_';
      // Bit 0 of the mask gives c and bit 3 gives f, so a mask of 9 prints "cpsr_cf".
      for (unsigned b = 0; b < 4; ++b) {
        if (i.psr_mask & (1u << b)) out += kFields[b];
      }
      out += ',';
      if (i.op2.is_reg) {
        put(out, "r%u", unsigned(i.op2.rm));
      } else {
        put(out, "#0x%x", static_cast<unsigned>(i.op2.imm));
      }
      break;
    }
    // Operations without a layout of their own, such as the swaps and long multiplies, show the
    // raw word.
    default:
      put_raw(out, i);
      break;
  }
  return out;
}

// Base cost only: step adds bus cycles, multiplier waits, a register-specified shift and the
// refill after a non-branch writes R15. The branches listed at 3 already include their refill.
u32 instr_cycle_base(IrOp op) {
  switch (op) {
    case IrOp::B: case IrOp::BL: case IrOp::BX: case IrOp::BLX: case IrOp::BL_LO:
    case IrOp::SWP: case IrOp::SWPB: case IrOp::SWI:
      return 3;
    case IrOp::LDR: case IrOp::LDRB: case IrOp::LDRH: case IrOp::LDRSB: case IrOp::LDRSH:
    case IrOp::LDM:
      return 2;
    default:
      return 1;
  }
}

// The multiplier stops early when the remaining high bits of rs are all zero or, for signed forms,
// all one. 0x00001234 needs two steps; 0xFFFFFF80 needs one when signed but four when unsigned.
// extra is added for accumulate and long forms.
u32 mul_wait_cycles(u32 rs, bool is_signed, u32 extra) {
  auto fits = [&](u32 shift) {
    u32 top = rs >> shift;
    return top == 0 || (is_signed && top == (0xFFFFFFFFu >> shift));
  };
  u32 m = fits(8) ? 1 : fits(16) ? 2 : fits(24) ? 3 : 4;
  return extra + m;
}

}  // namespace armv4t
