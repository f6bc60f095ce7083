/*
 * Executes one decoded instruction against a CPUState and a Bus. Interpreter::step checks the
 * condition, hands undefined and SWI instructions back to the caller unexecuted, and sends the
 * rest to a helper for their group. Helpers note extra cycles and writes to R15 in an Exec, from
 * which step derives the cycle count, the result and whether R15 still has to advance. cpu.r holds
 * the registers of the current mode, so a mode change must swap banked registers with the bank
 * arrays. The Thumb state is held twice, in cpu.thumb and cpsr.t, and both must change together.
 */
#include "armv4t/interpreter.h"

#include <bit>

#include "armv4t/format.h"

namespace armv4t {

// Each field is widened to u32 before shifting, because a small bit-field would otherwise promote
// to signed int and N would land in its sign bit.
u32 pack_psr(const CPSR& c) {
  return (u32(c.n) << 31) | (u32(c.z) << 30) | (u32(c.c) << 29) | (u32(c.v) << 28) | (u32(c.i) << 7) |
         (u32(c.f) << 6) | (u32(c.t) << 5) | (u32(c.mode) & 0x1Fu);
}

// Changes only the CPSR fields. The caller must also update cpu.thumb and swap banked registers if
// the mode changes.
void unpack_psr(CPSR& c, u32 psr) {
  c.n = (psr >> 31) & 1;
  c.z = (psr >> 30) & 1;
  c.c = (psr >> 29) & 1;
  c.v = (psr >> 28) & 1;
  c.i = (psr >> 7) & 1;
  c.f = (psr >> 6) & 1;
  c.t = (psr >> 5) & 1;
  c.mode = psr & 0x1Fu;
}

// User, system and unrecognised mode values share bank 0, so moving between user and system swaps
// nothing.
u32 bank_of_mode(u32 mode) {
  switch (mode) {
    case kModeFiq: return 1;
    case kModeIrq: return 2;
    case kModeSupervisor: return 3;
    case kModeAbort: return 4;
    case kModeUndefined: return 5;
    default: return 0;
  }
}

namespace {

// Everything one step learns while executing, for the cycle count and the result.
struct Exec {
  u32 extra = 0;
  bool pc_written = false;
  bool exception_return = false;
};

bool user_or_system(const CPUState& cpu) {
  return cpu.cpsr.mode == kModeUser || cpu.cpsr.mode == kModeSystem;
}

void set_nz(CPUState& cpu, u32 r) {
  cpu.cpsr.n = r >> 31;
  cpu.cpsr.z = r == 0;
}

// Moves R13, R14 and R8-R12 from the old mode's bank to the new one's.
void switch_banks(CPUState& cpu, u32 old_mode, u32 new_mode) {
  u32 ob = bank_of_mode(old_mode), nb = bank_of_mode(new_mode);
  cpu.r13_bank[ob] = cpu.r[13];
  cpu.r14_bank[ob] = cpu.r[14];
  cpu.r[13] = cpu.r13_bank[nb];
  cpu.r[14] = cpu.r14_bank[nb];
  // FIQ has its own R8-R12 and the other modes share one set. Between two non-FIQ modes save and
  // load are the same array, so the registers come back unchanged.
  u32* save = old_mode == kModeFiq ? cpu.fiq_r8_r12 : cpu.usr_r8_r12;
  for (int k = 0; k < 5; ++k) save[k] = cpu.r[8 + k];
  const u32* load = new_mode == kModeFiq ? cpu.fiq_r8_r12 : cpu.usr_r8_r12;
  for (int k = 0; k < 5; ++k) cpu.r[8 + k] = load[k];
}

u32 ror32(u32 v, u32 n) { return std::rotr(v, static_cast<int>(n & 31)); }

// Clears the address bits that cannot be set in an instruction address: bit 0 in Thumb state, bits
// 0 and 1 in ARM state.
u32 pc_mask(const Instr& i) { return i.thumb ? ~1u : ~3u; }

// A base write-back; into R15 it is a jump to the written address, as on the ARM7TDMI.
void write_back(CPUState& cpu, const Instr& in, u8 rn, u32 value, Exec& ex) {
  if (rn != 15) {
    cpu.r[rn] = value;
    return;
  }
  cpu.r[15] = value & pc_mask(in);
  ex.pc_written = true;
}

// ---- data processing ----

void data_processing(CPUState& cpu, const Instr& in, Exec& ex) {
  const IrOp op = in.op;
  ShiftResult b = Interpreter::eval_op2(cpu, in);
  u32 a = 0;
  if (op != IrOp::MOV && op != IrOp::MVN) {
    if (in.rn == 15) {
      if (in.thumb) {
        a = in.addr + 4;
        bool arith = op == IrOp::SUB || op == IrOp::RSB || op == IrOp::ADD || op == IrOp::ADC ||
                     op == IrOp::SBC || op == IrOp::RSC || op == IrOp::CMP || op == IrOp::CMN;
        // Thumb immediate arithmetic on R15 uses a word-aligned value: at 0x102 the operand is
        // 0x106 rounded down to 0x104.
        if (arith && !in.op2.is_reg) a &= ~3u;
      } else {
        // R15 reads two instructions ahead in ARM state, and one further when the shift amount
        // comes from a register, as that takes an extra cycle.
        a = in.addr + 8 + (in.op2.is_reg && in.op2.shift_by_reg ? 4 : 0);
      }
    } else {
      a = cpu.r[in.rn];
    }
  }
  const u32 c_in = cpu.cpsr.c;
  u64 wide = 0;  // unsigned sum for the carry of the arithmetic operations
  u32 r = 0;
  enum { Logic, Add, Sub, RevSub } kind = Logic;
  switch (op) {
    case IrOp::AND: case IrOp::TST: r = a & b.value; break;
    case IrOp::EOR: case IrOp::TEQ: r = a ^ b.value; break;
    case IrOp::ORR: r = a | b.value; break;
    case IrOp::MOV: r = b.value; break;
    case IrOp::BIC: r = a & ~b.value; break;
    case IrOp::MVN: r = ~b.value; break;
    // Subtraction is a + ~b + 1, so the carry means "no borrow": 5 - 3 gives 0x100000002, result 2
    // with C set, while 3 - 5 gives 0xFFFFFFFE with C clear. The complement is taken in 32 bits
    // before widening; otherwise the upper half would fill with ones.
    case IrOp::SUB: case IrOp::CMP: wide = u64(a) + u64(~b.value) + 1; kind = Sub; break;
    case IrOp::RSB: wide = u64(b.value) + u64(~a) + 1; kind = RevSub; break;
    case IrOp::ADD: case IrOp::CMN: wide = u64(a) + u64(b.value); kind = Add; break;
    case IrOp::ADC: wide = u64(a) + u64(b.value) + c_in; kind = Add; break;
    case IrOp::SBC: wide = u64(a) + u64(~b.value) + c_in; kind = Sub; break;
    case IrOp::RSC: wide = u64(b.value) + u64(~a) + c_in; kind = RevSub; break;
    default: break;
  }
  if (kind != Logic) r = static_cast<u32>(wide);
  auto set_flags = [&] {
    set_nz(cpu, r);
    // Logical operations take C from the shifter and leave V as it was.
    if (kind == Logic) {
      cpu.cpsr.c = b.carry;
      return;
    }
    cpu.cpsr.c = (wide >> 32) & 1;
    // Overflow shows in bit 31. Adding 1 to 0x7FFFFFFF has operands of equal sign and a result of
    // the other sign, so V is set. For the subtractions the operands must differ in sign and the
    // result must differ from the minuend, which is b for the reversed forms.
    u32 v = 0;
    if (kind == Add) v = ~(a ^ b.value) & (a ^ r);
    if (kind == Sub) v = (a ^ b.value) & (a ^ r);
    if (kind == RevSub) v = (a ^ b.value) & (b.value ^ r);
    cpu.cpsr.v = v >> 31;
  };
  const bool compare = op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN;
  if (!in.s) {
    if (compare) return;
    if (in.rd == 15) {
      cpu.r[15] = r & pc_mask(in);
      ex.pc_written = true;
    } else {
      cpu.r[in.rd] = r;
    }
    return;
  }
  if (in.rd != 15 || (compare && in.thumb)) {
    // A Thumb compare with a high register keeps its first operand in rd: no special case.
    set_flags();
    if (!compare) cpu.r[in.rd] = r;
    return;
  }
  if (compare) {
    // An ARM compare with Rd 15 in a privileged mode copies the SPSR into the CPSR, as the
    // ARM7TDMI does; R15 is not written.
    set_flags();
    if (!user_or_system(cpu)) Interpreter::restore_cpsr_from_spsr(cpu);
    return;
  }
  // With S set and R15 as destination, a mode that has an SPSR returns from its exception. The
  // flags come from the SPSR, so those of this result are not set.
  if (!user_or_system(cpu)) {
    Interpreter::exception_return(cpu, r);
    ex.exception_return = true;
    ex.pc_written = true;
    return;
  }
  // User and system mode have no SPSR, so this is an ordinary flag-setting jump.
  set_flags();
  cpu.r[15] = r & pc_mask(in);
  ex.pc_written = true;
}

// ---- multiplies ----

// The result of a multiply, swap or MRS. Into R15 it is lost: the ARM7TDMI does not refill
// its pipeline for these, so the next instruction runs as if nothing had been written.
void set_result(CPUState& cpu, u8 rd, u32 value) {
  if (rd != 15) cpu.r[rd] = value;
}

// Reads rm and rs before writing, so the destination may overlap them. With S set only N and Z
// change. In the long forms rd receives the high word and rn the low word.
void multiply(CPUState& cpu, const Instr& in, Exec& ex) {
  const u32 rm = cpu.r[in.rm], rs = cpu.r[in.rs];
  switch (in.op) {
    case IrOp::MUL: {
      // The operand that decides the early stop is rm in Thumb state and rs in ARM state.
      ex.extra = mul_wait_cycles(in.thumb ? rm : rs, true, 0);
      u32 r = rm * rs;
      set_result(cpu, in.rd, r);
      if (in.s) set_nz(cpu, r);
      return;
    }
    case IrOp::MLA: {
      ex.extra = mul_wait_cycles(rs, true, 1);
      u32 r = rm * rs + cpu.r[in.rn];
      set_result(cpu, in.rd, r);
      if (in.s) set_nz(cpu, r);
      return;
    }
    default: break;
  }
  const bool is_signed = in.op == IrOp::SMULL || in.op == IrOp::SMLAL;
  const bool acc = in.op == IrOp::UMLAL || in.op == IrOp::SMLAL;
  ex.extra = mul_wait_cycles(rs, is_signed, acc ? 2 : 1);
  // Signed operands must be sign-extended before the 64-bit product: 0xFFFFFFFF times 2 has a high
  // word of 0xFFFFFFFF when signed but 1 when unsigned.
  u64 r = is_signed ? static_cast<u64>(s64(s32(rm)) * s64(s32(rs))) : u64(rm) * u64(rs);
  // The accumulator is read from the destination pair, so this must come before either half is
  // written.
  if (acc) r += (u64(cpu.r[in.rd]) << 32) | cpu.r[in.rn];
  set_result(cpu, in.rn, static_cast<u32>(r));
  set_result(cpu, in.rd, static_cast<u32>(r >> 32));
  if (in.s) {
    cpu.cpsr.n = (r >> 63) & 1;
    cpu.cpsr.z = r == 0;
  }
}

// ---- status registers ----

void status_register(CPUState& cpu, const Instr& in) {
  const u32 bank = bank_of_mode(cpu.cpsr.mode);
  if (in.op == IrOp::MRS) {
    set_result(cpu, in.rd, in.use_spsr ? cpu.spsr_bank[bank] : pack_psr(cpu.cpsr));
    return;
  }
  const u32 value = in.op2.is_reg ? cpu.r[in.op2.rm] : in.op2.imm;
  // Each psr_mask bit opens one byte: a mask of 9 becomes 0xFF0000FF, the flags and the control
  // byte.
  u32 mask = 0;
  if (in.psr_mask & 1) mask |= 0x000000FFu;
  if (in.psr_mask & 2) mask |= 0x0000FF00u;
  if (in.psr_mask & 4) mask |= 0x00FF0000u;
  if (in.psr_mask & 8) mask |= 0xFF000000u;
  if (in.use_spsr) {
    // User and system mode have no SPSR to write.
    if (bank != 0) cpu.spsr_bank[bank] = ((value & mask) | (cpu.spsr_bank[bank] & ~mask)) & kPsrBits;
    return;
  }
  // User mode may change only the flag byte; the mode, interrupt and state bits keep their values.
  if (cpu.cpsr.mode == kModeUser) mask &= 0xFF000000u;
  // The old mode is kept here because unpack_psr overwrites it, and switch_banks needs it to know
  // where the live registers belong.
  const u32 old_mode = cpu.cpsr.mode;
  const u32 psr = (value & mask) | (pack_psr(cpu.cpsr) & ~mask);
  unpack_psr(cpu.cpsr, psr);
  cpu.thumb = (psr >> 5) & 1;
  const u32 new_mode = cpu.cpsr.mode;
  if (new_mode != old_mode && bank_of_mode(old_mode) != bank_of_mode(new_mode)) {
    switch_banks(cpu, old_mode, new_mode);
  }
}

// ---- memory transfers ----

u32 offset_shift(u32 v, ShiftType sh, u32 n, u32 c) {
  switch (sh) {
    case ShiftType::LSL: return v << n;
    case ShiftType::LSR: return n == 0 ? 0 : v >> n;
    case ShiftType::ASR: return static_cast<u32>(s32(v) >> (n == 0 ? 31 : n));
    case ShiftType::ROR: return ror32(v, n);
    case ShiftType::RRX: return (c << 31) | (v >> 1);
  }
  return v;
}

// Computes the address, performs the access, then updates the base. Post-indexed forms access the
// unmodified base, and the base moves only if the writeback flag is set for them too.
void single_transfer(CPUState& cpu, Bus& bus, const Instr& in, Exec& ex) {
  const MemOperand& m = in.mem;
  u32 base;
  if (m.rn == 15) {
    // Thumb addressing from R15 starts at a word boundary, so an instruction at 0x102 uses 0x104
    // as its base.
    base = in.thumb ? ((in.addr + 4) & ~3u) : in.addr + 8;
  } else {
    base = cpu.r[m.rn];
  }
  const u32 offset =
      m.reg_offset ? offset_shift(Interpreter::read_reg(cpu, m.rm, in), m.shift, m.shift_amount, cpu.cpsr.c) : m.imm;
  const u32 moved = m.up ? base + offset : base - offset;
  const u32 address = m.pre ? moved : base;
  u8 width = 4;
  switch (in.op) {
    case IrOp::LDRB: case IrOp::STRB: case IrOp::LDRSB: width = 1; break;
    case IrOp::LDRH: case IrOp::STRH: case IrOp::LDRSH: width = 2; break;
    default: break;
  }
  ex.extra = bus.access_cycles(address, width, false);
  const bool load = in.op == IrOp::LDR || in.op == IrOp::LDRB || in.op == IrOp::LDRH ||
                    in.op == IrOp::LDRSB || in.op == IrOp::LDRSH;
  if (load) {
    u32 v = 0;
    switch (in.op) {
      // A misaligned word load reads the aligned word and rotates the addressed byte to the
      // bottom: with 0x44332211 at 0x1000, loading from 0x1001 gives 0x11443322.
      case IrOp::LDR: v = ror32(bus.read32(address & ~3u), 8 * (address & 3)); break;
      case IrOp::LDRB: v = bus.read8(address); break;
      case IrOp::LDRH:
        // An odd halfword address rotates too: 0x2211 at the even address gives 0x11000022.
        v = (address & 1) ? ror32(bus.read16(address - 1), 8) : bus.read16(address);
        break;
      case IrOp::LDRSB: v = static_cast<u32>(s32(s8(bus.read8(address)))); break;
      default:  // LDRSH: an odd address loads the byte, sign-extended
        v = (address & 1) ? static_cast<u32>(s32(s8(bus.read8(address))))
                          : static_cast<u32>(s32(s16(bus.read16(address))));
        break;
    }
    if (in.rd == 15) {
      cpu.r[15] = v & pc_mask(in);
      ex.pc_written = true;
    } else {
      cpu.r[in.rd] = v;
    }
    // When the base is also the destination, the loaded value wins over the write-back.
    if (m.writeback && m.rn != in.rd) write_back(cpu, in, m.rn, moved, ex);
    return;
  }
  // A stored R15 reads as the instruction address plus 12, one word further than when it serves as
  // a base.
  const u32 v = in.rd == 15 ? in.addr + 12 : cpu.r[in.rd];
  switch (in.op) {
    case IrOp::STR: bus.write32(address & ~3u, v); break;
    case IrOp::STRB: bus.write8(address, static_cast<u8>(v)); break;
    default: bus.write16(address & ~1u, static_cast<u16>(v)); break;
  }
  // The base is updated after the store, so storing the base register itself writes its old value.
  if (m.writeback) write_back(cpu, in, m.rn, moved, ex);
}

// The source register is read before the destination is written, so rd and rm may be the same
// register. A misaligned word swap rotates the value it loads like LDR, but stores unrotated.
void swap(CPUState& cpu, Bus& bus, const Instr& in) {
  const u32 address = cpu.r[in.rn];
  if (in.op == IrOp::SWP) {
    u32 v = ror32(bus.read32(address & ~3u), 8 * (address & 3));
    bus.write32(address & ~3u, cpu.r[in.rm]);
    set_result(cpu, in.rd, v);
  } else {
    u32 v = bus.read8(address);
    bus.write8(address, static_cast<u8>(cpu.r[in.rm]));
    set_result(cpu, in.rd, v);
  }
}

// The user-mode view of register i, for transfers with the S bit.
u32& user_reg(CPUState& cpu, u32 i) {
  if (i >= 8 && i <= 12 && cpu.cpsr.mode == kModeFiq) return cpu.usr_r8_r12[i - 8];
  if ((i == 13 || i == 14) && !user_or_system(cpu)) return i == 13 ? cpu.r13_bank[0] : cpu.r14_bank[0];
  return cpu.r[i];
}

// Registers go in ascending order to ascending addresses, whatever the direction. The start
// address and the final base are therefore worked out first, from a base value captured before a
// load can overwrite it.
void block_transfer(CPUState& cpu, Bus& bus, const Instr& in, Exec& ex) {
  const BlockOperand& b = in.block;
  const u32 base = Interpreter::read_reg(cpu, b.rn, in);
  // An empty list transfers R15 alone yet moves the base by 64, as if all sixteen registers were
  // named; this is ARM7TDMI behaviour.
  if (b.list == 0) {
    u32 address = b.up ? (b.pre ? base + 4 : base) : (b.pre ? base - 64 : base - 60);
    address &= ~3u;
    const u32 moved = b.up ? base + 64 : base - 64;
    ex.extra = bus.access_cycles(address, 4, false);
    if (b.load) {
      u32 v = bus.read32(address);
      // The base must be written before exception_return, which may swap R8-R14 to another mode's
      // bank.
      if (b.writeback) cpu.r[b.rn] = moved;
      v &= ~1u;
      if (b.user_bank && !user_or_system(cpu)) {
        Interpreter::exception_return(cpu, v);
        ex.exception_return = true;
      } else {
        cpu.r[15] = v;
      }
      ex.pc_written = true;
    } else {
      bus.write32(address, Interpreter::stm_pc_store_value(cpu, in));
      if (b.writeback) write_back(cpu, in, b.rn, moved, ex);
    }
    return;
  }
  const u32 n = static_cast<u32>(std::popcount(b.list));
  // With three registers and a base of 0x1000, decrement-before starts at 0xFF4 and
  // decrement-after at 0xFF8; both leave the base at 0xFF4.
  u32 address = b.up ? (b.pre ? base + 4 : base) : (b.pre ? base - 4 * n : base - 4 * n + 4);
  const u32 moved = b.up ? base + 4 * n : base - 4 * n;
  const bool pc_in_list = b.list & 0x8000u;
  const bool base_in_list = b.list & (1u << b.rn);
  bool written_back = false;
  bool first = true;
  for (u32 i = 0; i < 16; ++i) {
    if (!(b.list & (1u << i))) continue;
    // Only the access is aligned. The low bits of the base survive into the written-back value.
    const u32 at = address & ~3u;
    ex.extra += bus.access_cycles(at, 4, !first);
    first = false;
    address += 4;
    if (b.load) {
      const u32 v = bus.read32(at);
      if (i == 15) {
        ex.pc_written = true;
        if (!b.user_bank || user_or_system(cpu)) {
          cpu.r[15] = v & ~1u;
        } else {
          // R15 is last in the list, so the other registers have already been loaded. The base is
          // written now, while the old mode's registers are still live, and written_back stops a
          // second write into the new mode.
          if (b.writeback && !base_in_list) cpu.r[b.rn] = moved;
          written_back = true;
          Interpreter::exception_return(cpu, v & ~1u);
          ex.exception_return = true;
        }
      } else if (b.user_bank && !pc_in_list) {
        user_reg(cpu, i) = v;
      } else {
        cpu.r[i] = v;
      }
    } else {
      u32 v;
      // A stored base has its old value only if it is the lowest register in the list. With base
      // R1, {r1,r2} stores the old base, while {r0,r1} stores the updated one.
      if (i == b.rn && b.writeback && i != 15 && (b.list & ((1u << i) - 1))) {
        v = moved;
      } else if (i == 15) {
        v = Interpreter::stm_pc_store_value(cpu, in);
      } else if (b.user_bank) {
        v = user_reg(cpu, i);
      } else {
        v = cpu.r[i];
      }
      bus.write32(at, v);
    }
  }
  // A loaded base keeps the value from memory, so write-back is skipped when a load list contains
  // it.
  if (b.writeback && !written_back && !(b.load && base_in_list)) write_back(cpu, in, b.rn, moved, ex);
}

bool is_branch(IrOp op) {
  return op == IrOp::B || op == IrOp::BL || op == IrOp::BX || op == IrOp::BLX || op == IrOp::BL_HI ||
         op == IrOp::BL_LO;
}

}  // namespace

bool Interpreter::cond_passes(Cond cond, const CPSR& c) {
  switch (cond) {
    case Cond::EQ: return c.z;
    case Cond::NE: return !c.z;
    case Cond::CS: return c.c;
    case Cond::CC: return !c.c;
    case Cond::MI: return c.n;
    case Cond::PL: return !c.n;
    case Cond::VS: return c.v;
    case Cond::VC: return !c.v;
    case Cond::HI: return c.c && !c.z;
    case Cond::LS: return !c.c || c.z;
    case Cond::GE: return c.n == c.v;
    case Cond::LT: return c.n != c.v;
    case Cond::GT: return !c.z && c.n == c.v;
    case Cond::LE: return c.z || c.n != c.v;
    case Cond::AL: return true;
    // NV and values outside the enum never pass.
    default: return false;
  }
}

// R15 reads two instructions ahead of the one executing, taken from in.addr and not from
// cpu.r[15].
u32 Interpreter::read_reg(const CPUState& cpu, u8 reg, const Instr& in) {
  if (reg == 15) return in.addr + (in.thumb ? 4 : 8);
  return cpu.r[reg];
}

u32 Interpreter::stm_pc_store_value(const CPUState&, const Instr& in) {
  // The Thumb value is rounded to a word first, so instructions at 0x100 and 0x102 both store
  // 0x108.
  return in.thumb ? ((in.addr + 4) & ~2u) + 4 : in.addr + 12;
}

// Returns the operand and the shifter's carry without changing any state; data_processing uses the
// carry for logical operations only.
ShiftResult Interpreter::eval_op2(const CPUState& cpu, const Instr& in) {
  const Op2& o = in.op2;
  const u32 c = cpu.cpsr.c;
  // An imm_carry of 2 marks an unrotated immediate, which passes the current C through.
  if (!o.is_reg) return {o.imm, o.imm_carry == 2 ? c : o.imm_carry};
  u32 v;
  if (o.rm == 15) {
    v = in.addr + (in.thumb ? 4 : (o.shift_by_reg ? 12 : 8));
  } else {
    v = cpu.r[o.rm];
  }
  u32 n;
  if (o.shift_by_reg) {
    u32 rs = o.shift_amount == 15 ? in.addr + (in.thumb ? 8 : 12) : cpu.r[o.shift_amount];
    // Only the low byte of the register counts, so amounts run from 0 to 255 and 0x100 shifts by
    // nothing.
    n = rs & 0xFFu;
  } else {
    n = o.shift_amount;
  }
  // A zero amount from a register leaves value and carry alone, while an encoded zero means 32 for
  // LSR and ASR.
  const bool imm = !o.shift_by_reg;
  switch (o.shift) {
    case ShiftType::LSL:
      // Zero and 32 or more have their own cases because C++ leaves a 32-bit shift by 32
      // undefined. LSL by 32 gives 0 with bit 0 as the carry; beyond that the carry is 0 too.
      if (n == 0) return {v, c};
      if (n < 32) return {v << n, (v >> (32 - n)) & 1};
      if (n == 32) return {0, v & 1};
      return {0, 0};
    case ShiftType::LSR:
      if (n == 0) return imm ? ShiftResult{0, v >> 31} : ShiftResult{v, c};
      if (n < 32) return {v >> n, (v >> (n - 1)) & 1};
      if (n == 32) return {0, v >> 31};
      return {0, 0};
    case ShiftType::ASR:
      if (n == 0 && !imm) return {v, c};
      if (n == 0 || n >= 32) return {static_cast<u32>(s32(v) >> 31), v >> 31};
      return {static_cast<u32>(s32(v) >> n), (v >> (n - 1)) & 1};
    case ShiftType::ROR: {
      if (n == 0) return {v, c};
      // The rotation uses the amount modulo 32 but the carry is still the top bit of the result,
      // so a rotation by 32 returns v with C equal to bit 31.
      u32 r = ror32(v, n);
      return {r, r >> 31};
    }
    case ShiftType::RRX:
      return {(c << 31) | (v >> 1), v & 1};
  }
  return {v, c};
}

// Leaves an exception mode: saves its live registers, loads the CPSR from its SPSR, then brings in
// the registers of the restored mode. User and system mode have no SPSR, so nothing happens there.
void Interpreter::restore_cpsr_from_spsr(CPUState& cpu) {
  if (user_or_system(cpu)) return;
  const u32 old_mode = cpu.cpsr.mode;
  const u32 b = bank_of_mode(old_mode);
  // Saved before unpack_psr replaces the mode that tells which bank these values belong to.
  cpu.r13_bank[b] = cpu.r[13];
  cpu.r14_bank[b] = cpu.r[14];
  unpack_psr(cpu.cpsr, cpu.spsr_bank[b]);
  cpu.thumb = (cpu.spsr_bank[b] >> 5) & 1;
  const u32 new_mode = cpu.cpsr.mode;
  const u32 nb = bank_of_mode(new_mode);
  cpu.r[13] = cpu.r13_bank[nb];
  cpu.r[14] = cpu.r14_bank[nb];
  u32* save = old_mode == kModeFiq ? cpu.fiq_r8_r12 : cpu.usr_r8_r12;
  for (int k = 0; k < 5; ++k) save[k] = cpu.r[8 + k];
  const u32* load = new_mode == kModeFiq ? cpu.fiq_r8_r12 : cpu.usr_r8_r12;
  for (int k = 0; k < 5; ++k) cpu.r[8 + k] = load[k];
}

// R15 is written last and exactly as given; any alignment is up to the caller.
void Interpreter::exception_return(CPUState& cpu, u32 value) {
  if (!user_or_system(cpu)) restore_cpsr_from_spsr(cpu);
  cpu.r[15] = value;
}

void Interpreter::enter_irq(CPUState& cpu, u32 return_pc) {
  // The status word is captured before I, T and the mode change, so the handler's return restores
  // the interrupted state.
  cpu.spsr_bank[2] = pack_psr(cpu.cpsr);
  const u32 b = bank_of_mode(cpu.cpsr.mode);
  cpu.r13_bank[b] = cpu.r[13];
  cpu.r14_bank[b] = cpu.r[14];
  cpu.r[13] = cpu.r13_bank[2];
  // The link register points 4 past the resume address, matching the usual return "subs pc,lr,#4".
  cpu.r[14] = return_pc + 4;
  cpu.thumb = false;
  cpu.r[15] = 0x18;
  cpu.cpsr.i = 1;
  cpu.cpsr.t = 0;
  cpu.cpsr.mode = kModeIrq;
}

// Enters supervisor mode at vector 8 in ARM state with IRQs masked. The return address goes into
// R14 without an offset, so it must already point after the SWI.
void Interpreter::enter_swi(CPUState& cpu, u32 return_address, bool) {
  cpu.spsr_bank[3] = pack_psr(cpu.cpsr);
  const u32 b = bank_of_mode(cpu.cpsr.mode);
  cpu.r13_bank[b] = cpu.r[13];
  cpu.r14_bank[b] = cpu.r[14];
  cpu.r[13] = cpu.r13_bank[3];
  cpu.r[14] = return_address;
  cpu.thumb = false;
  cpu.r[15] = 8;
  cpu.cpsr.i = 1;
  cpu.cpsr.t = 0;
  cpu.cpsr.mode = kModeSupervisor;
}

// Expects in to be the instruction at R15, since straight-line code advances by adding its size to
// R15. cycles may be null when no count is wanted.
StepResult Interpreter::step(CPUState& cpu, Bus& bus, const Instr& in, u32* cycles) {
  const u32 size = in.thumb ? 2 : 4;
  // Checked first, so even an undefined instruction or a SWI is passed over for one cycle when its
  // condition fails.
  if (!cond_passes(in.cond, cpu.cpsr)) {
    cpu.r[15] += size;
    if (cycles) *cycles = 1;
    return StepResult::Normal;
  }
  if (in.undefined) {
    if (cycles) *cycles = 1;
    return StepResult::Undefined;
  }
  const u32 opn = static_cast<u32>(in.op);
  if (in.op == IrOp::UND || in.op == IrOp::BLX || opn >= kIrOpCount) {
    if (cycles) *cycles = 1;
    return StepResult::NotImplemented;
  }
  // Only reported: registers, mode and R15 are unchanged, and entering the exception is left to
  // the caller.
  if (in.op == IrOp::SWI) {
    if (cycles) *cycles = instr_cycle_base(IrOp::SWI);
    return StepResult::Swi;
  }
  Exec ex;
  switch (in.op) {
    case IrOp::B:
      cpu.r[15] = in.target;
      ex.pc_written = true;
      break;
    case IrOp::BL:
      cpu.r[14] = in.addr + size;
      cpu.r[15] = in.target;
      ex.pc_written = true;
      break;
    case IrOp::BX: {
      // Bit 0 of the value selects Thumb state and is then removed from the address. Both copies
      // of the state bit are updated.
      const u32 v = in.rm == 15 ? in.addr + (in.thumb ? 4 : 8) : cpu.r[in.rm];
      cpu.thumb = v & 1;
      cpu.cpsr.t = v & 1;
      cpu.r[15] = v & ~1u;
      ex.pc_written = true;
      break;
    }
    case IrOp::BL_HI:
      // First half of a Thumb BL: R14 carries the partial target to the second half and R15 just
      // advances.
      cpu.r[14] = in.target;
      break;
    case IrOp::BL_LO: {
      // The destination is taken from R14 before the return address replaces it. A second half at
      // 0x102 leaves 0x105 in R14, where bit 0 makes a later BX return to Thumb state.
      const u32 dest = (cpu.r[14] + in.aux_imm) & ~1u;
      cpu.r[14] = (in.addr + 2) | 1u;
      cpu.r[15] = dest;
      ex.pc_written = true;
      break;
    }
    case IrOp::LDR: case IrOp::STR: case IrOp::LDRB: case IrOp::STRB:
    case IrOp::LDRH: case IrOp::STRH: case IrOp::LDRSB: case IrOp::LDRSH:
      single_transfer(cpu, bus, in, ex);
      break;
    case IrOp::LDM: case IrOp::STM:
      block_transfer(cpu, bus, in, ex);
      break;
    case IrOp::SWP: case IrOp::SWPB:
      swap(cpu, bus, in);
      break;
    case IrOp::MUL: case IrOp::MLA: case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
      multiply(cpu, in, ex);
      break;
    case IrOp::MRS: case IrOp::MSR:
      status_register(cpu, in);
      break;
    default:
      data_processing(cpu, in, ex);
      break;
  }
  if (cycles) {
    u32 n = instr_cycle_base(in.op) + ex.extra;
    if (in.op2.is_reg && in.op2.shift_by_reg) n += 1;
    // A non-branch that writes R15 pays two cycles for the refill, so an LDR into R15 costs 2 plus
    // its bus cycles plus 2. Branches have this in their base cost.
    if (ex.pc_written && !is_branch(in.op)) n += 2;
    *cycles = n;
  }
  // Tested before pc_written, because an exception return sets both flags.
  if (ex.exception_return) return StepResult::ExceptionReturn;
  if (ex.pc_written) return StepResult::PcWritten;
  cpu.r[15] += size;
  return StepResult::Normal;
}

}  // namespace armv4t
