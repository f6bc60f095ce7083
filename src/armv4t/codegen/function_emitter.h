// Body of one translated function: resume switch, entry hooks, one block per guest
// instruction, labels for in-function back-edges and resume points, fall-through.
#pragma once
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "armv4t/finder/function_finder.h"
#include "common/types.h"

namespace halvern {

using FunctionNameTable = std::unordered_map<u64, std::string>;

std::string emit_function_body_str(const Function& fn, const u8* image, u64 size, u32 base,
                                   const FunctionNameTable& names, const std::unordered_set<u32>* runtime_imm_pcs,
                                   const std::unordered_set<u64>* mod_hook_keys);

void emit_function_body(FILE* out, const Function& fn, const u8* image, u64 size, u32 base,
                        const FunctionNameTable& names, const std::unordered_set<u32>* runtime_imm_pcs,
                        const std::unordered_set<u64>* mod_hook_keys);

// True when every path from address overwrites R14 before reading it.
bool link_register_dead_at(const u8* image, u64 size, u32 base, u32 address, bool thumb);

}  // namespace halvern
