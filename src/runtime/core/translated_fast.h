/* Inline forms of the calls that every translated instruction makes: the yield point, the
 * cycle charge, condition and flag helpers, wait states and work-RAM loads and stores. Each
 * does the common case in a few instructions and otherwise calls the exported function, so
 * results are those of the exported functions. The flag and condition helpers are also the
 * bodies of the exported ones.
 *
 * With HALVERN_TRANSLATED_FAST_PATHS defined (the translation build sets it on generated
 * sources), the entry-point names used by translated code map onto these; the overlays'
 * callback table carries them in thin wrappers. Plain C. */
#ifndef HALVERN_RUNTIME_CORE_TRANSLATED_FAST_H
#define HALVERN_RUNTIME_CORE_TRANSLATED_FAST_H

#include <string.h>

#include "gba/bus/wait_states.h"
#include "runtime/core/runtime_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replacements of cartridge halfwords and words (gba/bus/gba_bus.h). */
extern int (*g_rom_read16_override)(u32 address, u16 value, u16* replacement);
extern int (*g_rom_read32_override)(u32 address, u32 value, u32* replacement);

/* Translated code reaches the processor state through a constant pointer to it: the compiler
 * then addresses it from one register (base and offset, the same form at every access), for
 * which the processor forwards a stored register or flag word to its next load at once. */
extern ArmCpuState* const g_runtime_cpu;
#ifdef HALVERN_TRANSLATED_FAST_PATHS
#define RUNTIME_CPU (*g_runtime_cpu)
#else
#define RUNTIME_CPU g_cpu
#endif

/* Generated functions are large; without the attribute the compiler stops inlining in them. */
#define RUNTIME_FAST static inline __attribute__((always_inline))

/* Constant tables: C++ code folds them at compile time, which clang allows only for
 * constexpr arrays. */
#ifdef __cplusplus
#define RUNTIME_TABLE static constexpr
#else
#define RUNTIME_TABLE static const
#endif

RUNTIME_FAST u32 runtime_nz_of(u32 r) { return (r & CPSR_N_BIT) | (r == 0 ? CPSR_Z_BIT : 0u); }

RUNTIME_FAST void runtime_set_nzcv_bits(u32 r, int c, int v) {
  RUNTIME_CPU.cpsr = (RUNTIME_CPU.cpsr & 0x0FFFFFFFu) | runtime_nz_of(r) | (c ? CPSR_C_BIT : 0u) | (v ? CPSR_V_BIT : 0u);
}

/* For condition c, bit NZCV (the flags as a 4-bit number) says whether it passes. */
RUNTIME_TABLE u16 kRuntimeCondMask[16] = {0xF0F0u, 0x0F0Fu, 0xCCCCu, 0x3333u, 0xFF00u, 0x00FFu, 0xAAAAu, 0x5555u,
                                          0x0C0Cu, 0xF3F3u, 0xAA55u, 0x55AAu, 0x0A05u, 0xF5FAu, 0xFFFFu, 0x0000u};

RUNTIME_FAST int runtime_cond_holds(u32 cond, u32 cpsr) { return (kRuntimeCondMask[cond & 0xFu] >> (cpsr >> 28)) & 1; }

RUNTIME_FAST void runtime_fast_set_nz(u32 r) { RUNTIME_CPU.cpsr = (RUNTIME_CPU.cpsr & 0x3FFFFFFFu) | runtime_nz_of(r); }

RUNTIME_FAST void runtime_fast_set_nzc_logic(u32 r, u32 carry) {
  RUNTIME_CPU.cpsr = (RUNTIME_CPU.cpsr & 0x1FFFFFFFu) | runtime_nz_of(r) | (carry ? CPSR_C_BIT : 0u);
}

RUNTIME_FAST void runtime_fast_set_nzcv_add(u32 a, u32 b, u32 r) {
  runtime_set_nzcv_bits(r, r < a, ((~(a ^ b) & (a ^ r)) >> 31) != 0);
}

RUNTIME_FAST void runtime_fast_set_nzcv_adc(u32 a, u32 b, u32 c, u32 r) {
  const u64 wide = (u64)a + b + c;
  runtime_set_nzcv_bits(r, wide > 0xFFFFFFFFull, ((~(a ^ b) & (a ^ r)) >> 31) != 0);
}

RUNTIME_FAST void runtime_fast_set_nzcv_sub(u32 a, u32 b, u32 r) {
  runtime_set_nzcv_bits(r, a >= b, (((a ^ b) & (a ^ r)) >> 31) != 0);
}

RUNTIME_FAST void runtime_fast_set_nzcv_sbc(u32 a, u32 b, u32 c, u32 r) {
  const u64 wide = (u64)a + (u32)~b + c;
  runtime_set_nzcv_bits(r, wide > 0xFFFFFFFFull, (((a ^ b) & (a ^ r)) >> 31) != 0);
}

/* R15 is the instruction's own address here, a constant the compiler knows: BIOS code, whose
 * open-bus value is refreshed at every yield point, always takes the full check. The attention
 * word also folds the forced-interpretation hook and the instruction trace. */
RUNTIME_FAST bool runtime_fast_should_yield(void) {
  if (__builtin_expect(((g_runtime_fast_attention & RUNTIME_FAST_YIELD) | (RUNTIME_CPU.R[15] <= 0x3FFFu)) != 0, 0))
    return runtime_should_yield();
  return false;
}

/* The common ticks stay inline: the charge of the three counters inside the budget, and nothing
 * while the clock stands still (no console). Everything else takes runtime_tick_out_of_line,
 * which does what this would have done and the full tick behind it. The tick reads the yield
 * attention in the same word: where it is clear the compiler drops the next instruction's
 * yield check and its second store of R15. */
RUNTIME_FAST void runtime_fast_tick(u32 cycles) {
  if (cycles == 0) return;
  const u32 attention = g_runtime_fast_attention;
  const u32 still = RUNTIME_TICK_STILL << RUNTIME_FAST_TICK_SHIFT;
  if (__builtin_expect((attention & ~(still | RUNTIME_FAST_YIELD)) == 0, 1)) {
    /* An empty statement that keeps the test: past it the compiler knows the yield bit clear. */
    if (__builtin_expect((attention & RUNTIME_FAST_YIELD) != 0, 0)) __asm__ volatile("");
    if (attention & still) return;
    if (__builtin_expect(g_event_budget > (s64)cycles, 1)) {
      g_runtime_cycles += cycles;
      g_pending_cycles += cycles;
      g_event_budget -= (s64)cycles;
      return;
    }
  }
  runtime_tick_out_of_line(cycles);
}

/* gba_wait_cycles as a table by word access, sequential access and the address's top nibble,
 * so that an address only known at run time costs a load instead of a chain of tests. */
RUNTIME_TABLE u8 kRuntimeWaitCycles[2][2][16] = {
    {{1, 1, 3, 1, 1, 1, 1, 1, 5, 5, 5, 5, 5, 5, 5, 1}, {1, 1, 3, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 5, 1}},
    {{1, 1, 6, 1, 1, 2, 2, 1, 8, 8, 8, 8, 8, 8, 5, 1}, {1, 1, 6, 1, 1, 2, 2, 1, 6, 6, 6, 6, 6, 6, 5, 1}}};

RUNTIME_FAST u32 runtime_fast_mem_cycles(u32 address, u32 width, int sequential) {
  if (__builtin_expect(g_runtime_fast_memory.ewram == 0, 0)) return runtime_mem_cycles(address, width, sequential);
  return kRuntimeWaitCycles[width == 4][sequential != 0][(address >> 24) & 0xFu];
}

/* An aligned access to work or internal RAM, or null for the bridge. */
RUNTIME_FAST u8* runtime_fast_ram(u32 address, u32 width) {
  const u32 top = address >> 24;
  if (!g_runtime_fast_memory.ewram || (address & (width - 1)) != 0) return 0;
  if (top == 0x02) return g_runtime_fast_memory.ewram + (address & 0x3FFFFu);
  if (top == 0x03) return g_runtime_fast_memory.iwram + (address & 0x7FFFu);
  return 0;
}

/* What the bridge records before every read: the executing instruction. The three fields sit at
 * fixed distances from the first (RUNTIME_FETCH_*; the bus bridge keeps the inline paths off
 * for a bus laid out otherwise), so one pointer reaches them. */
RUNTIME_FAST void runtime_fast_fetch_context(void) {
  const u32 pc = RUNTIME_CPU.R[15];
  u8* const base = (u8*)g_runtime_fast_memory.bios_readable;
  *(bool*)base = pc <= 0x3FFFu;
  *(u32*)(void*)(base + RUNTIME_FETCH_PC_OFFSET) = pc;
  *(bool*)(base + RUNTIME_FETCH_THUMB_OFFSET) = (RUNTIME_CPU.cpsr & CPSR_T_BIT) != 0;
}

/* The cartridge bytes a read of width bytes at address takes, or null for the bridge: ROM
 * below the EEPROM area (0x08000000-0x0CFFFFFF), outside the GPIO window and the bytes around
 * it that the idle-loop detector watches (offsets 0xC0-0xCB), inside the image, no mapper
 * and no replacement hook for the width. */
RUNTIME_FAST const u8* runtime_fast_rom(u32 address, u32 width, int replaced) {
  const u32 offset = address & 0x1FFFFFFu;
  if ((address >> 24) - 0x08u > 4u || offset - 0xC0u <= 0x0Bu || replaced) return 0;
  if (offset + width > g_runtime_fast_rom.size || *g_runtime_fast_rom.mapper_enabled) return 0;
  return g_runtime_fast_rom.data + offset;
}

#define RUNTIME_FAST_LOAD(type, name, width, replaced)                                        \
  RUNTIME_FAST type runtime_fast_read_##name(u32 address) {                                  \
    const u8* p = runtime_fast_ram(address, width);                                           \
    type v;                                                                                   \
    if (p == 0) p = runtime_fast_rom(address, width, replaced);                               \
    if (__builtin_expect(p == 0 || g_runtime_bus_read_override != 0, 0)) return bus_read_##name(address); \
    runtime_fast_fetch_context();                                                             \
    memcpy(&v, p, width);                                                                     \
    return v;                                                                                 \
  }
RUNTIME_FAST_LOAD(u8, u8, 1, 0)
RUNTIME_FAST_LOAD(u16, u16, 2, g_rom_read16_override != 0)
RUNTIME_FAST_LOAD(u32, u32, 4, g_rom_read32_override != 0)
#undef RUNTIME_FAST_LOAD

#define RUNTIME_FAST_STORE(type, name, width)                                     \
  RUNTIME_FAST void runtime_fast_write_##name(u32 address, type value) {         \
    u8* p = runtime_fast_ram(address, width);                                     \
    if (__builtin_expect(p == 0 || *g_runtime_fast_memory.observed != 0, 0)) {    \
      bus_write_##name(address, value);                                           \
      return;                                                                     \
    }                                                                             \
    memcpy(p, &value, width);                                                     \
    ++g_idle_disturb_epoch;                                                       \
  }
RUNTIME_FAST_STORE(u8, u8, 1)
RUNTIME_FAST_STORE(u16, u16, 2)
RUNTIME_FAST_STORE(u32, u32, 4)
#undef RUNTIME_FAST_STORE

/* A dispatch from a call site that reached the same target, in the same state, since the last
 * epoch: straight into the function found then. Anything else takes the full dispatch. */
RUNTIME_FAST void runtime_fast_dispatch(RuntimeDispatchSite* site, u32 target) {
  const u32 key = (target & ~1u) | ((RUNTIME_CPU.cpsr & CPSR_T_BIT) >> 5);
  if (__builtin_expect(site->key == key && site->epoch == g_runtime_dispatch_epoch &&
                           (g_runtime_dispatch_attention & site->mask) == 0,
                       1)) {
    g_runtime_resume_pc = site->resume;
    site->fn();
    return;
  }
  runtime_dispatch_nested_site(site, target);
}

RUNTIME_FAST void runtime_fast_dispatch_with_exchange(RuntimeDispatchSite* site, u32 target) {
  if (__builtin_expect((g_runtime_dispatch_attention & RUNTIME_DISPATCH_FULL) != 0, 0)) {
    runtime_dispatch_with_exchange_nested_site(site, target);
    return;
  }
  if (target & 1u)
    RUNTIME_CPU.cpsr |= CPSR_T_BIT;
  else
    RUNTIME_CPU.cpsr &= ~CPSR_T_BIT;
  runtime_fast_dispatch(site, target);
}

/* The call-return stack's common cases; the trace, a full stack and a return that is not to the
 * newest entry take the exported functions. */
RUNTIME_FAST void runtime_fast_call_push_return(u32 return_pc) {
  const u32 depth = g_call_return_depth;
  if (__builtin_expect(depth >= RUNTIME_CALL_RETURN_CAPACITY || g_runtime_trace_enabled != 0, 0)) {
    runtime_call_push_return(return_pc);
    return;
  }
  g_call_return_stack[depth] = return_pc & ~1u;
  g_call_return_depth = depth + 1;
}

RUNTIME_FAST int runtime_fast_call_should_return(u32 target) {
  const u32 depth = g_call_return_depth;
  if (__builtin_expect(depth > g_call_return_floor && g_call_return_stack[depth - 1] == (target & ~1u) &&
                           g_runtime_trace_enabled == 0,
                       1)) {
    g_call_return_depth = depth - 1;
    if (depth - 1 < g_call_return_hostless) g_call_return_hostless = depth - 1;
    return 1;
  }
  return runtime_call_should_return(target);
}

/* The multiply's internal cycles by the significant bytes of rs (armv4t::mul_wait_cycles). */
RUNTIME_FAST u32 runtime_fast_mul_cycles(u32 rs, int signed_multiply, u32 base) {
  const u32 ones = signed_multiply ? 0xFFFFFFFFu : 0u;
  u32 m = 4;
  if ((rs >> 8) == 0 || (rs >> 8) == (ones >> 8))
    m = 1;
  else if ((rs >> 16) == 0 || (rs >> 16) == (ones >> 16))
    m = 2;
  else if ((rs >> 24) == 0 || (rs >> 24) == (ones >> 24))
    m = 3;
  return base + m;
}

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(HALVERN_TRANSLATED_FAST_PATHS)
#include "runtime/core/yield.h"

/* What one back-edge of translated code remembers: its idle site while the site table lasts. */
struct RuntimeIdleSiteRef {
  u64 epoch;
  halvern::IdleSite* site;
  /* The register that differed at the last visit that differed; tested first. */
  u32 hint;
};

/* A visit whose mode or registers differ from the site's last one cannot match it: it only
 * starts the site over, as the exported function would. Everything else takes that function,
 * which also keeps the site for the next visit. */
RUNTIME_FAST void runtime_fast_idle_backedge(RuntimeIdleSiteRef* ref, u32 target) {
  halvern::IdleSite* site = ref->site;
  if (__builtin_expect(g_runtime_idle_attention != 0 || site == nullptr || ref->epoch != g_idle_sites_epoch, 0)) {
    runtime_idle_backedge(target);
    // Without the core's yield points (a stand-in of their own) the site stays unknown.
    ref->site = halvern::runtime_idle_site_of ? halvern::runtime_idle_site_of(target) : nullptr;
    ref->epoch = g_idle_sites_epoch;
    return;
  }
  const u32 hint = ref->hint;
  if (site->regs[hint] == RUNTIME_CPU.R[hint] && site->valid && site->cpsr == RUNTIME_CPU.cpsr) {
    u32 i = 0;
    while (i < 15 && site->regs[i] == RUNTIME_CPU.R[i]) ++i;
    if (i == 15) {
      runtime_idle_backedge(target);
      return;
    }
    ref->hint = i;
  }
  site->period_known = false;
  site->confirmations = 0;
  /* Word by word: the registers were just stored one word at a time, and the processor does not
   * forward such stores to a wider load (the empty statements keep the compiler from merging
   * the loads). */
#pragma GCC unroll 15
  for (u32 i = 0; i < 15; ++i) {
    u32 v = RUNTIME_CPU.R[i];
    __asm__("" : "+r"(v));
    site->regs[i] = v;
  }
  site->cpsr = RUNTIME_CPU.cpsr;
  site->cycles = g_runtime_cycles;
  site->epoch = g_idle_disturb_epoch;
  site->valid = true;
}
#endif

#ifdef HALVERN_TRANSLATED_FAST_PATHS
/* State that one call site keeps for itself (a static in a statement expression). */
#define RUNTIME_FAST_SITE(type) ({ static type runtime_fast_site_; &runtime_fast_site_; })
#define g_cpu RUNTIME_CPU
#define cpsr_c() ((RUNTIME_CPU.cpsr >> 29) & 1u)
#define runtime_should_yield() runtime_fast_should_yield()
#define g_runtime_insn_trace \
  (__builtin_expect((g_runtime_fast_attention & RUNTIME_FAST_YIELD) != 0, 0) && g_runtime_insn_trace)
#define runtime_dispatch(target) runtime_fast_dispatch(RUNTIME_FAST_SITE(RuntimeDispatchSite), (target))
#define runtime_dispatch_with_exchange(target) \
  runtime_fast_dispatch_with_exchange(RUNTIME_FAST_SITE(RuntimeDispatchSite), (target))
#define runtime_call_push_return(return_pc) runtime_fast_call_push_return(return_pc)
#define runtime_call_should_return(target) runtime_fast_call_should_return(target)
#define runtime_mul_cycles(rs, signed_multiply, base) runtime_fast_mul_cycles(rs, signed_multiply, base)
#ifdef __cplusplus
#define runtime_idle_backedge(target) runtime_fast_idle_backedge(RUNTIME_FAST_SITE(RuntimeIdleSiteRef), (target))
#endif
#define runtime_tick(cycles) runtime_fast_tick(cycles)
#define runtime_mem_cycles(address, width, sequential) runtime_fast_mem_cycles(address, width, sequential)
#define arm_cond_passes(cond) runtime_cond_holds(cond, RUNTIME_CPU.cpsr)
#define arm_set_nz(r) runtime_fast_set_nz(r)
#define arm_set_nzc_logic(r, carry) runtime_fast_set_nzc_logic(r, carry)
#define arm_set_nzcv_add(a, b, r) runtime_fast_set_nzcv_add(a, b, r)
#define arm_set_nzcv_adc(a, b, c, r) runtime_fast_set_nzcv_adc(a, b, c, r)
#define arm_set_nzcv_sub(a, b, r) runtime_fast_set_nzcv_sub(a, b, r)
#define arm_set_nzcv_sbc(a, b, c, r) runtime_fast_set_nzcv_sbc(a, b, c, r)
#define bus_read_u8(address) runtime_fast_read_u8(address)
#define bus_read_u16(address) runtime_fast_read_u16(address)
#define bus_read_u32(address) runtime_fast_read_u32(address)
#define bus_write_u8(address, value) runtime_fast_write_u8(address, value)
#define bus_write_u16(address, value) runtime_fast_write_u16(address, value)
#define bus_write_u32(address, value) runtime_fast_write_u32(address, value)
#endif

#endif
