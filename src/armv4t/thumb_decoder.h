// Thumb (16-bit) instruction decoder: every format expressed in ARM terms.
#pragma once
#include "armv4t/instr.h"

namespace armv4t {

// Holds no state: each member is static and builds its Instr from the halfword and its address
// alone, so calls may come in any order.
class ThumbDecoder {
 public:
  // Use this unless the format is already known: the functions below read their fields without
  // checking that the halfword belongs to them.
  static Instr decode(u16 halfword, u32 addr);

  static Instr fmt1_shift_imm(u16 h, u32 addr);
  static Instr fmt2_add_sub(u16 h, u32 addr);
  static Instr fmt3_alu_imm(u16 h, u32 addr);
  static Instr fmt4_alu_reg(u16 h, u32 addr);
  static Instr fmt5_hi_reg(u16 h, u32 addr);
  static Instr fmt6_pc_rel_load(u16 h, u32 addr);
  static Instr fmt7_ldst_reg(u16 h, u32 addr);
  static Instr fmt8_ldst_sext_reg(u16 h, u32 addr);
  static Instr fmt9_ldst_imm(u16 h, u32 addr);
  static Instr fmt10_ldst_halfword_imm(u16 h, u32 addr);
  static Instr fmt11_sp_rel(u16 h, u32 addr);
  static Instr fmt12_load_address(u16 h, u32 addr);
  static Instr fmt13_add_sub_sp(u16 h, u32 addr);
  static Instr fmt14_pushpop(u16 h, u32 addr);
  static Instr fmt15_multi_ldst(u16 h, u32 addr);
  static Instr fmt16_cond_branch(u16 h, u32 addr);
  static Instr fmt17_swi(u16 h, u32 addr);
  static Instr fmt18_uncond_branch(u16 h, u32 addr);
  static Instr fmt19_long_branch(u16 h, u32 addr);
  // The result still carries addr and the raw halfword, so a caller can report what was met.
  static Instr undefined(u16 h, u32 addr);
};

}  // namespace armv4t
