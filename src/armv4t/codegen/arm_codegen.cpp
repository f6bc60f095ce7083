/*
 * Lowers decoded ARM and Thumb instructions to C text that works on g_cpu and calls runtime
 * helpers. emit_instr wraps a lowering in a frame that sets R15, polls for a yield, tests the
 * condition, runs the body, then advances R15 and charges the cycles; emit_body picks the routine
 * for the opcode. A body that jumps leaves the frame early, so it has to charge its own cycles
 * first. Local names carry the instruction's address, which lets many instructions share one C
 * function. Whatever is known at translation time, such as a read of R15, becomes a constant.
 */
#include "armv4t/codegen/arm_codegen.h"

#include <cstdio>

#include "armv4t/format.h"
#include "common/appendf.h"

namespace armv4t {

namespace {

using halvern::appendf;

std::string hex(u32 x) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08Xu", static_cast<unsigned>(x));
  return b;
}

// Keeps local names apart within one generated function; emitting the same address twice in one C
// scope would declare the same locals twice.
std::string suffix(const Instr& in) {
  char b[16];
  std::snprintf(b, sizeof b, "_%08X", static_cast<unsigned>(in.addr));
  return b;
}

std::string cyc_var_for(const Instr& in) { return "_cyc" + suffix(in); }

// R15 reads as a constant two instructions ahead: at 0x08000100 it is 0x08000108 in ARM state and
// 0x08000104 in Thumb. The stored g_cpu.R[15] would not do, as the frame sets it to the
// instruction's own address.
std::string read_reg_expr(u8 n, const Instr& in) {
  if (n != 15) return "g_cpu.R[" + std::to_string(n) + "]";
  return hex(in.thumb ? in.addr + 4 : in.addr + 8);
}

std::string dec(u32 v) { return std::to_string(v); }

// Target of a BL that is to be lowered as a plain jump, or null when the context has no such map
// or no entry for the address. The pointer leads into the context's map, so it is valid only as
// long as that entry is.
const u32* link_branch_target(const CodegenCtx& ctx, u32 addr) {
  if (!ctx.bl_as_branch) return nullptr;
  auto it = ctx.bl_as_branch->find(addr);
  return it == ctx.bl_as_branch->end() ? nullptr : &it->second;
}

bool is_compare(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }

// A range test, so the operations from AND to MVN have to stay contiguous in IrOp.
bool is_data_processing(IrOp op) { return op >= IrOp::AND && op <= IrOp::MVN; }

bool writes_rd_dp(IrOp op) { return is_data_processing(op) && !is_compare(op); }

bool is_single_load(IrOp op) {
  return op == IrOp::LDR || op == IrOp::LDRB || op == IrOp::LDRH || op == IrOp::LDRSB || op == IrOp::LDRSH;
}

// C condition for the modes that own an SPSR: neither User (0x10) nor System (0x1F). System is
// left out although it is privileged, as it has no saved status to restore.
const char* kPriv = "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)";

// Counterpart of decode_op2: 2 means nothing was rotated, so the carry out is the current C flag.
std::string imm_carry_text(u32 c) { return c == 2 ? "cpsr_c()" : c == 1 ? "1u" : "0u"; }

// ---- data processing and status registers ----

Op2Code build_op2(const Instr& in, const CodegenCtx& ctx, const std::string& I) {
  // The result has three parts: setup lines that must be emitted before use, an expression for the
  // operand and one for the shifter's carry out. A plain immediate needs no setup.
  Op2Code oc;
  const std::string X = suffix(in);
  const u32 A = in.addr;
  const Op2& o = in.op2;
  if (!o.is_reg) {
    // For addresses in this set the immediate is asked for at run time, with the decoded value
    // passed along. The carry text still comes from the decoded instruction.
    if (ctx.runtime_imm_pcs && ctx.runtime_imm_pcs->count(A)) {
      const std::string IMM = "_imm" + X;
      oc.setup = I + "uint32_t " + IMM + " = runtime_thumb_alu_immediate(" + hex(A) + ", " + hex(o.imm) + ");\n";
      oc.value = IMM;
    } else {
      oc.value = hex(o.imm);
    }
    oc.carry = imm_carry_text(o.imm_carry);
    return oc;
  }
  const std::string RM = "_rm" + X, OP2 = "_op2" + X, CO = "_co" + X;
  // A shift by register takes an extra cycle, so R15 as the shifted register reads 12 ahead in ARM
  // state instead of 8.
  const std::string R = (o.shift_by_reg && o.rm == 15 && !in.thumb) ? hex(A + 12) : read_reg_expr(o.rm, in);
  std::string& s = oc.setup;
  s += I + "uint32_t " + RM + " = " + R + ";\n";
  s += I + "uint32_t " + OP2 + ";\n";
  s += I + "uint32_t " + CO + ";\n";
  if (o.shift_by_reg) {
    const std::string CNT = "_cnt" + X;
    const u8 rs = o.shift_amount;
    const std::string SV = rs == 15 ? hex(in.thumb ? A + 8 : A + 12) : "g_cpu.R[" + dec(rs) + "]";
    // Only the low byte of the count register matters: 0x100 counts as 0 and leaves both value and
    // carry as they were. Counts of 32 and up get text of their own, because C leaves shifts of
    // that size undefined.
    s += I + "uint32_t " + CNT + " = (" + SV + ") & 0xFFu;\n";
    const std::string zero = I + "if (" + CNT + " == 0)      { " + OP2 + " = " + RM + "; " + CO + " = cpsr_c(); }\n";
    const std::string big_else = I + "else" + std::string(32, ' ') + "{ ";
    switch (o.shift) {
      case ShiftType::LSL:
        s += zero;
        s += I + "else if (" + CNT + " < 32) { " + OP2 + " = " + RM + " << " + CNT + "; " + CO + " = (" + RM +
             " >> (32u - " + CNT + ")) & 1u; }\n";
        // LSL by exactly 32 still moves bit 0 into the carry; beyond 32 both result and carry are
        // 0.
        s += I + "else if (" + CNT + " == 32){ " + OP2 + " = 0u; " + CO + " = " + RM + " & 1u; }\n";
        s += big_else + OP2 + " = 0u; " + CO + " = 0u; }\n";
        break;
      case ShiftType::LSR:
        s += zero;
        s += I + "else if (" + CNT + " < 32) { " + OP2 + " = " + RM + " >> " + CNT + "; " + CO + " = (" + RM +
             " >> (" + CNT + " - 1u)) & 1u; }\n";
        s += I + "else if (" + CNT + " == 32){ " + OP2 + " = 0u; " + CO + " = (" + RM + " >> 31) & 1u; }\n";
        s += big_else + OP2 + " = 0u; " + CO + " = 0u; }\n";
        break;
      case ShiftType::ASR:
        s += zero;
        s += I + "else if (" + CNT + " < 32) { " + OP2 + " = (uint32_t)((int32_t)" + RM + " >> " + CNT + "); " + CO +
             " = (" + RM + " >> (" + CNT + " - 1u)) & 1u; }\n";
        // From 32 up, ASR fills result and carry with the sign bit, so no separate case for 32 is
        // needed.
        s += big_else + OP2 + " = (" + RM + " & 0x80000000u) ? 0xFFFFFFFFu : 0u; " + CO + " = (" + RM +
             " >> 31) & 1u; }\n";
        break;
      case ShiftType::ROR:
        s += zero;
        // The rotation is the count modulo 32. A count of 32 leaves the value as it is but takes
        // the carry from bit 31, whereas a count of 0 keeps the old C.
        s += I + "else { uint32_t _n = " + CNT + " & 31u; " + "if (_n == 0) { " + OP2 + " = " + RM + "; " + CO +
             " = (" + RM + " >> 31) & 1u; } " + "else { " + OP2 + " = (" + RM + " >> _n) | (" + RM +
             " << (32u - _n)); " + CO + " = (" + OP2 + " >> 31) & 1u; } }\n";
        break;
      // decode_op2 fills the shift kind from two bits when the count is in a register, so RRX is
      // not expected here. The zeros keep the two locals assigned after the runtime call.
      case ShiftType::RRX: {
        char b[96];
        std::snprintf(b, sizeof b, "runtime_unimplemented_op(\"reg-shift RRX\", 0x%xu);\n", static_cast<unsigned>(A));
        s += I + b;
        s += I + OP2 + " = 0u; " + CO + " = 0u;\n";
        break;
      }
    }
  } else {
    const u32 n = o.shift_amount;
    switch (o.shift) {
      case ShiftType::LSL:
        // LSL #4 takes its carry from bit 28, the last bit pushed out. LSL #0 is the plain
        // register and keeps C.
        if (n) {
          s += I + OP2 + " = " + RM + " << " + dec(n) + ";\n";
          s += I + CO + " = (" + RM + " >> " + dec(32 - n) + ") & 1u;\n";
        } else {
          s += I + OP2 + " = " + RM + ";\n";
          s += I + CO + " = cpsr_c();\n";
        }
        break;
      case ShiftType::LSR:
        // An encoded amount of 0 means 32 for LSR and ASR: the result is zero or sign fill, and
        // bit 31 is the carry.
        if (n) {
          s += I + OP2 + " = " + RM + " >> " + dec(n) + ";\n";
          s += I + CO + " = (" + RM + " >> " + dec(n - 1) + ") & 1u;\n";
        } else {
          s += I + OP2 + " = 0u;\n";
          s += I + CO + " = (" + RM + " >> 31) & 1u;\n";
        }
        break;
      case ShiftType::ASR:
        if (n) {
          s += I + OP2 + " = (uint32_t)((int32_t)" + RM + " >> " + dec(n) + ");\n";
          s += I + CO + " = (" + RM + " >> " + dec(n - 1) + ") & 1u;\n";
        } else {
          s += I + OP2 + " = (" + RM + " & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n";
          s += I + CO + " = (" + RM + " >> 31) & 1u;\n";
        }
        break;
      case ShiftType::ROR:
        if (n) {
          s += I + OP2 + " = (" + RM + " >> " + dec(n) + ") | (" + RM + " << " + dec(32 - n) + ");\n";
          s += I + CO + " = (" + OP2 + " >> 31) & 1u;\n";
          break;
        }
        // ROR #0 is handled as RRX, which moves the old C flag into bit 31 and bit 0 out to the
        // carry.
        [[fallthrough]];
      case ShiftType::RRX:
        s += I + OP2 + " = (" + RM + " >> 1) | (cpsr_c() << 31);\n";
        s += I + CO + " = " + RM + " & 1u;\n";
        break;
    }
  }
  oc.value = OP2;
  oc.carry = CO;
  return oc;
}

// Operands and result go into locals before a register is written, so Rd may equal Rn or Rm and
// the flag helpers still see the values the operation used. Returns false with nothing appended
// for other opcodes.
bool emit_data_processing(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
  if (!is_data_processing(in.op)) return false;
  const std::string X = suffix(in);
  const u32 A = in.addr;
  const std::string CYC = cyc_var_for(in);
  const std::string RN = "_rn" + X, RES = "_r" + X, PCV = "_pc" + X;
  const Op2Code oc = build_op2(in, ctx, I);
  const std::string& VAL = oc.value;
  out += oc.setup;
  if (in.op != IrOp::MOV && in.op != IrOp::MVN) {
    // The extra cycle of a shift by register also makes R15 read 12 ahead as the first operand.
    const std::string V = (!in.thumb && in.rn == 15 && in.op2.is_reg && in.op2.shift_by_reg) ? hex(A + 12)
                                                                                             : read_reg_expr(in.rn, in);
    // Thumb PC-relative adds start from the word-aligned PC: at 0x08000102 the PC reads 0x08000106
    // and is used as 0x08000104.
    const char* T = (in.thumb && in.rn == 15 && !in.op2.is_reg) ? " & ~3u" : "";
    out += I + "uint32_t " + RN + " = " + V + T + ";\n";
  }
  out += I + "uint32_t " + RES + ";\n";
  std::string line;
  switch (in.op) {
    case IrOp::AND: case IrOp::TST: line = RN + " & " + VAL; break;
    case IrOp::EOR: case IrOp::TEQ: line = RN + " ^ " + VAL; break;
    case IrOp::SUB: case IrOp::CMP: line = RN + " - " + VAL; break;
    case IrOp::RSB: line = VAL + " - " + RN; break;
    case IrOp::ADD: case IrOp::CMN: line = RN + " + " + VAL; break;
    case IrOp::ADC: line = RN + " + " + VAL + " + cpsr_c()"; break;
    // C set means no borrow, so one more is taken off only when C is clear: 5 - 3 gives 2 with C
    // set and 1 without.
    case IrOp::SBC: line = RN + " - " + VAL + " - (1u - cpsr_c())"; break;
    case IrOp::RSC: line = VAL + " - " + RN + " - (1u - cpsr_c())"; break;
    case IrOp::ORR: line = RN + " | " + VAL; break;
    case IrOp::MOV: line = VAL; break;
    case IrOp::BIC: line = RN + " & ~(" + VAL + ")"; break;
    default: line = "~(" + VAL + ")"; break;  // MVN
  }
  out += I + RES + " = " + line + ";\n";
  const bool compare = is_compare(in.op);
  if (in.s) {
    // With S and Rd = R15, a mode that has an SPSR makes an exception return: the runtime gets the
    // result and no flags are set from it. In User and System mode the text carries on to the
    // ordinary flag update and jump.
    if (!compare && in.rd == 15) {
      out += I + "if (" + kPriv + ") {\n";
      out += I + "    runtime_tick(" + CYC + ");\n";
      out += I + "    runtime_exception_return(" + RES + ");\n";
      out += I + "    return;\n";
      out += I + "}\n";
    }
    switch (in.op) {
      case IrOp::AND: case IrOp::EOR: case IrOp::TST: case IrOp::TEQ:
      case IrOp::ORR: case IrOp::MOV: case IrOp::BIC: case IrOp::MVN:
        out += I + "arm_set_nzc_logic(" + RES + ", " + oc.carry + ");\n";
        break;
      case IrOp::SUB: case IrOp::CMP: out += I + "arm_set_nzcv_sub(" + RN + ", " + VAL + ", " + RES + ");\n"; break;
      // RSB and RSC reuse the subtract helpers with the operands swapped, matching the order of
      // the subtraction above.
      case IrOp::RSB: out += I + "arm_set_nzcv_sub(" + VAL + ", " + RN + ", " + RES + ");\n"; break;
      case IrOp::ADD: case IrOp::CMN: out += I + "arm_set_nzcv_add(" + RN + ", " + VAL + ", " + RES + ");\n"; break;
      case IrOp::ADC: out += I + "arm_set_nzcv_adc(" + RN + ", " + VAL + ", cpsr_c(), " + RES + ");\n"; break;
      case IrOp::SBC: out += I + "arm_set_nzcv_sbc(" + RN + ", " + VAL + ", cpsr_c(), " + RES + ");\n"; break;
      default: out += I + "arm_set_nzcv_sbc(" + VAL + ", " + RN + ", cpsr_c(), " + RES + ");\n"; break;  // RSC
    }
    // Only ARM has the mode-restoring compare; Thumb CMP PC, Rm only sets the flags.
    if (compare && in.rd == 15 && !in.thumb) {
      out += I + "if (" + kPriv + ") {\n";
      out += I + "    runtime_restore_cpsr_from_spsr();\n";
      out += I + "}\n";
    }
  }
  if (compare) return true;
  if (in.rd != 15) {
    out += I + "g_cpu.R[" + dec(in.rd) + "] = " + RES + ";\n";
    return true;
  }
  // Writing R15 this way does not change state: the target is aligned for the current one, and bit
  // 0 does not select Thumb as it does for BX. The cycles are charged here because the return
  // skips the frame's tail.
  out += I + "uint32_t " + PCV + " = " + RES + (in.thumb ? " & ~1u" : " & ~3u") + ";\n";
  out += I + "g_cpu.R[15] = " + PCV + ";\n";
  out += I + "runtime_tick(" + CYC + ");\n";
  const Op2& o = in.op2;
  // MOV PC, LR is a usual way to return, so the runtime is asked first whether this C function
  // should simply return to its caller; otherwise the target is dispatched.
  if (in.op == IrOp::MOV && o.is_reg && o.rm == 14 && !o.shift_by_reg && o.shift_amount == 0)
    out += I + "if (runtime_call_should_return(" + PCV + ")) return;\n";
  out += I + "runtime_dispatch(" + PCV + ");\n";
  out += I + "return;\n";
  return true;
}

void emit_mrs(std::string& out, const Instr& in, const std::string& I) {
  out += I + "g_cpu.R[" + dec(in.rd) + "] = " + (in.use_spsr ? "runtime_mrs_spsr" : "runtime_mrs_cpsr") + "();\n";
}

void emit_msr(std::string& out, const Instr& in, const std::string& I) {
  const std::string MV = "_msrv" + suffix(in);
  out += I + "uint32_t " + MV + ";\n";
  if (in.op2.is_reg)
    out += I + MV + " = g_cpu.R[" + dec(in.op2.rm) + "];\n";
  else
    out += I + MV + " = " + hex(in.op2.imm) + ";\n";
  // The whole value goes to the runtime together with the 4-bit field mask, which says what part
  // of the status register to change.
  out += I + (in.use_spsr ? "runtime_msr_spsr" : "runtime_msr_cpsr") + "(" + MV + ", " + dec(in.psr_mask) + "u);\n";
}

// ---- single, halfword and swap transfers ----

// A base write-back into R15 is a jump to the written address, as on the ARM7TDMI.
void emit_pc_write_back(std::string& out, const Instr& in, const std::string& value, const std::string& I) {
  // Ends the generated function, so this has to be the last text of an instruction, after its
  // transfer and after a loaded register is written.
  out += I + "g_cpu.R[15] = " + value + (in.thumb ? " & ~1u" : " & ~3u") + ";\n";
  out += I + "runtime_tick(" + cyc_var_for(in) + ");\n";
  out += I + "runtime_dispatch(g_cpu.R[15]);\n";
  out += I + "return;\n";
}

// One path serves the single loads and stores: base and offset go into locals, the access address
// and the moved base are derived from them, the wait cycles are added, and then comes the
// transfer. Returns false with nothing appended for other opcodes.
bool emit_memory(std::string& out, const Instr& in, const std::string& I) {
  u32 width;
  bool load;
  switch (in.op) {
    case IrOp::LDR: width = 4; load = true; break;
    case IrOp::STR: width = 4; load = false; break;
    case IrOp::LDRB: case IrOp::LDRSB: width = 1; load = true; break;
    case IrOp::STRB: width = 1; load = false; break;
    case IrOp::LDRH: case IrOp::LDRSH: width = 2; load = true; break;
    case IrOp::STRH: width = 2; load = false; break;
    default: return false;
  }
  const std::string X = suffix(in);
  const u32 A = in.addr;
  const std::string CYC = cyc_var_for(in);
  const std::string BASE = "_base" + X, OFF = "_off" + X, MORM = "_morm" + X, EA = "_ea" + X, POST = "_post" + X,
                    V = "_v" + X;
  const MemOperand& m = in.mem;
  // Thumb literal loads count from the word-aligned PC, as in the PC-relative add.
  out += I + "uint32_t " + BASE + " = " + read_reg_expr(m.rn, in) + (in.thumb && m.rn == 15 ? " & ~3u" : "") + ";\n";
  out += I + "uint32_t " + OFF + ";\n";
  if (!m.reg_offset) {
    out += I + OFF + " = " + hex(m.imm) + ";\n";
  } else {
    out += I + "uint32_t " + MORM + " = " + read_reg_expr(m.rm, in) + ";\n";
    const u32 n = m.shift_amount;
    // The same rules as in build_op2 but without a carry out; an amount of 0 again means 32 for
    // LSR and ASR, and RRX for ROR.
    switch (m.shift) {
      case ShiftType::LSL: out += I + OFF + " = " + MORM + (n ? " << " + dec(n) : std::string()) + ";\n"; break;
      case ShiftType::LSR: out += I + OFF + " = " + (n ? MORM + " >> " + dec(n) : std::string("0u")) + ";\n"; break;
      case ShiftType::ASR:
        if (n)
          out += I + OFF + " = (uint32_t)((int32_t)" + MORM + " >> " + dec(n) + ");\n";
        else
          out += I + OFF + " = (" + MORM + " & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n";
        break;
      case ShiftType::ROR:
        if (n) {
          out += I + OFF + " = (" + MORM + " >> " + dec(n) + ") | (" + MORM + " << " + dec(32 - n) + ");\n";
          break;
        }
        [[fallthrough]];
      case ShiftType::RRX: out += I + OFF + " = (" + MORM + " >> 1) | (cpsr_c() << 31);\n"; break;
    }
  }
  // Pre-indexed transfers access the moved base, post-indexed ones the old base. With base 0x100
  // and offset 4 going up, the access is at 0x104 or 0x100, while the moved base is 0x104 in both
  // cases.
  const std::string E = m.pre ? BASE + (m.up ? " + " : " - ") + OFF : BASE;
  out += I + "uint32_t " + EA + " = " + E + ";\n";
  out += I + "uint32_t " + POST + " = " + BASE + (m.up ? " + " : " - ") + OFF + ";\n";
  // Wait cycles depend on the address, known only at run time, so they are added to the fixed
  // count there. The final 0 marks a non-sequential access.
  out += I + CYC + " += runtime_mem_cycles(" + EA + ", " + dec(width) + "u, 0u);\n";
  const std::string wb_value = m.pre ? EA : POST;
  if (load) {
    out += I + "uint32_t " + V + ";\n";
    switch (in.op) {
      case IrOp::LDR:
        // An unaligned word load reads the aligned word and rotates it: with address bits 1-0
        // equal to 1, the word 0x44332211 loads as 0x11443322. The test for 0 avoids a shift by
        // 32.
        out += I + "{ uint32_t _w = bus_read_u32(" + EA + " & ~3u); uint32_t _rot = (" + EA + " & 3u) * 8u; " + V +
               " = (_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }\n";
        break;
      case IrOp::LDRB: out += I + V + " = bus_read_u8(" + EA + ");\n"; break;
      case IrOp::LDRH:
        // At an odd address LDRH reads the aligned halfword and rotates it by 8, so 0xBBAA loads
        // as 0xAA0000BB.
        out += I + "{ uint32_t _h = bus_read_u16(" + EA + " & ~1u); if (" + EA + " & 1u) " + V +
               " = ((_h >> 8) | (_h << 24)); else " + V + " = _h; }\n";
        break;
      case IrOp::LDRSB: out += I + V + " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + EA + ");\n"; break;
      default:  // LDRSH
        // At an odd address LDRSH acts like LDRSB on that byte.
        out += I + "if (" + EA + " & 1u) " + V + " = (uint32_t)(int32_t)(int8_t)bus_read_u8(" + EA + ");\n";
        out += I + "else " + V + " = (uint32_t)(int32_t)(int16_t)bus_read_u16(" + EA + ");\n";
        break;
    }
    // A base of R15 turns the write-back into a jump, which must wait until Rd is written because
    // it ends the function. If Rd is R15 too, the loaded address is the one jumped to.
    const bool pc_write_back = (m.writeback || !m.pre) && m.rn == 15 && in.rd != 15;
    // The base is written before Rd, and not at all when both are the same register, so the loaded
    // value wins.
    if ((m.writeback || !m.pre) && !pc_write_back) {
      out += I + "if (" + dec(m.rn) + "u != " + dec(in.rd) + "u) g_cpu.R[" + dec(m.rn) + "] = " +
             (m.writeback ? wb_value : POST) + ";\n";
    }
    if (in.rd != 15) {
      out += I + "g_cpu.R[" + dec(in.rd) + "] = " + V + ";\n";
      if (pc_write_back) emit_pc_write_back(out, in, m.writeback ? wb_value : POST, I);
    } else {
      // The ARM7TDMI ignores bits 0-1 of a word loaded into R15 in ARM state.
      const char* mask = in.thumb ? " & ~1u" : " & ~3u";
      out += I + "g_cpu.R[15] = " + V + mask + ";\n";
      out += I + "runtime_tick(" + CYC + ");\n";
      out += I + "runtime_dispatch(" + V + mask + ");\n";
      out += I + "return;\n";
    }
    return true;
  }
  // R15 is stored as the instruction's address plus 12, not the plus 8 that an operand read gives.
  const std::string VAL = in.rd == 15 ? hex(A + 12) : "g_cpu.R[" + dec(in.rd) + "]";
  // Start of the trace line that each store completes with the same aligned address and truncated
  // value it sends to the bus. The trace goes out before the write.
  const std::string trace = I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + hex(A) + ", ";
  switch (in.op) {
    case IrOp::STR:
      out += trace + EA + " & ~3u, " + VAL + ", 4u);\n";
      out += I + "bus_write_u32(" + EA + " & ~3u, " + VAL + ");\n";
      break;
    case IrOp::STRB:
      out += trace + EA + ", (uint32_t)(" + VAL + " & 0xFFu), 1u);\n";
      out += I + "bus_write_u8(" + EA + ", (uint8_t)(" + VAL + " & 0xFFu));\n";
      break;
    default:  // STRH
      out += trace + EA + " & ~1u, (uint32_t)(" + VAL + " & 0xFFFFu), 2u);\n";
      out += I + "bus_write_u16(" + EA + " & ~1u, (uint16_t)(" + VAL + " & 0xFFFFu));\n";
      break;
  }
  // The base moves only after the store, so a store whose Rd is also the base writes the old base.
  if (m.rn == 15 && (m.writeback || !m.pre))
    emit_pc_write_back(out, in, wb_value, I);
  else if (m.writeback || !m.pre)
    out += I + "g_cpu.R[" + dec(m.rn) + "] = " + wb_value + ";\n";
  return true;
}

// The old memory value is read into a local before the store and Rd is written last, so Rd and Rm
// may be the same register. A word swap rotates an unaligned read as LDR does, but stores Rm
// unrotated at the aligned address.
void emit_swap(std::string& out, const Instr& in, const std::string& I) {
  const std::string X = suffix(in);
  const std::string AA = "_a" + X, OO = "_o" + X;
  const std::string rm = "g_cpu.R[" + dec(in.rm) + "]";
  const std::string trace =
      I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + hex(in.addr) + ", ";
  out += I + "uint32_t " + AA + " = g_cpu.R[" + dec(in.rn) + "];\n";
  if (in.op == IrOp::SWP) {
    out += I + "uint32_t " + OO + " = bus_read_u32(" + AA + " & ~3u);\n";
    out += I + "{ uint32_t _rot = (" + AA + " & 3u) * 8u; " + "if (_rot) " + OO + " = (" + OO + " >> _rot) | (" + OO +
           " << (32u - _rot)); }\n";
    out += trace + AA + " & ~3u, " + rm + ", 4u);\n";
    out += I + "bus_write_u32(" + AA + " & ~3u, " + rm + ");\n";
  } else {
    out += I + "uint8_t " + OO + " = bus_read_u8(" + AA + ");\n";
    out += trace + AA + ", (uint32_t)(" + rm + " & 0xFFu), 1u);\n";
    out += I + "bus_write_u8(" + AA + ", (uint8_t)(" + rm + " & 0xFFu));\n";
  }
  out += I + "g_cpu.R[" + dec(in.rd) + "] = " + OO + ";\n";
}

// ---- block transfers ----

bool emit_block_transfer(std::string& out, const Instr& in, const std::string& I) {
  // The lowest register goes to the lowest address whichever way the base moves, so the text works
  // out the lowest address once and steps it by 4 per register.
  if (in.op != IrOp::LDM && in.op != IrOp::STM) return false;
  const std::string X = suffix(in);
  const u32 A = in.addr;
  const std::string CYC = cyc_var_for(in);
  const std::string BB = "_b" + X, AA = "_a" + X, FB = "_fb" + X, PCV = "_pc" + X;
  const BlockOperand& b = in.block;
  const std::string Rn = dec(b.rn);
  const bool L = in.op == IrOp::LDM;
  const std::string PCS = hex(in.thumb ? ((A + 4) & ~2u) + 4 : A + 12);
  const std::string trace = I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, " + hex(A) + ", ";
  out += I + "uint32_t " + BB + " = " + read_reg_expr(b.rn, in) + ";\n";
  // An empty list transfers R15 alone, yet the base moves by 0x40 as if sixteen registers were
  // listed. Going down from 0x200, the access is at 0x1C0 when pre-indexed and at 0x1C4 when
  // post-indexed.
  if (b.list == 0) {
    if (b.up) {
      out += I + "uint32_t " + AA + " = " + BB + (b.pre ? " + 4u" : "") + ";\n";
      out += I + "uint32_t " + FB + " = " + BB + " + 0x40u;\n";
    } else {
      out += I + "uint32_t " + AA + " = " + BB + (b.pre ? " - 0x40u" : " - 0x3Cu") + ";\n";
      out += I + "uint32_t " + FB + " = " + BB + " - 0x40u;\n";
    }
    out += I + CYC + " += runtime_mem_cycles(" + AA + " & ~3u, 4u, 0u);\n";
    if (L) {
      out += I + "uint32_t " + PCV + " = bus_read_u32(" + AA + " & ~3u);\n";
      if (b.writeback) out += I + "g_cpu.R[" + Rn + "] = " + FB + ";\n";
      if (b.user_bank)
        out += I + "if (" + kPriv + ") { runtime_tick(" + CYC + "); runtime_exception_return(" + PCV +
               " & ~1u); return; }\n";
      out += I + "g_cpu.R[15] = " + PCV + " & ~1u;\n";
      out += I + "runtime_tick(" + CYC + ");\n";
      out += I + "runtime_dispatch(g_cpu.R[15]);\n";
      out += I + "return;\n";
    } else {
      out += trace + AA + " & ~3u, " + PCS + ", 4u);\n";
      out += I + "bus_write_u32(" + AA + " & ~3u, " + PCS + ");\n";
      if (b.writeback && b.rn == 15)
        emit_pc_write_back(out, in, FB, I);
      else if (b.writeback)
        out += I + "g_cpu.R[" + Rn + "] = " + FB + ";\n";
    }
    return true;
  }
  u32 n = 0;
  for (u32 r = 0; r < 16; ++r) n += (b.list >> r) & 1u;
  // Three registers with base 0x100 start at 0x100 or 0x104 going up, and at 0xF8 or 0xF4 going
  // down, the second of each pair being pre-indexed. The final base is 0x10C or 0xF4.
  if (b.up)
    out += I + "uint32_t " + AA + " = " + BB + (b.pre ? " + 4u" : "") + ";\n";
  else
    out += I + "uint32_t " + AA + " = " + BB + " - " + dec(b.pre ? 4 * n : 4 * (n - 1)) + "u;\n";
  out += I + "uint32_t " + FB + " = " + BB + (b.up ? " + " : " - ") + dec(4 * n) + "u;\n";
  const bool has_pc = (b.list >> 15) & 1u;
  const bool base_in_list = (b.list >> b.rn) & 1u;
  // An LDM that lists its own base keeps the loaded value, so the write-back is dropped.
  const bool wb_due = b.writeback && !(L && base_in_list);
  bool wb_written = false;
  bool first = true;
  for (u32 r = 0; r < 16; ++r) {
    if (!((b.list >> r) & 1u)) continue;
    // Only the first access is charged as non-sequential; the others follow it at consecutive
    // addresses.
    out += I + CYC + " += runtime_mem_cycles(" + AA + " & ~3u, 4u, " + (first ? "0u" : "1u") + ");\n";
    first = false;
    if (L) {
      // R15 has the highest number, so the other listed registers are already loaded when the loop
      // gets here.
      if (r == 15) {
        out += I + "uint32_t " + PCV + " = bus_read_u32(" + AA + " & ~3u);\n";
        if (b.user_bank) {
          // The base must be written before the exception return: that path leaves the function,
          // and the mode switch may bank in another copy of the register.
          if (wb_due) {
            out += I + "g_cpu.R[" + Rn + "] = " + FB + ";\n";
            wb_written = true;
          }
          out += I + "if (" + kPriv + ") { runtime_tick(" + CYC + "); runtime_exception_return(" + PCV +
                 " & ~1u); return; }\n";
        }
        out += I + "g_cpu.R[15] = " + PCV + " & ~1u;\n";
      } else if (b.user_bank && !has_pc) {
        // The user-bank bit has two meanings for LDM. Without R15 in the list it loads the User
        // registers; with R15 it asks for an exception return and the registers go to the current
        // bank.
        out += I + "runtime_write_user_reg(" + dec(r) + "u, bus_read_u32(" + AA + " & ~3u));\n";
      } else {
        out += I + "g_cpu.R[" + dec(r) + "] = bus_read_u32(" + AA + " & ~3u);\n";
      }
    } else {
      // With write-back, a listed base is stored as its new value unless it is the lowest register
      // in the list, when its old value is stored. STMDB R1!, {R0, R1} stores the new R1, while
      // {R1, R2} stores the old one.
      std::string VAL;
      if (r == 15)
        VAL = PCS;
      else if (b.writeback && r == b.rn && (b.list & ((1u << b.rn) - 1u)))
        VAL = FB;
      else if (b.user_bank)
        VAL = "runtime_read_user_reg(" + dec(r) + "u)";
      else
        VAL = "g_cpu.R[" + dec(r) + "]";
      out += trace + AA + " & ~3u, " + VAL + ", 4u);\n";
      out += I + "bus_write_u32(" + AA + " & ~3u, " + VAL + ");\n";
    }
    out += I + AA + " += 4u;\n";
  }
  if (wb_due && !wb_written && b.rn == 15)
    emit_pc_write_back(out, in, FB, I);
  else if (wb_due && !wb_written)
    out += I + "g_cpu.R[" + Rn + "] = " + FB + ";\n";
  if (L && has_pc) {
    out += I + "runtime_tick(" + CYC + ");\n";
    // Loading R15 from the stack is a common way to return, so with R13 as base the runtime may
    // end the C function here instead of dispatching.
    if (b.rn == 13) out += I + "if (runtime_call_should_return(g_cpu.R[15])) return;\n";
    out += I + "runtime_dispatch(g_cpu.R[15]);\n";
    out += I + "return;\n";
  }
  return true;
}

// ---- branches, multiplies, SWI ----

void emit_direct_branch(std::string& out, u32 target, u32 pc, bool link, u32 return_address, bool thumb,
                        const CodegenCtx& ctx, const std::string& I, const std::string& CYC) {
  // The cases are tried in order: a BL to the next instruction, a backward jump inside the
  // function, a jump to the function's own start, then a transfer by name or through the
  // dispatcher. R15 holds the target before each of them, so a return from the text leaves the
  // guest at the right address.
  const u32 R = return_address & ~1u;
  // Bit 0 of R14 records the Thumb state, so that a later BX comes back in the same state. R is
  // the same address without that bit, fit for comparing with R15.
  if (link) out += I + "g_cpu.R[14] = " + hex((return_address & ~1u) | (thumb ? 1u : 0u)) + ";\n";
  out += I + "g_cpu.R[15] = " + hex(target) + ";\n";
  // A BL to the instruction right after it only loads R14. No return is pushed, and control runs
  // on into the frame's tail.
  if (link && target == return_address) return;
  if (link) out += I + "runtime_call_push_return(" + hex(R) + ");\n";
  // A backward jump within the function becomes a goto, so a loop does not deepen the C stack. The
  // cycles are charged before it because the goto skips the frame's tail, and the yield poll in
  // the frames it runs through can still stop the loop. The target instruction has to carry the
  // matching L_ label.
  if (!link && ctx.function_start <= target && target < ctx.function_end && target < pc) {
    out += I + "if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, " + hex(pc) + ", " + hex(target) +
           ", 0u, 0u);\n";
    out += I + "runtime_tick(" + CYC + ");\n";
    if (ctx.idle_backedges && ctx.idle_backedges->count(pc)) out += I + "runtime_idle_backedge(" + hex(target) + ");\n";
    char label[16];
    std::snprintf(label, sizeof label, "L_%08X", static_cast<unsigned>(target));
    out += I + "goto " + label + ";\n";
    return;
  }
  out += I + "runtime_tick(" + CYC + ");\n";
  // After a call control comes back to this frame, whose tail charges the count again; clearing it
  // keeps the cycles from being counted twice.
  if (link) out += I + CYC + " = 0u;\n";
  // Reached when the jump to the start is not a backward one, such as a first instruction that
  // branches to itself. Returning with R15 set avoids the nested C call that calling the function
  // by its own name would make.
  if (!link && target == ctx.function_start) {
    out += I + "return;\n";
    return;
  }
  const std::string* name = nullptr;
  if (ctx.function_names) {
    // The key is the address times two plus the Thumb bit, which keeps ARM and Thumb functions at
    // one address apart: Thumb code at 0x08000100 has key 0x10000201.
    const u64 key = (static_cast<u64>(target) << 1) + (ctx.thumb ? 1u : 0u);
    auto it = ctx.function_names->find(key);
    if (it != ctx.function_names->end()) name = &it->second;
  }
  if (name)
    out += I + *name + "();\n";
  else
    out += I + "runtime_dispatch(" + hex(target) + ");\n";
  // A jump ends the function. After a call, the text that follows is right only if R15 equals the
  // return address; if not, for example when the callee yielded midway, the pushed return is
  // cancelled and this function returns as well.
  if (!link)
    out += I + "return;\n";
  else
    out += I + "if (g_cpu.R[15] != " + hex(R) + ") { runtime_call_cancel_return(" + hex(R) + "); return; }\n";
}

// The target is copied before R15 and the T bit change. Bit 0 picks the state and is masked out of
// R15, but the dispatcher gets the unmasked value.
void emit_bx(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
  const std::string BXT = "_bxt" + suffix(in);
  out += I + "uint32_t " + BXT + " = " + read_reg_expr(in.rm, in) + ";\n";
  out += I + "g_cpu.R[15] = " + BXT + " & ~1u;\n";
  out += I + "if (" + BXT + " & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n";
  out += I + "runtime_tick(" + cyc_var_for(in) + ");\n";
  // A BX through R14, or one in a context with bx_is_return set, first asks the runtime whether it
  // ends the current C function.
  if (in.rm == 14 || ctx.bx_is_return) out += I + "if (runtime_call_should_return(g_cpu.R[15])) return;\n";
  out += I + "runtime_dispatch_with_exchange(" + BXT + ");\n";
  out += I + "return;\n";
}

// Second half of a Thumb BL, which relies on BL_HI having left the upper part of the target in
// R14. The target must be computed before R14 takes the return address with bit 0 set. It is known
// only at run time, so the call goes through the dispatcher, with the same push, clearing of the
// count and R15 check as in emit_direct_branch.
void emit_bl_lo(std::string& out, const Instr& in, const std::string& I) {
  const std::string BLT = "_blt" + suffix(in);
  const std::string CYC = cyc_var_for(in);
  const std::string R = hex((in.addr + 2) & ~1u);
  out += I + "uint32_t " + BLT + " = " + "(g_cpu.R[14] + " + hex(in.aux_imm) + ") & ~1u;\n";
  out += I + "g_cpu.R[14] = " + hex((in.addr + 2) | 1u) + ";\n";
  out += I + "g_cpu.R[15] = " + BLT + ";\n";
  out += I + "runtime_call_push_return(" + R + ");\n";
  out += I + "runtime_tick(" + CYC + ");\n";
  out += I + CYC + " = 0u;\n";
  out += I + "runtime_dispatch(" + BLT + ");\n";
  out += I + "if (g_cpu.R[15] != " + R + ") { runtime_call_cancel_return(" + R + "); return; }\n";
}

// The cycle line comes first because the cost depends on the multiplier's value, which the result
// may overwrite. Returns false with nothing appended for other opcodes.
bool emit_multiply(std::string& out, const Instr& in, const std::string& I) {
  const std::string X = suffix(in);
  const std::string CYC = cyc_var_for(in);
  const std::string RES = "_r" + X, P = "_p" + X, ACC = "_acc" + X, SUM = "_sum" + X;
  auto R = [](u8 n) { return "g_cpu.R[" + std::to_string(n) + "]"; };
  // The base text is 0 for MUL, 1 for MLA and the plain long multiplies, and 2 for the
  // accumulating long ones; sgn is 0 for the unsigned forms.
  auto cyc_line = [&](u8 m, const char* sgn, const char* base) {
    out += I + CYC + " += runtime_mul_cycles(" + R(m) + ", " + sgn + ", " + base + ");\n";
  };
  // N comes from bit 63 and Z from all 64 bits, while C and V are kept. The start of the if is
  // passed in so that SMULL can cast its signed product to unsigned before the shift.
  auto flag_line = [&](const std::string& v, const char* open) {
    out += I + "{ uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); " + open + v + " >> 63) _c |= CPSR_N_BIT; " +
           "if (" + v + " == 0) _c |= CPSR_Z_BIT; " + "g_cpu.cpsr = _c; }\n";
  };
  // Long multiplies put the high word in Rd and the low word in Rn. The product is complete in a
  // 64-bit local before either is written, so both may also be sources.
  const u8 hi = in.rd, lo = in.rn;
  switch (in.op) {
    case IrOp::MUL:
      cyc_line(in.thumb ? in.rm : in.rs, "1u", "0u");
      out += I + "uint32_t " + RES + " = " + R(in.rm) + " * " + R(in.rs) + ";\n";
      out += I + R(in.rd) + " = " + RES + ";\n";
      if (in.s) out += I + "arm_set_nz(" + RES + ");\n";
      return true;
    case IrOp::MLA:
      cyc_line(in.rs, "1u", "1u");
      out += I + "uint32_t " + RES + " = " + R(in.rm) + " * " + R(in.rs) + " + " + R(in.rn) + ";\n";
      out += I + R(in.rd) + " = " + RES + ";\n";
      if (in.s) out += I + "arm_set_nz(" + RES + ");\n";
      return true;
    case IrOp::UMULL:
      cyc_line(in.rs, "0u", "1u");
      out += I + "uint64_t " + P + " = (uint64_t)" + R(in.rm) + " * (uint64_t)" + R(in.rs) + ";\n";
      out += I + R(lo) + " = (uint32_t)(" + P + " & 0xFFFFFFFFu);\n";
      out += I + R(hi) + " = (uint32_t)(" + P + " >> 32);\n";
      if (in.s) flag_line(P, "if (");
      return true;
    case IrOp::UMLAL:
      cyc_line(in.rs, "0u", "2u");
      out += I + "uint64_t " + P + " = (uint64_t)" + R(in.rm) + " * (uint64_t)" + R(in.rs) + ";\n";
      // Both halves of the accumulator are read before either is written. The sum is unsigned, so
      // it wraps modulo 2^64.
      out += I + "uint64_t " + ACC + " = ((uint64_t)" + R(hi) + " << 32) | " + R(lo) + ";\n";
      out += I + "uint64_t " + SUM + " = " + ACC + " + " + P + ";\n";
      out += I + R(lo) + " = (uint32_t)(" + SUM + " & 0xFFFFFFFFu);\n";
      out += I + R(hi) + " = (uint32_t)(" + SUM + " >> 32);\n";
      if (in.s) flag_line(SUM, "if (");
      return true;
    case IrOp::SMULL:
      cyc_line(in.rs, "1u", "1u");
      out += I + "int64_t " + P + " = (int64_t)(int32_t)" + R(in.rm) + " * (int64_t)(int32_t)" + R(in.rs) + ";\n";
      out += I + R(lo) + " = (uint32_t)((uint64_t)" + P + " & 0xFFFFFFFFu);\n";
      out += I + R(hi) + " = (uint32_t)((uint64_t)" + P + " >> 32);\n";
      if (in.s) flag_line(P, "if ((uint64_t)");
      return true;
    case IrOp::SMLAL:
      cyc_line(in.rs, "1u", "2u");
      out += I + "int64_t " + P + " = (int64_t)(int32_t)" + R(in.rm) + " * (int64_t)(int32_t)" + R(in.rs) + ";\n";
      out += I + "uint64_t " + ACC + " = ((uint64_t)" + R(hi) + " << 32) | " + R(lo) + ";\n";
      // Adding the signed product as unsigned gives the same bits and avoids signed overflow,
      // which C leaves undefined.
      out += I + "uint64_t " + SUM + " = " + ACC + " + (uint64_t)" + P + ";\n";
      out += I + R(lo) + " = (uint32_t)(" + SUM + " & 0xFFFFFFFFu);\n";
      out += I + R(hi) + " = (uint32_t)(" + SUM + " >> 32);\n";
      if (in.s) flag_line(SUM, "if (");
      return true;
    default:
      return false;
  }
}

// A base write-back that lands in R15 (a jump) and is not overridden by a loaded R15.
bool writes_back_pc(const Instr& in) {
  if (in.op == IrOp::LDM || in.op == IrOp::STM) {
    const BlockOperand& b = in.block;
    return b.writeback && b.rn == 15 && !(b.load && (b.list == 0 || (b.list >> 15) & 1u));
  }
  // A range test, so the single transfers have to stay contiguous in IrOp from LDR to LDRSH.
  if (in.op < IrOp::LDR || in.op > IrOp::LDRSH) return false;
  return (in.mem.writeback || !in.mem.pre) && in.mem.rn == 15 && !(is_single_load(in.op) && in.rd == 15);
}

// The fixed part of the cost; wait cycles and the multiplier's time are added by the bodies at run
// time. A shift by register adds 1, and a result, load or write-back that lands in R15 adds 2 for
// refilling the pipeline.
u32 cycle_count(const Instr& in) {
  u32 n = instr_cycle_base(in.op);
  if (in.op2.is_reg && in.op2.shift_by_reg) n += 1;
  if ((writes_rd_dp(in.op) || is_single_load(in.op)) && in.rd == 15) n += 2;
  if (in.op == IrOp::LDM && ((in.block.list >> 15) & 1u || in.block.list == 0)) n += 2;
  n += 2 * writes_back_pc(in);
  return n;
}

// The body of line 7 of the frame; false: no lowering.
bool emit_body(std::string& out, const Instr& in, const CodegenCtx& ctx, const std::string& I) {
  const std::string CYC = cyc_var_for(in);
  switch (in.op) {
    case IrOp::AND: case IrOp::EOR: case IrOp::SUB: case IrOp::RSB: case IrOp::ADD: case IrOp::ADC:
    case IrOp::SBC: case IrOp::RSC: case IrOp::TST: case IrOp::TEQ: case IrOp::CMP: case IrOp::CMN:
    case IrOp::ORR: case IrOp::MOV: case IrOp::BIC: case IrOp::MVN:
      return emit_data_processing(out, in, ctx, I);
    case IrOp::MRS: emit_mrs(out, in, I); return true;
    case IrOp::MSR: emit_msr(out, in, I); return true;
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRH: case IrOp::STRH:
    case IrOp::LDRSB: case IrOp::LDRSH:
      return emit_memory(out, in, I);
    case IrOp::SWP: case IrOp::SWPB: emit_swap(out, in, I); return true;
    case IrOp::LDM: case IrOp::STM: return emit_block_transfer(out, in, I);
    case IrOp::B: emit_direct_branch(out, in.target, in.addr, false, 0, in.thumb, ctx, I, CYC); return true;
    case IrOp::BL: {
      const u32 ret = in.addr + (in.thumb ? 2 : 4);
      if (const u32* t = link_branch_target(ctx, in.addr)) {
        // A BL lowered as a jump still loads R14 for the guest, but no return is pushed and
        // control does not come back to this frame.
        out += I + "g_cpu.R[14] = " + hex((ret & ~1u) | (in.thumb ? 1u : 0u)) + ";\n";
        emit_direct_branch(out, *t, in.addr, false, 0, in.thumb, ctx, I, CYC);
      } else {
        emit_direct_branch(out, in.target, in.addr, true, ret, in.thumb, ctx, I, CYC);
      }
      return true;
    }
    case IrOp::BX: emit_bx(out, in, ctx, I); return true;
    // First half of a Thumb BL: R14 takes a constant already worked out in the decoded
    // instruction, for emit_bl_lo to read, and control runs on into the frame's tail.
    case IrOp::BL_HI: out += I + "g_cpu.R[14] = " + hex(in.target) + ";\n"; return true;
    case IrOp::BL_LO:
      if (const u32* t = link_branch_target(ctx, in.addr)) {
        out += I + "g_cpu.R[14] = " + hex((in.addr + 2) | 1u) + ";\n";
        emit_direct_branch(out, *t, in.addr, false, 0, in.thumb, ctx, I, CYC);
      } else {
        emit_bl_lo(out, in, I);
      }
      return true;
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
      return emit_multiply(out, in, I);
    case IrOp::SWI:
      // R15 points past the SWI before the runtime handles it, so the guest resumes after the
      // call. The text then returns rather than falling through, leaving R15 to say where
      // execution goes on.
      out += I + "g_cpu.R[15] = " + hex(in.addr + (in.thumb ? 2 : 4)) + ";\n";
      out += I + "runtime_swi(" + hex(in.aux_imm) + ");\n";
      out += I + "return;\n";
      return true;
    default:
      return false;
  }
}

}  // namespace

// Gives the C statements for one instruction. unimplemented may be null; it is set to true only
// when emit_body has no lowering, and stays false for an undefined encoding.
std::string ArmCodegen::emit_instr(const Instr& in, const CodegenCtx& ctx, bool* unimplemented) {
  if (unimplemented) *unimplemented = false;
  std::string out;
  const u32 A = in.addr;
  const u32 next = A + (in.thumb ? 2 : 4);
  if (in.undefined) {
    appendf(out, "    /* undefined instruction at 0x%x */\n", static_cast<unsigned>(A));
    out += "    runtime_unimplemented_op(\"undefined\", " + hex(A) + ");\n";
    out += "    return;\n";
    return out;
  }
  const u32 cond = static_cast<u32>(in.cond);
  // Condition 15 has no body, but it still costs one cycle and moves R15 on.
  if (cond == 15) {
    out += "    /* cond NV: never executes */\n";
    out += "    g_cpu.R[15] = " + hex(A) + ";\n";
    out += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
    out += "    g_cpu.R[15] = " + hex(next) + ";\n";
    out += "    runtime_tick(1u);\n";
    return out;
  }
  const std::string CYC = cyc_var_for(in);
  const std::string I = cond == 14 ? "    " : "        ";
  // R15 is set before the yield poll, so a function that returns there has run nothing of this
  // instruction and can be resumed at it.
  out += "    g_cpu.R[15] = " + hex(A) + ";\n";
  out += "    if (runtime_should_yield()) return;\n";
  out += "    if (g_runtime_insn_trace) runtime_insn_fp();\n";
  // One cycle is what an instruction costs when its condition fails; a passing condition
  // overwrites it with the full count.
  out += "    uint32_t " + CYC + " = 1u;\n";
  if (cond < 14) appendf(out, "    if (arm_cond_passes(0x%xu)) {\n", static_cast<unsigned>(cond));
  if (in.op != IrOp::SWI) out += I + CYC + " = " + dec(cycle_count(in)) + "u;\n";
  // A routine that returns false has appended nothing, so the runtime call stands alone as the
  // body.
  if (!emit_body(out, in, ctx, I)) {
    out += I + "runtime_unimplemented_op(\"" + ir_op_name(in.op) + "\", " + hex(A) + ");\n";
    out += I + "return;\n";
    if (unimplemented) *unimplemented = true;
  }
  if (cond < 14) out += "    }\n";
  // The tail is reached when the condition fails, when the body runs through, or when a call has
  // come back, in which case the count left is 0. Bodies that jump away have already returned.
  out += "    g_cpu.R[15] = " + hex(next) + ";\n";
  out += "    runtime_tick(" + CYC + ");\n";
  return out;
}

// The frames are joined in the order given, so falling through one leads into the next element of
// the vector. A single missing lowering marks the whole block, but the remaining instructions are
// still emitted.
BlockCode ArmCodegen::emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx) {
  BlockCode bc;
  for (const Instr& in : instrs) {
    bool unimpl = false;
    bc.code += emit_instr(in, ctx, &unimpl);
    bc.has_unimplemented = bc.has_unimplemented || unimpl;
  }
  bc.instr_count = instrs.size();
  return bc;
}

}  // namespace armv4t
