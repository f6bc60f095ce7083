/*
 * Turns one 32-bit ARM word and its address into an Instr, the record the code generator reads.
 * decode tests the fixed bit patterns, the narrower one first where two overlap, and hands the
 * word to a routine for its class. That routine starts from base, which fills in address, raw word
 * and condition, then adds operands and control-flow flags. Operand 2 and the offsets of word and
 * byte transfers share one shift encoding. A word that fits no class comes back with undefined
 * set, so that flag has to be looked at before the opcode.
 */
#include "armv4t/arm_decoder.h"

namespace armv4t {

namespace {

// Field hi..lo inclusive, moved down to bit 0. The mask starts from 2u, so a full 32-bit field
// wraps to 0 - 1, all ones, instead of needing a shift by 32.
constexpr u32 bits(u32 w, u32 hi, u32 lo) { return (w >> lo) & ((2u << (hi - lo)) - 1u); }
constexpr bool bit(u32 w, u32 n) { return (w >> n) & 1u; }
constexpr u8 reg(u32 w, u32 lo) { return static_cast<u8>((w >> lo) & 0xFu); }

Instr base(u32 word, u32 addr) {
  Instr i;
  i.addr = addr;
  i.raw = word;
  i.cond = static_cast<Cond>(word >> 28);
  return i;
}

// Register offset of a word or byte transfer: same shift encoding as operand 2, never by register.
void shifted_offset(u32 w, MemOperand& m) {
  m.rm = reg(w, 0);
  // ROR with an amount of 0 is how RRX is encoded. LSR and ASR keep a stored 0, which the code
  // generator reads as a shift by 32.
  if (bits(w, 11, 5) == 0x03) {
    m.shift = ShiftType::RRX;
    m.shift_amount = 0;
  } else {
    m.shift = static_cast<ShiftType>(bits(w, 6, 5));
    m.shift_amount = static_cast<u8>(bits(w, 11, 7));
  }
}

}  // namespace

Op2 ArmDecoder::decode_op2(u32 w) {
  Op2 o;
  if (bit(w, 25)) {
    u32 imm8 = w & 0xFFu;
    u32 rot = bits(w, 11, 8) * 2;
    // An unrotated immediate leaves the carry flag alone, marked by imm_carry 2. The branch also
    // keeps a rotation of 0 away from the 32 - rot shift below.
    if (rot == 0) {
      o.imm = imm8;
      o.imm_carry = 2;
    } else {
      // Rotates right by twice the 4-bit field: 0x4FF has rot 8, so 0xFF becomes 0xFF000000 and
      // the carry out is its top bit, 1.
      o.imm = (imm8 >> rot) | (imm8 << (32 - rot));
      o.imm_carry = o.imm >> 31;
    }
    return o;
  }
  o.is_reg = true;
  o.rm = reg(w, 0);
  o.shift = static_cast<ShiftType>(bits(w, 6, 5));
  if (bit(w, 4)) {
    o.shift_by_reg = true;
    // With shift_by_reg set this is the number of the register that holds the count, not a count.
    o.shift_amount = reg(w, 8);
  } else if (bits(w, 11, 5) == 0x03) {
    o.shift = ShiftType::RRX;
    o.shift_amount = 0;
  } else {
    o.shift_amount = static_cast<u8>(bits(w, 11, 7));
  }
  return o;
}

Instr ArmDecoder::decode(u32 w, u32 addr) {
  // Has to come first: BX also fits the PSR transfer test further down, with S clear and bits
  // 24-23 equal to 2.
  if ((w & 0x0FFFFFF0u) == 0x012FFF10u) return decode_branch_exchange(w, addr);
  if (bits(w, 27, 25) == 5) return decode_branch(w, addr);
  if (bits(w, 27, 24) == 0xF) return decode_software_interrupt(w, addr);
  if (bits(w, 27, 25) == 4) return decode_block_data_transfer(w, addr);
  if (bits(w, 27, 26) == 1) {
    if (bit(w, 25) && bit(w, 4)) return decode_undefined(w, addr);
    return decode_single_data_transfer(w, addr);
  }
  if (bits(w, 27, 26) == 0) {
    // Bits 7 and 4 both set in a register-form word mark multiplies, swaps and halfword transfers,
    // since a shift by register has bit 7 clear. With bit 25 set the same bits are part of an
    // immediate.
    if (!bit(w, 25) && bits(w, 7, 4) == 9) {
      switch (bits(w, 27, 23)) {
        case 0: return decode_multiply(w, addr);
        case 1: return decode_multiply_long(w, addr);
        case 2:
          if (bits(w, 21, 20) == 0) return decode_swap(w, addr);
          break;
        default: break;
      }
      return decode_halfword_transfer(w, addr);  // SH is 00 here: undefined
    }
    if (!bit(w, 25) && bit(w, 7) && bit(w, 4)) return decode_halfword_transfer(w, addr);
    // TST, TEQ, CMP and CMN without S would do nothing, so their encodings hold MRS and MSR. The
    // test must precede data processing.
    if (!bit(w, 20) && bits(w, 24, 23) == 2) return decode_psr_transfer(w, addr);
    return decode_data_processing(w, addr);
  }
  return decode_undefined(w, addr);  // coprocessor space
}

Instr ArmDecoder::decode_branch_exchange(u32 w, u32 addr) {
  Instr i = base(w, addr);
  i.op = IrOp::BX;
  i.rm = reg(w, 0);
  i.exchange = true;
  i.writes_pc = true;
  i.ends_block = true;
  i.is_return = i.rm == 14;
  return i;
}

Instr ArmDecoder::decode_branch(u32 w, u32 addr) {
  Instr i = base(w, addr);
  bool l = bit(w, 24);
  i.op = l ? IrOp::BL : IrOp::B;
  i.link = l;
  i.is_call = l;
  i.writes_pc = true;
  u32 off = w & 0x00FFFFFFu;
  // Sign-extends the 24-bit word offset. 0xEAFFFFFE holds -2, so the target is addr + 8 - 8, a
  // branch to itself.
  if (off & 0x00800000u) off |= 0xFF000000u;
  i.target = addr + 8 + (off << 2);
  return i;
}

Instr ArmDecoder::decode_software_interrupt(u32 w, u32 addr) {
  Instr i = base(w, addr);
  i.op = IrOp::SWI;
  i.aux_imm = w & 0x00FFFFFFu;
  return i;
}

Instr ArmDecoder::decode_block_data_transfer(u32 w, u32 addr) {
  Instr i = base(w, addr);
  BlockOperand& b = i.block;
  b.rn = reg(w, 16);
  b.pre = bit(w, 24);
  b.up = bit(w, 23);
  b.user_bank = bit(w, 22);
  b.writeback = bit(w, 21);
  b.load = bit(w, 20);
  b.list = static_cast<u16>(w & 0xFFFFu);
  i.op = b.load ? IrOp::LDM : IrOp::STM;
  // An empty list counts as loading R15, in step with the code generator, which reads R15 alone in
  // that case.
  if (b.load && (b.list == 0 || (b.list & 0x8000u))) {
    i.writes_pc = i.is_return = i.ends_block = i.indirect = true;
  }
  return i;
}

Instr ArmDecoder::decode_single_data_transfer(u32 w, u32 addr) {
  Instr i = base(w, addr);
  bool l = bit(w, 20), b = bit(w, 22);
  i.op = l ? (b ? IrOp::LDRB : IrOp::LDR) : (b ? IrOp::STRB : IrOp::STR);
  i.rd = reg(w, 12);
  MemOperand& m = i.mem;
  m.rn = reg(w, 16);
  m.pre = bit(w, 24);
  m.up = bit(w, 23);
  // Post-indexed transfers write the base back whatever bit 21 says.
  m.writeback = bit(w, 21) || !bit(w, 24);
  m.byte = b;
  m.reg_offset = bit(w, 25);
  if (m.reg_offset) {
    shifted_offset(w, m);
  } else {
    m.imm = w & 0xFFFu;
  }
  if (l && i.rd == 15) i.writes_pc = i.ends_block = i.indirect = true;
  return i;
}

Instr ArmDecoder::decode_multiply(u32 w, u32 addr) {
  Instr i = base(w, addr);
  i.op = bit(w, 21) ? IrOp::MLA : IrOp::MUL;
  i.s = bit(w, 20);
  i.rd = reg(w, 16);
  i.rn = reg(w, 12);
  i.rs = reg(w, 8);
  i.rm = reg(w, 0);
  return i;
}

Instr ArmDecoder::decode_multiply_long(u32 w, u32 addr) {
  Instr i = base(w, addr);
  // Bit 21 selects accumulate and bit 22 signed, so 37 to 40 must stand for UMULL, UMLAL, SMULL
  // and SMLAL in that order.
  i.op = static_cast<IrOp>(37 + bit(w, 21) + 2 * bit(w, 22));
  i.s = bit(w, 20);
  i.rd = reg(w, 16);
  i.rn = reg(w, 12);
  i.rs = reg(w, 8);
  i.rm = reg(w, 0);
  return i;
}

Instr ArmDecoder::decode_swap(u32 w, u32 addr) {
  Instr i = base(w, addr);
  i.op = bit(w, 22) ? IrOp::SWPB : IrOp::SWP;
  i.rd = reg(w, 12);
  i.rn = reg(w, 16);
  i.rm = reg(w, 0);
  return i;
}

Instr ArmDecoder::decode_halfword_transfer(u32 w, u32 addr) {
  u32 sh = bits(w, 6, 5);
  bool l = bit(w, 20);
  IrOp op;
  if (!l && sh == 1) {
    op = IrOp::STRH;
  } else if (l && sh == 1) {
    op = IrOp::LDRH;
  } else if (l && sh == 2) {
    op = IrOp::LDRSB;
  } else if (l && sh == 3) {
    op = IrOp::LDRSH;
  } else {
    return decode_undefined(w, addr);
  }
  Instr i = base(w, addr);
  i.op = op;
  i.rd = reg(w, 12);
  MemOperand& m = i.mem;
  m.rn = reg(w, 16);
  m.pre = bit(w, 24);
  m.up = bit(w, 23);
  m.writeback = bit(w, 21) || !bit(w, 24);
  m.reg_offset = !bit(w, 22);
  if (m.reg_offset) {
    m.rm = reg(w, 0);
  } else {
    // The 8-bit offset is split into two nibbles: 1 in bits 11-8 and 0xC in bits 3-0 give 0x1C.
    m.imm = bits(w, 11, 8) * 16 + bits(w, 3, 0);
  }
  return i;
}

Instr ArmDecoder::decode_psr_transfer(u32 w, u32 addr) {
  Instr i = base(w, addr);
  i.use_spsr = bit(w, 22);
  if (!bit(w, 21)) {
    i.op = IrOp::MRS;
    i.rd = reg(w, 12);
    return i;
  }
  i.op = IrOp::MSR;
  i.psr_mask = static_cast<u8>(bits(w, 19, 16));
  if (bit(w, 25)) {
    i.op2 = decode_op2(w);
  } else {
    i.op2.is_reg = true;
    i.op2.rm = reg(w, 0);
  }
  return i;
}

Instr ArmDecoder::decode_data_processing(u32 w, u32 addr) {
  Instr i = base(w, addr);
  // The 4-bit opcode plus 1 is the IrOp, so the sixteen operations must keep their encoding order
  // from value 1: AND is 0 + 1, MVN 15 + 1.
  i.op = static_cast<IrOp>(bits(w, 24, 21) + 1);
  i.s = bit(w, 20);
  i.rd = reg(w, 12);
  i.rn = reg(w, 16);
  i.op2 = decode_op2(w);
  // Compares write no destination, so an Rd field of 15 is not a jump for them.
  bool compare = i.op == IrOp::TST || i.op == IrOp::TEQ || i.op == IrOp::CMP || i.op == IrOp::CMN;
  if (i.rd == 15 && !compare) i.writes_pc = i.ends_block = i.indirect = true;
  return i;
}

Instr ArmDecoder::decode_undefined(u32 w, u32 addr) {
  Instr i = base(w, addr);
  i.undefined = true;
  return i;
}

}  // namespace armv4t
