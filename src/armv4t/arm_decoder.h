// ARM (32-bit) instruction decoder: stateless, never fails.
#pragma once
#include "armv4t/instr.h"

namespace armv4t {

// decode picks the class; the routines it calls extract fields and take the class for granted,
// apart from decode_halfword_transfer, which still turns unused SH values into undefined.
class ArmDecoder {
 public:
  static Instr decode(u32 word, u32 addr);

  static Instr decode_branch_exchange(u32 word, u32 addr);
  static Instr decode_branch(u32 word, u32 addr);
  static Instr decode_software_interrupt(u32 word, u32 addr);
  static Instr decode_block_data_transfer(u32 word, u32 addr);
  static Instr decode_single_data_transfer(u32 word, u32 addr);
  static Instr decode_multiply(u32 word, u32 addr);
  static Instr decode_multiply_long(u32 word, u32 addr);
  static Instr decode_swap(u32 word, u32 addr);
  static Instr decode_halfword_transfer(u32 word, u32 addr);
  static Instr decode_psr_transfer(u32 word, u32 addr);
  static Instr decode_data_processing(u32 word, u32 addr);
  static Instr decode_undefined(u32 word, u32 addr);

  // Reads the immediate flag from bit 25 of the whole word, which lets MSR immediates share it.
  static Op2 decode_op2(u32 word);
};

}  // namespace armv4t
