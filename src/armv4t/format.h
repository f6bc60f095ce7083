// Instruction text and cycle tables.
#pragma once
#include <string>

#include "armv4t/instr.h"

namespace armv4t {

const char* ir_op_name(IrOp op);
const char* cond_text(Cond cond);
std::string format_ir(const Instr& instr);
void append_op2(std::string& out, const Op2& op2);
u32 instr_cycle_base(IrOp op);
u32 mul_wait_cycles(u32 rs_value, bool is_signed, u32 extra);

}  // namespace armv4t
