// One decoded ARMv4T instruction, ARM or Thumb, in a single ARM-shaped vocabulary.
#pragma once
#include "common/types.h"

namespace armv4t {

enum class Cond : u8 {
  EQ = 0, NE, CS, CC, MI, PL, VS, VC, HI, LS, GE, LT, GT, LE, AL, NV
};

enum class ShiftType : u8 { LSL = 0, LSR = 1, ASR = 2, ROR = 3, RRX = 4 };

enum class IrOp : u16 {
  UND = 0,
  AND, EOR, SUB, RSB, ADD, ADC, SBC, RSC, TST, TEQ, CMP, CMN, ORR, MOV, BIC, MVN,
  B, BL, BX, BLX, BL_HI, BL_LO,
  LDR, STR, LDRB, STRB, LDRH, STRH, LDRSB, LDRSH,
  LDM, STM, SWP, SWPB,
  MUL, MLA, UMULL, UMLAL, SMULL, SMLAL,
  SWI, MRS, MSR,
};

inline constexpr u32 kIrOpCount = 44;

// Second operand of data processing and MSR.
struct Op2 {
  bool is_reg = false;
  u32 imm = 0;        // already rotated
  u32 imm_carry = 0;  // 0 or 1, or 2: carry flag keeps its value
  u8 rm = 0;
  ShiftType shift = ShiftType::LSL;
  bool shift_by_reg = false;
  u8 shift_amount = 0;  // encoded amount, or the number of Rs when shift_by_reg
  bool operator==(const Op2&) const = default;
};

// Addressing of single and halfword transfers.
struct MemOperand {
  u8 rn = 0;
  bool pre = false;
  bool up = false;
  bool writeback = false;
  bool byte = false;
  bool reg_offset = false;
  u32 imm = 0;  // unsigned; Thumb offsets already scaled
  u8 rm = 0;
  ShiftType shift = ShiftType::LSL;
  bool shift_by_reg = false;
  u8 shift_amount = 0;
  bool operator==(const MemOperand&) const = default;
};

// LDM and STM.
struct BlockOperand {
  u8 rn = 0;
  bool pre = false;
  bool up = false;
  bool user_bank = false;
  bool writeback = false;
  bool load = false;
  u16 list = 0;
  bool operator==(const BlockOperand&) const = default;
};

struct Instr {
  u32 addr = 0;
  bool thumb = false;
  u32 raw = 0;
  Cond cond = Cond::EQ;
  IrOp op = IrOp::UND;
  bool s = false;
  u8 rd = 0;
  u8 rn = 0;
  u8 rs = 0;
  u8 rm = 0;
  Op2 op2;
  MemOperand mem;
  BlockOperand block;
  u32 target = 0;
  bool link = false;
  bool exchange = false;
  u32 aux_imm = 0;
  u8 psr_mask = 0;
  bool use_spsr = false;
  bool writes_pc = false;
  bool is_call = false;
  bool is_return = false;
  bool ends_block = false;
  bool indirect = false;
  bool undefined = false;
  bool operator==(const Instr&) const = default;
};

}  // namespace armv4t
