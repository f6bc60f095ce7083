// Instruction records to the exact statement text of their lowering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/codegen/arm_codegen.h"
#include "armv4t/thumb_decoder.h"

namespace {

using armv4t::ArmCodegen;
using armv4t::CodegenCtx;
using armv4t::Instr;

// The expected texts spell these addresses out in local names, R15 values and pc-relative
// constants, so changing one means rewriting the strings. An ARM instruction here reads pc as
// 0x08000108, or as 0x0800010C when a register gives the shift amount or when pc is the value
// being stored.
constexpr u32 kArm = 0x08000100;
// A Thumb instruction here reads pc as 0x08000204, four bytes ahead. The literal load and the add
// from pc round that down with & ~3u, while the high-register add uses it as it stands.
constexpr u32 kThumb = 0x08000200;

// The decoder needs the address as well as the word, because branch targets depend on it:
// 0xEAFFFFFA at 0x08000100 decodes to a branch to 0x080000F0.
Instr arm(u32 raw, u32 addr = kArm) { return armv4t::ArmDecoder::decode(raw, addr); }
Instr thumb(u16 raw, u32 addr = kThumb) { return armv4t::ThumbDecoder::decode(raw, addr); }

// The null third argument drops the flag that reports an operation without lowering; a test that
// needs the flag calls emit_instr itself. The default context sets no function names, idle
// branches or runtime immediates, so a row's text depends on the instruction alone.
std::string gen(const Instr& in, const CodegenCtx& ctx = {}) { return ArmCodegen::emit_instr(in, ctx, nullptr); }

struct Row {
  const char* what;
  bool is_thumb;
  // A Thumb row uses the low 16 bits; the loops cast the word down before decoding it.
  u32 raw;
  // Each string must occur somewhere in the text, but the order between strings is not checked.
  // Lines whose order matters are therefore joined in one string, such as the base write-back
  // ahead of runtime_tick and runtime_dispatch when a block load also loads pc.
  std::vector<const char*> present;
  // Texts that must not occur, such as runtime_call_should_return for a jump through r1, which is
  // not treated as a function return. The empty default lets a row leave this out.
  std::vector<const char*> absent = {};
};

// Guard that the generated code puts around exception returns and SPSR restores: true outside
// modes 0x10 (User) and 0x1F (System), the two that have no SPSR. It has to be a macro, since the
// rows paste it between string literals and only literals join at compile time.
#define PRIV "((g_cpu.cpsr & 0x1Fu) != 0x10u && (g_cpu.cpsr & 0x1Fu) != 0x1Fu)"

// Some rows worked through: 0xE3B00102 is the byte 2 rotated right by 2, giving 0x80000000, so the
// carry is the constant 1u; 0xE3B00005 has no rotation and keeps cpsr_c(). The list in 0xE92D40F0
// is r4 to r7 and r14, five words, so the first address and the final base are both base - 20, and
// the lowest register goes to the lowest address. 0xE800000E stores three words of which the last
// lands on the base itself, so it starts at base - 8. An empty list still moves the base by 0x40
// and transfers pc.
const std::vector<Row> kRows = {
    // data processing
    {"movs imm keeps carry", false, 0xE3B00005, {"    arm_set_nzc_logic(_r_08000100, cpsr_c());\n"}},
    {"movs rotated imm carries bit 31", false, 0xE3B00102, {"    arm_set_nzc_logic(_r_08000100, 1u);\n"}},
    {"pc with register shift reads A+12", false, 0xE08F021F,
     {"    _cyc_08000100 = 2u;\n", "    uint32_t _rm_08000100 = 0x0800010Cu;\n",
      "    uint32_t _cnt_08000100 = (g_cpu.R[2]) & 0xFFu;\n", "    uint32_t _rn_08000100 = 0x0800010Cu;\n"}},
    {"pc with immediate shift reads A+8", false, 0xE08F0001,
     {"    uint32_t _rn_08000100 = 0x08000108u;\n", "    uint32_t _rm_08000100 = g_cpu.R[1];\n",
      "    _r_08000100 = _rn_08000100 + _op2_08000100;\n"}},
    {"lsl by register", false, 0xE1A00211,
     {"    if (_cnt_08000100 == 0)      { _op2_08000100 = _rm_08000100; _co_08000100 = cpsr_c(); }\n"
      "    else if (_cnt_08000100 < 32) { _op2_08000100 = _rm_08000100 << _cnt_08000100; _co_08000100 = "
      "(_rm_08000100 >> (32u - _cnt_08000100)) & 1u; }\n"
      "    else if (_cnt_08000100 == 32){ _op2_08000100 = 0u; _co_08000100 = _rm_08000100 & 1u; }\n"
      "    else                                { _op2_08000100 = 0u; _co_08000100 = 0u; }\n"}},
    {"lsr by register", false, 0xE1A00231,
     {"    else if (_cnt_08000100 < 32) { _op2_08000100 = _rm_08000100 >> _cnt_08000100; _co_08000100 = "
      "(_rm_08000100 >> (_cnt_08000100 - 1u)) & 1u; }\n"
      "    else if (_cnt_08000100 == 32){ _op2_08000100 = 0u; _co_08000100 = (_rm_08000100 >> 31) & 1u; }\n"}},
    {"asr by register", false, 0xE1A00251,
     {"    else if (_cnt_08000100 < 32) { _op2_08000100 = (uint32_t)((int32_t)_rm_08000100 >> _cnt_08000100); "
      "_co_08000100 = (_rm_08000100 >> (_cnt_08000100 - 1u)) & 1u; }\n"
      "    else                                { _op2_08000100 = (_rm_08000100 & 0x80000000u) ? 0xFFFFFFFFu : 0u; "
      "_co_08000100 = (_rm_08000100 >> 31) & 1u; }\n"}},
    {"ror by register", false, 0xE1A00271,
     {"    else { uint32_t _n = _cnt_08000100 & 31u; if (_n == 0) { _op2_08000100 = _rm_08000100; _co_08000100 = "
      "(_rm_08000100 >> 31) & 1u; } else { _op2_08000100 = (_rm_08000100 >> _n) | (_rm_08000100 << (32u - _n)); "
      "_co_08000100 = (_op2_08000100 >> 31) & 1u; } }\n"}},
    {"lsr #32", false, 0xE1A00021,
     {"    _op2_08000100 = 0u;\n    _co_08000100 = (_rm_08000100 >> 31) & 1u;\n"}},
    {"asr #32", false, 0xE1A00041,
     {"    _op2_08000100 = (_rm_08000100 & 0x80000000u) ? 0xFFFFFFFFu : 0u;\n"
      "    _co_08000100 = (_rm_08000100 >> 31) & 1u;\n"}},
    {"rrx", false, 0xE1A00061,
     {"    _op2_08000100 = (_rm_08000100 >> 1) | (cpsr_c() << 31);\n    _co_08000100 = _rm_08000100 & 1u;\n"}},
    {"ror #8", false, 0xE1A00461,
     {"    _op2_08000100 = (_rm_08000100 >> 8) | (_rm_08000100 << 24);\n"
      "    _co_08000100 = (_op2_08000100 >> 31) & 1u;\n"}},
    {"lsl #4", false, 0xE1A00201,
     {"    _op2_08000100 = _rm_08000100 << 4;\n    _co_08000100 = (_rm_08000100 >> 28) & 1u;\n"}},
    {"mov pc, lr returns", false, 0xE1A0F00E,
     {"    _cyc_08000100 = 3u;\n",
      "    uint32_t _pc_08000100 = _r_08000100 & ~3u;\n    g_cpu.R[15] = _pc_08000100;\n"
      "    runtime_tick(_cyc_08000100);\n    if (runtime_call_should_return(_pc_08000100)) return;\n"
      "    runtime_dispatch(_pc_08000100);\n    return;\n"}},
    {"mov pc, r1 dispatches without return test", false, 0xE1A0F001,
     {"    runtime_tick(_cyc_08000100);\n    runtime_dispatch(_pc_08000100);\n"}, {"runtime_call_should_return"}},
    {"movs pc, lr exception return", false, 0xE1B0F00E,
     {"    if (" PRIV ") {\n        runtime_tick(_cyc_08000100);\n        runtime_exception_return(_r_08000100);\n"
      "        return;\n    }\n    arm_set_nzc_logic(_r_08000100, _co_08000100);\n"}},
    {"subs pc, lr, #4", false, 0xE25EF004,
     {"    runtime_exception_return(_r_08000100);\n",
      "    arm_set_nzcv_sub(_rn_08000100, 0x00000004u, _r_08000100);\n"}},
    {"cmp with rd 15 restores the cpsr", false, 0xE15FF002,
     {"    _cyc_08000100 = 1u;\n",
      "    arm_set_nzcv_sub(_rn_08000100, _op2_08000100, _r_08000100);\n    if (" PRIV ") {\n"
      "        runtime_restore_cpsr_from_spsr();\n    }\n    g_cpu.R[15] = 0x08000104u;\n"},
     {"runtime_dispatch"}},
    // single transfers
    {"ldr pre-indexed down with write-back", false, 0xE5310004,
     {"    uint32_t _ea_08000100 = _base_08000100 - _off_08000100;\n",
      "    uint32_t _post_08000100 = _base_08000100 - _off_08000100;\n",
      "    _cyc_08000100 += runtime_mem_cycles(_ea_08000100, 4u, 0u);\n",
      "    { uint32_t _w = bus_read_u32(_ea_08000100 & ~3u); uint32_t _rot = (_ea_08000100 & 3u) * 8u; _v_08000100 = "
      "(_rot == 0u) ? _w : ((_w >> _rot) | (_w << (32u - _rot))); }\n",
      "    if (1u != 0u) g_cpu.R[1] = _ea_08000100;\n    g_cpu.R[0] = _v_08000100;\n"}},
    {"ldr post-indexed into its base keeps the load", false, 0xE4900004,
     {"    uint32_t _ea_08000100 = _base_08000100;\n", "    if (0u != 0u) g_cpu.R[0] = _post_08000100;\n"}},
    {"str with write-back into its source", false, 0xE5A00004,
     {"    bus_write_u32(_ea_08000100 & ~3u, g_cpu.R[0]);\n    g_cpu.R[0] = _ea_08000100;\n"}},
    {"ldr pc ignores the low two bits in ARM", false, 0xE49DF004,
     {"    _cyc_08000100 = 4u;\n",
      "    g_cpu.R[15] = _v_08000100 & ~3u;\n    runtime_tick(_cyc_08000100);\n"
      "    runtime_dispatch(_v_08000100 & ~3u);\n    return;\n"}},
    {"str pc stores A+12", false, 0xE581F000,
     {"    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea_08000100 & ~3u, "
      "0x0800010Cu, 4u);\n    bus_write_u32(_ea_08000100 & ~3u, 0x0800010Cu);\n"}},
    {"ldrh register offset", false, 0xE19100B2,
     {"    uint32_t _morm_08000100 = g_cpu.R[2];\n    _off_08000100 = _morm_08000100;\n",
      "    _cyc_08000100 += runtime_mem_cycles(_ea_08000100, 2u, 0u);\n",
      "    { uint32_t _h = bus_read_u16(_ea_08000100 & ~1u); if (_ea_08000100 & 1u) _v_08000100 = ((_h >> 8) | (_h << "
      "24)); else _v_08000100 = _h; }\n"}},
    {"ldrsh", false, 0xE1D100F0,
     {"    if (_ea_08000100 & 1u) _v_08000100 = (uint32_t)(int32_t)(int8_t)bus_read_u8(_ea_08000100);\n"
      "    else _v_08000100 = (uint32_t)(int32_t)(int16_t)bus_read_u16(_ea_08000100);\n"}},
    {"ldrsb", false, 0xE1D100D1,
     {"    _v_08000100 = (uint32_t)(int32_t)(int8_t)bus_read_u8(_ea_08000100);\n",
      "    _cyc_08000100 += runtime_mem_cycles(_ea_08000100, 1u, 0u);\n"}},
    {"strb scaled negative offset", false, 0xE7410102,
     {"    _off_08000100 = _morm_08000100 << 2;\n",
      "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _ea_08000100, "
      "(uint32_t)(g_cpu.R[0] & 0xFFu), 1u);\n    bus_write_u8(_ea_08000100, (uint8_t)(g_cpu.R[0] & 0xFFu));\n"}},
    {"ldr literal", false, 0xE59F0008, {"    uint32_t _base_08000100 = 0x08000108u;\n"}},
    {"offset lsr #32", false, 0xE7910022, {"    _off_08000100 = 0u;\n"}},
    {"offset rrx", false, 0xE7910062, {"    _off_08000100 = (_morm_08000100 >> 1) | (cpsr_c() << 31);\n"}},
    {"swp", false, 0xE1020091,
     {"    _cyc_08000100 = 3u;\n    uint32_t _a_08000100 = g_cpu.R[2];\n"
      "    uint32_t _o_08000100 = bus_read_u32(_a_08000100 & ~3u);\n"
      "    { uint32_t _rot = (_a_08000100 & 3u) * 8u; if (_rot) _o_08000100 = (_o_08000100 >> _rot) | (_o_08000100 << "
      "(32u - _rot)); }\n"
      "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a_08000100 & ~3u, "
      "g_cpu.R[1], 4u);\n"
      "    bus_write_u32(_a_08000100 & ~3u, g_cpu.R[1]);\n    g_cpu.R[0] = _o_08000100;\n"},
     {"runtime_mem_cycles"}},
    {"swpb", false, 0xE1420091,
     {"    uint32_t _a_08000100 = g_cpu.R[2];\n    uint8_t _o_08000100 = bus_read_u8(_a_08000100);\n"
      "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a_08000100, "
      "(uint32_t)(g_cpu.R[1] & 0xFFu), 1u);\n"
      "    bus_write_u8(_a_08000100, (uint8_t)(g_cpu.R[1] & 0xFFu));\n    g_cpu.R[0] = _o_08000100;\n"}},
    // block transfers
    {"push five", false, 0xE92D40F0,
     {"    uint32_t _b_08000100 = g_cpu.R[13];\n    uint32_t _a_08000100 = _b_08000100 - 20u;\n"
      "    uint32_t _fb_08000100 = _b_08000100 - 20u;\n"
      "    _cyc_08000100 += runtime_mem_cycles(_a_08000100 & ~3u, 4u, 0u);\n"
      "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_MEM_WRITE, 0x08000100u, _a_08000100 & ~3u, "
      "g_cpu.R[4], 4u);\n    bus_write_u32(_a_08000100 & ~3u, g_cpu.R[4]);\n    _a_08000100 += 4u;\n"
      "    _cyc_08000100 += runtime_mem_cycles(_a_08000100 & ~3u, 4u, 1u);\n",
      "    bus_write_u32(_a_08000100 & ~3u, g_cpu.R[14]);\n    _a_08000100 += 4u;\n    g_cpu.R[13] = _fb_08000100;\n"}},
    {"ldmib", false, 0xE9900006, {"    uint32_t _a_08000100 = _b_08000100 + 4u;\n"}},
    {"stmda", false, 0xE800000E, {"    uint32_t _a_08000100 = _b_08000100 - 8u;\n"}},
    {"ldm with its base in the list", false, 0xE8B00003, {"    g_cpu.R[0] = bus_read_u32(_a_08000100 & ~3u);\n"},
     {"g_cpu.R[0] = _fb_08000100;"}},
    {"stm base lowest stores the old base", false, 0xE8A00003,
     {"    bus_write_u32(_a_08000100 & ~3u, g_cpu.R[0]);\n", "    g_cpu.R[0] = _fb_08000100;\n"}},
    {"stm base after a lower register stores the new base", false, 0xE8A10003,
     {"    bus_write_u32(_a_08000100 & ~3u, _fb_08000100);\n"}},
    {"stm user bank", false, 0xE8C00002, {"    bus_write_u32(_a_08000100 & ~3u, runtime_read_user_reg(1u));\n"}},
    {"ldm user bank", false, 0xE8D00002, {"    runtime_write_user_reg(1u, bus_read_u32(_a_08000100 & ~3u));\n"}},
    {"ldm with pc and S", false, 0xE8FD8002,
     {"    g_cpu.R[1] = bus_read_u32(_a_08000100 & ~3u);\n",
      "    uint32_t _pc_08000100 = bus_read_u32(_a_08000100 & ~3u);\n    g_cpu.R[13] = _fb_08000100;\n    if (" PRIV
      ") { runtime_tick(_cyc_08000100); runtime_exception_return(_pc_08000100 & ~1u); return; }\n"
      "    g_cpu.R[15] = _pc_08000100 & ~1u;\n    _a_08000100 += 4u;\n    runtime_tick(_cyc_08000100);\n"
      "    if (runtime_call_should_return(g_cpu.R[15])) return;\n    runtime_dispatch(g_cpu.R[15]);\n    return;\n"}},
    {"ldm pc off another base", false, 0xE8B08002,
     {"    _cyc_08000100 = 4u;\n",
      "    g_cpu.R[0] = _fb_08000100;\n    runtime_tick(_cyc_08000100);\n    runtime_dispatch(g_cpu.R[15]);\n"},
     {"runtime_call_should_return"}},
    {"stm pc stores A+12", false, 0xE8808002, {"    bus_write_u32(_a_08000100 & ~3u, 0x0800010Cu);\n"}},
    {"ldm empty list", false, 0xE8B00000,
     {"    _cyc_08000100 = 4u;\n",
      "    uint32_t _a_08000100 = _b_08000100;\n    uint32_t _fb_08000100 = _b_08000100 + 0x40u;\n"
      "    _cyc_08000100 += runtime_mem_cycles(_a_08000100 & ~3u, 4u, 0u);\n"
      "    uint32_t _pc_08000100 = bus_read_u32(_a_08000100 & ~3u);\n    g_cpu.R[0] = _fb_08000100;\n"
      "    g_cpu.R[15] = _pc_08000100 & ~1u;\n    runtime_tick(_cyc_08000100);\n    runtime_dispatch(g_cpu.R[15]);\n"
      "    return;\n"}},
    {"stmdb empty list", false, 0xE9200000,
     {"    uint32_t _a_08000100 = _b_08000100 - 0x40u;\n    uint32_t _fb_08000100 = _b_08000100 - 0x40u;\n",
      "    bus_write_u32(_a_08000100 & ~3u, 0x0800010Cu);\n    g_cpu.R[0] = _fb_08000100;\n"}},
    // multiplies
    {"mul", false, 0xE0000291,
     {"    _cyc_08000100 = 1u;\n    _cyc_08000100 += runtime_mul_cycles(g_cpu.R[2], 1u, 0u);\n"
      "    uint32_t _r_08000100 = g_cpu.R[1] * g_cpu.R[2];\n    g_cpu.R[0] = _r_08000100;\n"},
     {"arm_set_nz"}},
    {"mlas", false, 0xE0303291,
     {"    _cyc_08000100 += runtime_mul_cycles(g_cpu.R[2], 1u, 1u);\n"
      "    uint32_t _r_08000100 = g_cpu.R[1] * g_cpu.R[2] + g_cpu.R[3];\n    g_cpu.R[0] = _r_08000100;\n"
      "    arm_set_nz(_r_08000100);\n"}},
    {"umull", false, 0xE0810392,
     {"    _cyc_08000100 += runtime_mul_cycles(g_cpu.R[3], 0u, 1u);\n"
      "    uint64_t _p_08000100 = (uint64_t)g_cpu.R[2] * (uint64_t)g_cpu.R[3];\n"
      "    g_cpu.R[0] = (uint32_t)(_p_08000100 & 0xFFFFFFFFu);\n    g_cpu.R[1] = (uint32_t)(_p_08000100 >> 32);\n"}},
    {"umlals", false, 0xE0B10392,
     {"    _cyc_08000100 += runtime_mul_cycles(g_cpu.R[3], 0u, 2u);\n",
      "    uint64_t _acc_08000100 = ((uint64_t)g_cpu.R[1] << 32) | g_cpu.R[0];\n"
      "    uint64_t _sum_08000100 = _acc_08000100 + _p_08000100;\n",
      "    { uint32_t _c = g_cpu.cpsr & ~(CPSR_N_BIT|CPSR_Z_BIT); if (_sum_08000100 >> 63) _c |= CPSR_N_BIT; if "
      "(_sum_08000100 == 0) _c |= CPSR_Z_BIT; g_cpu.cpsr = _c; }\n"}},
    {"smulls", false, 0xE0D10392,
     {"    int64_t _p_08000100 = (int64_t)(int32_t)g_cpu.R[2] * (int64_t)(int32_t)g_cpu.R[3];\n"
      "    g_cpu.R[0] = (uint32_t)((uint64_t)_p_08000100 & 0xFFFFFFFFu);\n"
      "    g_cpu.R[1] = (uint32_t)((uint64_t)_p_08000100 >> 32);\n",
      "if ((uint64_t)_p_08000100 >> 63) _c |= CPSR_N_BIT; "}},
    {"smlal", false, 0xE0E10392,
     {"    _cyc_08000100 += runtime_mul_cycles(g_cpu.R[3], 1u, 2u);\n",
      "    uint64_t _sum_08000100 = _acc_08000100 + (uint64_t)_p_08000100;\n"}},
    // status registers
    {"mrs spsr", false, 0xE14F0000, {"    g_cpu.R[0] = runtime_mrs_spsr();\n"}},
    {"msr flags immediate", false, 0xE328F20F,
     {"    uint32_t _msrv_08000100;\n    _msrv_08000100 = 0xF0000000u;\n    runtime_msr_cpsr(_msrv_08000100, 8u);\n"}},
    {"msr spsr register", false, 0xE169F001,
     {"    _msrv_08000100 = g_cpu.R[1];\n    runtime_msr_spsr(_msrv_08000100, 9u);\n"}},
    // SWI and BX
    {"swi", false, 0xEF123456,
     {"    uint32_t _cyc_08000100 = 1u;\n    g_cpu.R[15] = 0x08000104u;\n    runtime_swi(0x00123456u);\n    return;\n"},
     {"_cyc_08000100 = 3u;"}},
    {"conditional swi", false, 0x1F000005,
     {"    if (arm_cond_passes(0x1u)) {\n        g_cpu.R[15] = 0x08000104u;\n        runtime_swi(0x00000005u);\n"
      "        return;\n    }\n    g_cpu.R[15] = 0x08000104u;\n    runtime_tick(_cyc_08000100);\n"}},
    {"bx pc stays in ARM", false, 0xE12FFF1F,
     {"    uint32_t _bxt_08000100 = 0x08000108u;\n    g_cpu.R[15] = _bxt_08000100 & ~1u;\n"
      "    if (_bxt_08000100 & 1u) g_cpu.cpsr |= CPSR_T_BIT; else g_cpu.cpsr &= ~CPSR_T_BIT;\n"
      "    runtime_tick(_cyc_08000100);\n    runtime_dispatch_with_exchange(_bxt_08000100);\n    return;\n"}},
    // Thumb
    {"thumb add from pc aligns", true, 0xA002, {"    uint32_t _rn_08000200 = 0x08000204u & ~3u;\n"}},
    {"thumb literal load aligns", true, 0x4801, {"    uint32_t _base_08000200 = 0x08000204u & ~3u;\n"}},
    {"thumb high add reads pc unaligned", true, 0x4478, {"    uint32_t _rm_08000200 = 0x08000204u;\n"}},
    {"thumb mul times on rd", true, 0x4348,
     {"    _cyc_08000200 += runtime_mul_cycles(g_cpu.R[0], 1u, 0u);\n"
      "    uint32_t _r_08000200 = g_cpu.R[0] * g_cpu.R[1];\n    g_cpu.R[0] = _r_08000200;\n"
      "    arm_set_nz(_r_08000200);\n"}},
    {"thumb pop pc", true, 0xBD10,
     {"    _cyc_08000200 = 4u;\n", "    g_cpu.R[13] = _fb_08000200;\n    runtime_tick(_cyc_08000200);\n"
                                 "    if (runtime_call_should_return(g_cpu.R[15])) return;\n"}},
    {"thumb push", true, 0xB510, {"    uint32_t _a_08000200 = _b_08000200 - 8u;\n"}},
    {"thumb stmia stores pc constant", true, 0xC006, {"    bus_write_u32(_a_08000200 & ~3u, g_cpu.R[2]);\n"}},
    {"thumb bx lr", true, 0x4770, {"    if (runtime_call_should_return(g_cpu.R[15])) return;\n"}},
    {"thumb movs imm", true, 0x2003, {"    arm_set_nzc_logic(_r_08000200, cpsr_c());\n"}},
    {"thumb mov pc", true, 0x468F,
     {"    uint32_t _pc_08000200 = _r_08000200 & ~1u;\n", "    g_cpu.R[15] = 0x08000202u;\n"}},
    {"thumb swi", true, 0xDF07, {"    runtime_swi(0x00000007u);\n"}},
    {"thumb bl first half", true, 0xF000, {"    g_cpu.R[14] = 0x08000204u;\n"}},
};

TEST(CodegenGolden, RecordsGiveTheirExactSnippets) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    // The row's flag picks both the decoder and the default address, and so the suffix that the
    // row's strings must carry.
    const Instr in = r.is_thumb ? thumb(static_cast<u16>(r.raw)) : arm(r.raw);
    const std::string text = gen(in);
    // EXPECT rather than ASSERT keeps the loop going, so one run reports all the missing snippets,
    // each with the full text beside it.
    for (const char* p : r.present) EXPECT_NE(text.find(p), std::string::npos) << "missing:\n" << p << "\nin:\n" << text;
    for (const char* a : r.absent) EXPECT_EQ(text.find(a), std::string::npos) << "unexpected " << a << " in:\n" << text;
  }
}

// A Thumb BL is two instructions: the first half leaves the upper part of the target in R14, and
// the second, tested here, adds its own offset and makes the call.
TEST(CodegenGolden, ThumbLongBranchSecondHalf) {
  // The offset field is 2 and counts halfwords, hence the 4 added to R14. If a first half at
  // 0x08000200 left 0x08000204 there, the target is 0x08000208.
  const std::string text = gen(thumb(0xF802, 0x08000202));
  // The whole text is compared because its order matters. The target is taken from R14 before R14
  // receives the return address with bit 0 set for Thumb. The return is pushed before the dispatch
  // so that the callee's return can match it. Cycles are charged before the call and then zeroed,
  // so the closing tick adds nothing. If R15 is not the return address afterwards, the callee did
  // not come back here, and the pushed entry is cancelled before this function leaves too.
  EXPECT_EQ(text,
            "    g_cpu.R[15] = 0x08000202u;\n"
            "    if (runtime_should_yield()) return;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            "    uint32_t _cyc_08000202 = 1u;\n"
            "    _cyc_08000202 = 3u;\n"
            "    uint32_t _blt_08000202 = (g_cpu.R[14] + 0x00000004u) & ~1u;\n"
            "    g_cpu.R[14] = 0x08000205u;\n"
            "    g_cpu.R[15] = _blt_08000202;\n"
            "    runtime_call_push_return(0x08000204u);\n"
            "    runtime_tick(_cyc_08000202);\n"
            "    _cyc_08000202 = 0u;\n"
            "    runtime_dispatch(_blt_08000202);\n"
            "    if (g_cpu.R[15] != 0x08000204u) { runtime_call_cancel_return(0x08000204u); return; }\n"
            "    g_cpu.R[15] = 0x08000204u;\n"
            "    runtime_tick(_cyc_08000202);\n");
}

TEST(CodegenGolden, WholeBlocks) {
  // The word is moveq r0, #1. R15 takes the instruction's own address before the yield test, so a
  // yield leaves R15 at the place to resume. The first cycle value covers a failed condition, and
  // the body sets its own when the condition passes. The last two lines lie outside the if, so
  // both outcomes move on to 0x08000104 and charge their cycles. Without the S bit there is no
  // flag call.
  EXPECT_EQ(gen(arm(0x03A00001)),
            "    g_cpu.R[15] = 0x08000100u;\n"
            "    if (runtime_should_yield()) return;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            "    uint32_t _cyc_08000100 = 1u;\n"
            "    if (arm_cond_passes(0x0u)) {\n"
            "        _cyc_08000100 = 1u;\n"
            "        uint32_t _r_08000100;\n"
            "        _r_08000100 = 0x00000001u;\n"
            "        g_cpu.R[0] = _r_08000100;\n"
            "    }\n"
            "    g_cpu.R[15] = 0x08000104u;\n"
            "    runtime_tick(_cyc_08000100);\n");
  // Condition field 15 gives a block with no yield test, no condition check and no lowered body.
  // R15 still advances by 4 and one cycle is charged, as for an instruction whose condition fails.
  EXPECT_EQ(gen(arm(0xF3A00001)),
            "    /* cond NV: never executes */\n"
            "    g_cpu.R[15] = 0x08000100u;\n"
            "    if (g_runtime_insn_trace) runtime_insn_fp();\n"
            "    g_cpu.R[15] = 0x08000104u;\n"
            "    runtime_tick(1u);\n");
  // The undefined mark is set by hand, so the result does not hang on how the decoder classes this
  // word. The mark replaces the entire frame: there is no R15 update and no tick, just the report
  // and a return. The address in the generated comment has no leading zero, while the one passed
  // to the runtime is padded to eight digits.
  Instr und = arm(0xE7F000F0);
  und.undefined = true;
  EXPECT_EQ(gen(und),
            "    /* undefined instruction at 0x8000100 */\n"
            "    runtime_unimplemented_op(\"undefined\", 0x08000100u);\n"
            "    return;\n");
  // A condition 10 prints as the lower-case digit.
  EXPECT_NE(gen(arm(0xA3A00001)).find("    if (arm_cond_passes(0xau)) {\n"), std::string::npos);
}

// An operation without a lowering still gives text: it reports its name and address to the runtime
// and returns. The translator learns of it through the flag of emit_instr or through
// has_unimplemented of emit_block.
TEST(CodegenGolden, OperationsWithoutLoweringFallBack) {
  Instr blx;
  blx.addr = kArm;
  blx.cond = armv4t::Cond::AL;
  blx.op = armv4t::IrOp::BLX;
  // Only the operation becomes UND here; the undefined member is left alone, unlike in
  // WholeBlocks. The two paths differ in the name they report, "UND" here and "undefined" there.
  Instr und = blx;
  und.op = armv4t::IrOp::UND;
  bool flag = false;
  const std::string text = ArmCodegen::emit_instr(blx, {}, &flag);
  EXPECT_TRUE(flag);
  // The count is set to 3 like that of a taken branch, but the return follows the report directly,
  // so no tick comes after it.
  EXPECT_NE(text.find("    _cyc_08000100 = 3u;\n    runtime_unimplemented_op(\"blx\", 0x08000100u);\n    return;\n"),
            std::string::npos)
      << text;
  EXPECT_NE(ArmCodegen::emit_instr(und, {}, &flag).find("runtime_unimplemented_op(\"UND\", 0x08000100u);"),
            std::string::npos);
  EXPECT_TRUE(flag);
  const auto block = ArmCodegen::emit_block({arm(0xE3A00001), blx}, {});
  EXPECT_TRUE(block.has_unimplemented);
  EXPECT_EQ(block.instr_count, 2u);
  // A block is the texts of its instructions joined in order with nothing between them, so what
  // the single-instruction tests pin holds inside a block as well. One fallback among the
  // instructions is enough to set has_unimplemented for the whole block.
  EXPECT_EQ(block.code, gen(arm(0xE3A00001)) + text);
  EXPECT_FALSE(ArmCodegen::emit_block({arm(0xE3A00001)}, {}).has_unimplemented);
}

TEST(CodegenGolden, RuntimeImmediatesOnlyForImmediateOperands) {
  // The set holds instruction addresses, and the context keeps a pointer to it, so it has to
  // outlive the gen calls.
  std::unordered_set<u32> pcs{kThumb};
  CodegenCtx ctx;
  ctx.runtime_imm_pcs = &pcs;
  // The word is movs r0, #3. With its address listed, the operand is fetched from the runtime when
  // the instruction executes, and the decoded 3 is passed along as an argument. The result line
  // then uses the _imm local in place of the constant.
  EXPECT_NE(gen(thumb(0x2003), ctx).find("    uint32_t _imm_08000200 = runtime_thumb_alu_immediate(0x08000200u, "
                                          "0x00000003u);\n    uint32_t _r_08000200;\n    _r_08000200 = _imm_08000200;\n"),
            std::string::npos);
  // The word is lsls r0, r1, #0, at the same listed address. Its operand is a register and the
  // zero is a shift amount, so the listing must change nothing.
  EXPECT_EQ(gen(thumb(0x0008), ctx), gen(thumb(0x0008)));
}

// Branches depend on the function around them.
struct BranchCase {
  const char* what;
  u32 raw;
  // Start of the enclosing function, whose end is fixed at 0x08001000. It decides whether the
  // target 0x080000F0 lies inside: with 0x08000000 it does, with 0x08000100 it does not.
  u32 start;
  // Marks the branch as an idle loop edge, which adds a runtime_idle_backedge call between the
  // tick and the goto.
  bool idle;
  bool named;
  // Makes a BL act as a plain branch: R14 is still written, but no return is pushed and the jump
  // becomes a goto.
  bool bl_as_branch;
  const char* expected_body;  // between the cycle line and the frame's closing lines
};

// A target is the address plus 8 plus four times the signed offset field. 0xEAFFFFFA holds -6, so
// 0x08000108 - 24 = 0x080000F0. 0xEA00003E holds 62, so 0x08000108 + 248 = 0x08000200. 0xEAFFFFFE
// holds -2 and lands on itself, and 0xEBFFFFFF holds -1 and lands on the next instruction.
TEST(CodegenGolden, DirectBranches) {
  // A goto serves a target behind the branch but inside the function. A forward target leaves
  // through a named function or the dispatcher, even though 0x08000200 lies below the function
  // end. A branch to itself just returns with R15 set if it is the function's first instruction,
  // and is dispatched otherwise. A real call pushes its return and compares R15 with it
  // afterwards; a call to the very next instruction needs neither, since running on already leads
  // there.
  const std::vector<BranchCase> cases = {
      {"backward idle", 0xEAFFFFFA, 0x08000000, true, false, false,
       "    g_cpu.R[15] = 0x080000F0u;\n"
       "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000100u, 0x080000F0u, 0u, 0u);\n"
       "    runtime_tick(_cyc_08000100);\n    runtime_idle_backedge(0x080000F0u);\n    goto L_080000F0;\n"},
      {"backward", 0xEAFFFFFA, 0x08000000, false, false, false,
       "    g_cpu.R[15] = 0x080000F0u;\n"
       "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000100u, 0x080000F0u, 0u, 0u);\n"
       "    runtime_tick(_cyc_08000100);\n    goto L_080000F0;\n"},
      {"backward before the function", 0xEAFFFFFA, 0x08000100, false, false, false,
       "    g_cpu.R[15] = 0x080000F0u;\n    runtime_tick(_cyc_08000100);\n    runtime_dispatch(0x080000F0u);\n"
       "    return;\n"},
      {"forward named", 0xEA00003E, 0x08000000, false, true, false,
       "    g_cpu.R[15] = 0x08000200u;\n    runtime_tick(_cyc_08000100);\n    gf_afunc_08000200();\n    return;\n"},
      {"forward unnamed", 0xEA00003E, 0x08000000, false, false, false,
       "    g_cpu.R[15] = 0x08000200u;\n    runtime_tick(_cyc_08000100);\n    runtime_dispatch(0x08000200u);\n"
       "    return;\n"},
      {"to itself at the start", 0xEAFFFFFE, 0x08000100, false, false, false,
       "    g_cpu.R[15] = 0x08000100u;\n    runtime_tick(_cyc_08000100);\n    return;\n"},
      {"to itself inside", 0xEAFFFFFE, 0x08000000, false, false, false,
       "    g_cpu.R[15] = 0x08000100u;\n    runtime_tick(_cyc_08000100);\n    runtime_dispatch(0x08000100u);\n"
       "    return;\n"},
      {"call named", 0xEB00003E, 0x08000000, false, true, false,
       "    g_cpu.R[14] = 0x08000104u;\n    g_cpu.R[15] = 0x08000200u;\n    runtime_call_push_return(0x08000104u);\n"
       "    runtime_tick(_cyc_08000100);\n    _cyc_08000100 = 0u;\n    gf_afunc_08000200();\n"
       "    if (g_cpu.R[15] != 0x08000104u) { runtime_call_cancel_return(0x08000104u); return; }\n"},
      {"call to the next instruction", 0xEBFFFFFF, 0x08000000, false, false, false,
       "    g_cpu.R[14] = 0x08000104u;\n    g_cpu.R[15] = 0x08000104u;\n"},
      {"call as a branch", 0xEBFFFFFA, 0x08000000, false, false, true,
       "    g_cpu.R[14] = 0x08000104u;\n    g_cpu.R[15] = 0x080000F0u;\n"
       "    if (runtime_trace_enabled()) runtime_trace_event(RUNTIME_TRACE_BRANCH, 0x08000100u, 0x080000F0u, 0u, 0u);\n"
       "    runtime_tick(_cyc_08000100);\n    goto L_080000F0;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Instr in = arm(c.raw);
    // Idle edges are looked up by the address of the branch, not by its target.
    std::unordered_set<u32> idle{kArm};
    // The key is the address shifted left by one, so 0x08000200 is stored under 0x10000400.
    // Widening to u64 before the shift keeps the top address bit from being lost.
    std::unordered_map<u64, std::string> names{{u64(0x08000200) << 1, "gf_afunc_08000200"}};
    // Maps the address of the call to its target, here the one the decoder worked out.
    std::unordered_map<u32, u32> blb{{kArm, in.target}};
    CodegenCtx ctx;
    ctx.function_start = c.start;
    ctx.function_end = 0x08001000;
    // A null pointer switches an option off, so a case sees only what it asks for. The context
    // points at the locals above, which must stay alive until gen returns.
    ctx.idle_backedges = c.idle ? &idle : nullptr;
    ctx.function_names = c.named ? &names : nullptr;
    ctx.bl_as_branch = c.bl_as_branch ? &blb : nullptr;
    // The closing lines are expected even after a return or goto, where control does not reach
    // them, because the frame is written around the body however the body ends. They do run after
    // a call: the named call reaches them with its cycles already zeroed, and the call to the next
    // instruction charges its 3 cycles there.
    EXPECT_EQ(gen(in, ctx),
              std::string("    g_cpu.R[15] = 0x08000100u;\n    if (runtime_should_yield()) return;\n"
                          "    if (g_runtime_insn_trace) runtime_insn_fp();\n    uint32_t _cyc_08000100 = 1u;\n"
                          "    _cyc_08000100 = 3u;\n") +
                  c.expected_body + "    g_cpu.R[15] = 0x08000104u;\n    runtime_tick(_cyc_08000100);\n");
  }
}

// A function body joins the texts of its instructions in one scope, so two locals both called _r
// would be a redeclaration. The address in the name keeps them apart.
TEST(CodegenGolden, LocalNamesNeverClashWithinAFunction) {
  // Every declared local carries its instruction's address.
  for (const Row& r : kRows) {
    const Instr in = r.is_thumb ? thumb(static_cast<u16>(r.raw)) : arm(r.raw);
    const std::string text = gen(in);
    const std::string tag = r.is_thumb ? "_08000200" : "_08000100";
    // Declarations are found by their text, uint32_t followed by a space and an underscore. A cast
    // such as (uint32_t)(...) has a bracket there and does not match.
    for (size_t p = text.find("uint32_t _"); p != std::string::npos; p = text.find("uint32_t _", p + 1)) {
      // The name starts nine characters on, past uint32_t and the space, and runs to the next
      // space, semicolon or equals sign: "uint32_t _r_08000100;" gives _r_08000100.
      const size_t end = text.find_first_of(" ;=", p + 9);
      const std::string name = text.substr(p + 9, end - p - 9);
      // These names carry no address. Where the rows show them, as with _w, _rot, _h, _n and _c,
      // they are declared inside braces of their own, so they are gone before the next
      // instruction's text. Another untagged name would need such braces and a place in this list.
      if (name == "_w" || name == "_rot" || name == "_h" || name == "_n" || name == "_c" || name == "_resume") continue;
      EXPECT_NE(name.find(tag), std::string::npos) << r.what << ": " << name;
    }
  }
}

}  // namespace

namespace {
TEST(CodegenGolden, ThumbCompareWithPcOnlySetsFlags) {
  const std::string text = gen(thumb(0x45E7));  // cmp pc, r12
  EXPECT_NE(text.find("arm_set_nzcv_sub("), std::string::npos);
  // In the ARM table a compare whose Rd field is 15 restores the CPSR from the SPSR. Here 15 is
  // merely the number of the first operand, so treating it as a destination would overwrite the
  // CPSR in privileged modes.
  EXPECT_EQ(text.find("runtime_restore_cpsr_from_spsr"), std::string::npos) << text;
}
}  // namespace

namespace {
// Every data-processing operation: its result line and its flag call (ANDS r0, r1, #5 ...).
TEST(CodegenGolden, DataProcessingResultAndFlagLines) {
  struct Op {
    // Goes into bits 21 to 24 of the instruction word.
    u32 opcode;
    const char* result;  // null: MOV and MVN read no Rn
    const char* flags;
  };
  // The immediate 5 has no rotation, so the logical operations hand the old carry on as cpsr_c().
  // The reversed subtractions 0x3 and 0x7 swap the operands in the result and in the flag call
  // alike. 0x6 and 0x7 borrow 1 - carry: with Rn = 9, opcode 0x6 gives 4 when carry is set and 3
  // when it is clear. Opcodes 0x8 to 0xB repeat the lines of 0x0, 0x1, 0x2 and 0x4.
  const Op ops[] = {
      {0x0, "_rn_08000100 & 0x00000005u", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
      {0x1, "_rn_08000100 ^ 0x00000005u", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
      {0x2, "_rn_08000100 - 0x00000005u", "arm_set_nzcv_sub(_rn_08000100, 0x00000005u, _r_08000100)"},
      {0x3, "0x00000005u - _rn_08000100", "arm_set_nzcv_sub(0x00000005u, _rn_08000100, _r_08000100)"},
      {0x4, "_rn_08000100 + 0x00000005u", "arm_set_nzcv_add(_rn_08000100, 0x00000005u, _r_08000100)"},
      {0x5, "_rn_08000100 + 0x00000005u + cpsr_c()",
       "arm_set_nzcv_adc(_rn_08000100, 0x00000005u, cpsr_c(), _r_08000100)"},
      {0x6, "_rn_08000100 - 0x00000005u - (1u - cpsr_c())",
       "arm_set_nzcv_sbc(_rn_08000100, 0x00000005u, cpsr_c(), _r_08000100)"},
      {0x7, "0x00000005u - _rn_08000100 - (1u - cpsr_c())",
       "arm_set_nzcv_sbc(0x00000005u, _rn_08000100, cpsr_c(), _r_08000100)"},
      {0x8, "_rn_08000100 & 0x00000005u", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
      {0x9, "_rn_08000100 ^ 0x00000005u", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
      {0xA, "_rn_08000100 - 0x00000005u", "arm_set_nzcv_sub(_rn_08000100, 0x00000005u, _r_08000100)"},
      {0xB, "_rn_08000100 + 0x00000005u", "arm_set_nzcv_add(_rn_08000100, 0x00000005u, _r_08000100)"},
      {0xC, "_rn_08000100 | 0x00000005u", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
      {0xD, "0x00000005u", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
      {0xE, "_rn_08000100 & ~(0x00000005u)", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
      {0xF, "~(0x00000005u)", "arm_set_nzc_logic(_r_08000100, cpsr_c())"},
  };
  for (const Op& o : ops) {
    SCOPED_TRACE(o.opcode);
    // The base word holds condition AL, the immediate 5, the S bit and r0 as destination; bit 16
    // makes Rn r1. Opcode 4 gives 0xE2910005, adds r0, r1, #5. The S bit has to be set for 0x8 to
    // 0xB, since without it those encodings are not compares.
    const std::string text = gen(arm(0xE2100005u | (o.opcode << 21) | (1u << 16)));
    const bool compare = o.opcode >= 0x8 && o.opcode <= 0xB;
    // These two ignore the Rn field, so no load of r1 is expected although the word still names
    // it.
    const bool no_rn = o.opcode == 0xD || o.opcode == 0xF;
    std::string want = no_rn ? "" : "    uint32_t _rn_08000100 = g_cpu.R[1];\n";
    want += std::string("    uint32_t _r_08000100;\n    _r_08000100 = ") + o.result + ";\n    " + o.flags + ";\n";
    if (!compare) want += "    g_cpu.R[0] = _r_08000100;\n";
    want += "    g_cpu.R[15] = 0x08000104u;\n";
    // The match runs unbroken from the cycle line to the R15 update, so it also shows what is
    // absent: a compare has no register write after its flag call, and MOV and MVN have no Rn
    // local before the result.
    EXPECT_NE(text.find("    _cyc_08000100 = 1u;\n" + want), std::string::npos) << text;
  }
}
}  // namespace
