/*
 * Turns one 16-bit Thumb halfword into an Instr that describes the equivalent ARM operation.
 * decode picks a format from the top three bits and then from narrower fields, and hands the
 * halfword to that format's function. Each of those starts from base, then fills in operands
 * through op2_reg, op2_imm and mem_pre_up or writes the block and branch fields itself. No state
 * is kept between calls, so the two halves of a long branch come out as two separate Instrs.
 */
#include "armv4t/thumb_decoder.h"

namespace armv4t {

namespace {

// Both ends are inclusive: bits(h, 12, 11) shifts by 11 and masks with (2 << 1) - 1 = 3.
constexpr u32 bits(u32 h, u32 hi, u32 lo) { return (h >> lo) & ((2u << (hi - lo)) - 1u); }
constexpr bool bit(u32 h, u32 n) { return (h >> n) & 1u; }
constexpr u8 low_reg(u32 h, u32 lo) { return static_cast<u8>((h >> lo) & 7u); }

// The condition defaults to AL because only fmt16_cond_branch has a condition field to overwrite
// it with.
Instr base(u16 h, u32 addr) {
  Instr i;
  i.addr = addr;
  i.thumb = true;
  i.raw = h;
  i.cond = Cond::AL;
  return i;
}

void op2_reg(Instr& i, u8 r) {
  i.op2.is_reg = true;
  i.op2.rm = r;
}

void op2_imm(Instr& i, u32 v) {
  i.op2.imm = v;
  i.op2.imm_carry = 2;
}

// Thumb single transfers only add their offset, before the access, so up and pre are fixed here.
void mem_pre_up(Instr& i, u8 rn) {
  i.mem.rn = rn;
  i.mem.pre = true;
  i.mem.up = true;
}

constexpr IrOp kFmt3Ops[4] = {IrOp::MOV, IrOp::CMP, IrOp::ADD, IrOp::SUB};
// Indexed by bits 9 to 6 and cast straight to IrOp, so renumbering that enum silently changes what
// these entries mean. The four shift selectors (2, 3, 4, 7) share one value; op2 tells them apart.
constexpr u8 kFmt4Ops[16] = {1, 2, 14, 14, 14, 6, 7, 14, 9, 4, 11, 12, 13, 35, 15, 16};
constexpr u8 kFmt4Shifts[5] = {1, 2, 0, 0, 3};  // entries 3 to 7 (LSR, ASR, -, -, ROR)

}  // namespace

Instr ThumbDecoder::decode(u16 h, u32 addr) {
  switch (h >> 13) {
    // The value 3 in the shift-type field marks add/subtract, so fmt1_shift_imm sees only types 0
    // to 2.
    case 0: return bits(h, 12, 11) == 3 ? fmt2_add_sub(h, addr) : fmt1_shift_imm(h, addr);
    case 1: return fmt3_alu_imm(h, addr);
    case 2:
      if (bits(h, 12, 10) == 0) return fmt4_alu_reg(h, addr);
      if (bits(h, 12, 10) == 1) return fmt5_hi_reg(h, addr);
      // The two tests above have already taken bit 12 clear with bit 11 clear; what remains after
      // this one has bit 12 set. For example 0x4770 has 001 in bits 12 to 10 and goes to
      // fmt5_hi_reg.
      if (bits(h, 12, 11) == 1) return fmt6_pc_rel_load(h, addr);
      return bit(h, 9) ? fmt8_ldst_sext_reg(h, addr) : fmt7_ldst_reg(h, addr);
    case 3: return fmt9_ldst_imm(h, addr);
    case 4: return bit(h, 12) ? fmt11_sp_rel(h, addr) : fmt10_ldst_halfword_imm(h, addr);
    case 5:
      if (!bit(h, 12)) return fmt12_load_address(h, addr);
      // Bit 11 (push or pop) and bit 8 (extra register) are left out of the test because
      // fmt14_pushpop reads them.
      if (bit(h, 10) && !bit(h, 9)) return fmt14_pushpop(h, addr);
      if (bits(h, 12, 8) == 0x10) return fmt13_add_sub_sp(h, addr);
      return undefined(h, addr);
    case 6:
      if (!bit(h, 12)) return fmt15_multi_ldst(h, addr);
      // Must come before the conditional branch, which would otherwise cast 0xF to a condition.
      if (bits(h, 11, 8) == 0xF) return fmt17_swi(h, addr);
      return fmt16_cond_branch(h, addr);
    default:
      switch (bits(h, 12, 11)) {
        case 0: return fmt18_uncond_branch(h, addr);
        case 1: return undefined(h, addr);
        default: return fmt19_long_branch(h, addr);
      }
  }
}

Instr ThumbDecoder::fmt1_shift_imm(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = IrOp::MOV;
  i.s = true;
  i.rd = low_reg(h, 0);
  op2_reg(i, low_reg(h, 3));
  i.op2.shift = static_cast<ShiftType>(bits(h, 12, 11));
  // Passed on as encoded, zero included; in ARM terms LSR #0 and ASR #0 mean a shift by 32.
  i.op2.shift_amount = static_cast<u8>(bits(h, 10, 6));
  return i;
}

Instr ThumbDecoder::fmt2_add_sub(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = bit(h, 9) ? IrOp::SUB : IrOp::ADD;
  i.s = true;
  i.rd = low_reg(h, 0);
  i.rn = low_reg(h, 3);
  if (bit(h, 10)) {
    op2_imm(i, bits(h, 8, 6));
  } else {
    op2_reg(i, low_reg(h, 6));
  }
  return i;
}

Instr ThumbDecoder::fmt3_alu_imm(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = kFmt3Ops[bits(h, 12, 11)];
  i.s = true;
  i.rd = i.rn = low_reg(h, 8);
  op2_imm(i, h & 0xFFu);
  return i;
}

Instr ThumbDecoder::fmt4_alu_reg(u16 h, u32 addr) {
  Instr i = base(h, addr);
  u32 sel = bits(h, 9, 6);
  u8 rd = low_reg(h, 0), rs = low_reg(h, 3);
  i.op = static_cast<IrOp>(kFmt4Ops[sel]);
  i.s = true;
  i.rd = i.rn = rd;
  switch (sel) {
    case 2: case 3: case 4: case 7:  // LSL, LSR, ASR, ROR by register
      // The value shifted is rd itself. With shift_by_reg set, shift_amount holds the number of
      // the register with the count, not the count.
      op2_reg(i, rd);
      i.op2.shift = static_cast<ShiftType>(sel == 2 ? 0 : kFmt4Shifts[sel - 3]);
      i.op2.shift_by_reg = true;
      i.op2.shift_amount = rs;
      break;
    case 9:  // NEG
      // Replaces the rn = rd set above: the source goes in rn and zero in op2, the operand order
      // of an ARM reverse subtract.
      i.rn = rs;
      op2_imm(i, 0);
      break;
    case 13:  // MUL
      i.rs = rs;
      i.rm = rd;
      break;
    default:
      op2_reg(i, rs);
      break;
  }
  return i;
}

Instr ThumbDecoder::fmt5_hi_reg(u16 h, u32 addr) {
  Instr i = base(h, addr);
  // The fourth register bit sits apart from the low three, in bit 7 for rd and bit 6 for rs. In
  // 0x4770 bit 6 is set and bits 5 to 3 hold 6, so rs = 8 + 6 = 14, and the BX counts as a return.
  u8 rd = static_cast<u8>(bit(h, 7) * 8 + bits(h, 2, 0));
  u8 rs = static_cast<u8>(bit(h, 6) * 8 + bits(h, 5, 3));
  u32 sel = bits(h, 9, 8);
  if (sel == 3) {
    i.op = IrOp::BX;
    i.rm = rs;
    i.exchange = true;
    i.writes_pc = i.ends_block = true;
    i.is_return = rs == 14;
    return i;
  }
  i.op = sel == 0 ? IrOp::ADD : sel == 1 ? IrOp::CMP : IrOp::MOV;
  i.rd = i.rn = rd;
  op2_reg(i, rs);
  // Of the high-register forms only CMP sets flags; ADD and MOV leave them alone.
  i.s = sel == 1;
  // CMP is excluded because it writes no register, even when its rd field names r15.
  if (sel != 1 && rd == 15) i.writes_pc = i.ends_block = i.indirect = true;
  return i;
}

Instr ThumbDecoder::fmt6_pc_rel_load(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = IrOp::LDR;
  i.rd = low_reg(h, 8);
  mem_pre_up(i, 15);
  // Only the offset is stored, in bytes (0 to 1020); the PC value it is added to is not worked out
  // here.
  i.mem.imm = (h & 0xFFu) * 4;
  return i;
}

Instr ThumbDecoder::fmt7_ldst_reg(u16 h, u32 addr) {
  Instr i = base(h, addr);
  bool l = bit(h, 11), b = bit(h, 10);
  i.op = l ? (b ? IrOp::LDRB : IrOp::LDR) : (b ? IrOp::STRB : IrOp::STR);
  i.rd = low_reg(h, 0);
  mem_pre_up(i, low_reg(h, 3));
  i.mem.byte = b;
  i.mem.reg_offset = true;
  i.mem.rm = low_reg(h, 6);
  return i;
}

Instr ThumbDecoder::fmt8_ldst_sext_reg(u16 h, u32 addr) {
  Instr i = base(h, addr);
  bool s = bit(h, 10), hw = bit(h, 11);
  // Bit 11 is not a load flag here as it is in fmt7_ldst_reg: the one store is the case with both
  // bits clear.
  i.op = s ? (hw ? IrOp::LDRSH : IrOp::LDRSB) : (hw ? IrOp::LDRH : IrOp::STRH);
  i.rd = low_reg(h, 0);
  mem_pre_up(i, low_reg(h, 3));
  i.mem.reg_offset = true;
  i.mem.rm = low_reg(h, 6);
  return i;
}

Instr ThumbDecoder::fmt9_ldst_imm(u16 h, u32 addr) {
  Instr i = base(h, addr);
  bool l = bit(h, 11), b = bit(h, 12);
  i.op = l ? (b ? IrOp::LDRB : IrOp::LDR) : (b ? IrOp::STRB : IrOp::STR);
  i.rd = low_reg(h, 0);
  mem_pre_up(i, low_reg(h, 3));
  // The offset counts units of the access size: a field of 31 gives 124 for a word but 31 for a
  // byte.
  i.mem.imm = bits(h, 10, 6) * (b ? 1 : 4);
  return i;
}

Instr ThumbDecoder::fmt10_ldst_halfword_imm(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = bit(h, 11) ? IrOp::LDRH : IrOp::STRH;
  i.rd = low_reg(h, 0);
  mem_pre_up(i, low_reg(h, 3));
  i.mem.imm = bits(h, 10, 6) * 2;
  return i;
}

Instr ThumbDecoder::fmt11_sp_rel(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = bit(h, 11) ? IrOp::LDR : IrOp::STR;
  i.rd = low_reg(h, 8);
  mem_pre_up(i, 13);
  i.mem.imm = (h & 0xFFu) * 4;
  return i;
}

Instr ThumbDecoder::fmt12_load_address(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = IrOp::ADD;
  i.rd = low_reg(h, 8);
  i.rn = bit(h, 11) ? 13 : 15;
  op2_imm(i, (h & 0xFFu) * 4);
  return i;
}

Instr ThumbDecoder::fmt13_add_sub_sp(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = bit(h, 7) ? IrOp::SUB : IrOp::ADD;
  i.rd = i.rn = 13;
  // A 7-bit count of words, with the direction in bit 7: 0xB082 subtracts 2 * 4 = 8 from SP.
  op2_imm(i, (h & 0x7Fu) * 4);
  return i;
}

Instr ThumbDecoder::fmt14_pushpop(u16 h, u32 addr) {
  Instr i = base(h, addr);
  BlockOperand& b = i.block;
  b.rn = 13;
  b.writeback = true;
  b.list = static_cast<u16>(h & 0xFFu);
  if (!bit(h, 11)) {
    i.op = IrOp::STM;
    b.pre = true;
    // Push stores downwards with pre-decrement and may add LR: 0xB510 gives list 0x4010, r4 and
    // r14.
    if (bit(h, 8)) b.list |= 1u << 14;
  } else {
    i.op = IrOp::LDM;
    b.up = true;
    b.load = true;
    if (bit(h, 8)) {
      // Pop may load PC instead, which makes it a return: 0xBD10 gives list 0x8010, r4 and r15.
      b.list |= 1u << 15;
      i.writes_pc = i.is_return = i.ends_block = i.indirect = true;
    }
  }
  return i;
}

Instr ThumbDecoder::fmt15_multi_ldst(u16 h, u32 addr) {
  Instr i = base(h, addr);
  BlockOperand& b = i.block;
  b.load = bit(h, 11);
  i.op = b.load ? IrOp::LDM : IrOp::STM;
  b.rn = low_reg(h, 8);
  b.up = true;
  b.writeback = true;
  b.list = static_cast<u16>(h & 0xFFu);
  return i;
}

Instr ThumbDecoder::fmt16_cond_branch(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = IrOp::B;
  i.cond = static_cast<Cond>(bits(h, 11, 8));
  u32 off = h & 0xFFu;
  // Sign extension in unsigned arithmetic, so a backward branch relies on wraparound. For 0xD0FE
  // at 0x100, off becomes 0xFFFFFFFE, doubles to -4 and cancels the + 4: the target is 0x100
  // itself.
  if (off & 0x80u) off |= 0xFFFFFF00u;
  i.target = addr + 4 + (off << 1);
  i.writes_pc = true;
  return i;
}

Instr ThumbDecoder::fmt17_swi(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = IrOp::SWI;
  i.aux_imm = h & 0xFFu;
  return i;
}

Instr ThumbDecoder::fmt18_uncond_branch(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.op = IrOp::B;
  u32 off = h & 0x7FFu;
  if (off & 0x400u) off |= 0xFFFFF800u;
  i.target = addr + 4 + (off << 1);
  i.writes_pc = true;
  return i;
}

Instr ThumbDecoder::fmt19_long_branch(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.link = true;
  i.writes_pc = true;
  i.is_call = true;
  if (!bit(h, 11)) {
    i.op = IrOp::BL_HI;
    u32 off = h & 0x7FFu;
    if (off & 0x400u) off |= 0xFFFFF800u;
    // Only the upper part of the destination; the second half's aux_imm has to be added. 0xF000 at
    // 0x8000 gives 0x8004, and a following 0xF802 adds 4, for 0x8008.
    i.target = addr + 4 + (off << 12);
  } else {
    i.op = IrOp::BL_LO;
    i.aux_imm = (h & 0x7FFu) * 2;
  }
  return i;
}

Instr ThumbDecoder::undefined(u16 h, u32 addr) {
  Instr i = base(h, addr);
  i.undefined = true;
  return i;
}

}  // namespace armv4t
