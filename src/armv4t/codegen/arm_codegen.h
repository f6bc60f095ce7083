// Per-instruction code generator: one decoded instruction in, one block of statement
// text out, valid as C and as C++, that works on g_cpu and the flat runtime interface.
#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "armv4t/instr.h"
#include "common/types.h"

namespace armv4t {

// What the generator knows about the function being emitted.
struct CodegenCtx {
  const std::unordered_map<u64, std::string>* function_names = nullptr;
  u32 function_start = 0;
  u32 function_end = 0;
  bool thumb = false;
  bool bx_is_return = false;
  const std::unordered_set<u32>* idle_backedges = nullptr;
  const std::unordered_set<u32>* runtime_imm_pcs = nullptr;
  const std::unordered_map<u32, u32>* bl_as_branch = nullptr;
};

// Second operand of a data-processing instruction.
struct Op2Code {
  std::string setup;
  std::string value;
  std::string carry;
};

struct BlockCode {
  std::string code;
  bool has_unimplemented = false;
  u64 instr_count = 0;
};

class ArmCodegen {
 public:
  static std::string emit_instr(const Instr& instr, const CodegenCtx& ctx, bool* unimplemented);
  static BlockCode emit_block(const std::vector<Instr>& instrs, const CodegenCtx& ctx);
};

}  // namespace armv4t
