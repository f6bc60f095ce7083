// Field-by-field printing of decoded records, so a failed comparison shows what differs.
#pragma once
#include <ostream>

#include "armv4t/format.h"
#include "armv4t/instr.h"

namespace armv4t {

// Prints a decoded record as its formatted line followed by its raw fields, including the nested
// operand, memory and block parts. GoogleTest finds this function by argument-dependent lookup, so
// it has to stay in the namespace of Instr. Words, immediates and register lists switch the stream
// to hex and back to decimal afterwards.
inline void PrintTo(const Instr& i, std::ostream* os) {
  // Widens small fields to unsigned before they reach the stream. An eight-bit integer would
  // otherwise print as a character, and a scoped enum would not compile.
  auto u = [](auto v) { return static_cast<unsigned>(v); };
  *os << "{" << format_ir(i) << " | raw=" << std::hex << i.raw << " addr=" << i.addr << std::dec
      << " cond=" << u(i.cond) << " op=" << u(i.op) << " s=" << i.s << " rd=" << u(i.rd)
      << " rn=" << u(i.rn) << " rs=" << u(i.rs) << " rm=" << u(i.rm) << " op2{reg=" << i.op2.is_reg
      << " imm=" << std::hex << i.op2.imm << std::dec << " c=" << i.op2.imm_carry << " rm=" << u(i.op2.rm)
      << " sh=" << u(i.op2.shift) << " byreg=" << i.op2.shift_by_reg << " amt=" << u(i.op2.shift_amount)
      << "} mem{rn=" << u(i.mem.rn) << " p=" << i.mem.pre << " u=" << i.mem.up << " w=" << i.mem.writeback
      << " b=" << i.mem.byte << " reg=" << i.mem.reg_offset << " imm=" << i.mem.imm << " rm=" << u(i.mem.rm)
      << " sh=" << u(i.mem.shift) << " byreg=" << i.mem.shift_by_reg << " amt=" << u(i.mem.shift_amount)
      << "} block{rn=" << u(i.block.rn) << " p=" << i.block.pre << " u=" << i.block.up
      << " s=" << i.block.user_bank << " w=" << i.block.writeback << " l=" << i.block.load << " list="
      << std::hex << i.block.list << "} target=" << i.target << std::dec << " link=" << i.link
      << " x=" << i.exchange << " aux=" << i.aux_imm << " mask=" << u(i.psr_mask) << " spsr=" << i.use_spsr
      << " wpc=" << i.writes_pc << " call=" << i.is_call << " ret=" << i.is_return << " end=" << i.ends_block
      << " ind=" << i.indirect << " und=" << i.undefined << "}";
}

}  // namespace armv4t
