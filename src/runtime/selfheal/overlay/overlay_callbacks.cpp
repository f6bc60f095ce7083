// The one callback table every overlay library receives. The static checks below
// hold the overlay header and the runtime's own declarations together: a member
// whose type drifts from the runtime function it carries stops the build.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "gba/bus/gba_bus.h"
#include "runtime/core/clock_internal.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/translated_fast.h"
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#include "runtime/selfheal/heal_internal.h"
#include "runtime/selfheal/overlay/overlay_internal.h"
#include "runtime/selfheal/overlay/overlay_hot.h"

#include "runtime/core/yield.h"

#include "runtime/core/sched_api.h"

// Asked before every overlay instruction: the same folded attention word that translated
// code tests inline decides whether the full check can answer anything but no. An overlay
// yields with R15 at the instruction it has not run: the dispatch that comes back there
// resumes the overlay's function, it enters none.
namespace {
__attribute__((noinline)) int ovl_should_yield_full() {
  if (!runtime_should_yield()) return 0;
  halvern::heal::note_bridge_resume(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
  return 1;
}
}  // namespace

extern "C" int ovl_should_yield(void) {
  if (__builtin_expect((g_runtime_fast_attention & RUNTIME_FAST_YIELD) == 0 && g_cpu.R[15] > 0x3FFFu, 1)) return 0;
  return ovl_should_yield_full();
}

namespace halvern::overlay_detail {

namespace {

// The calls an overlay makes at nearly every instruction, in the inline forms translated code
// uses: the common case here, the exported function behind it, the same results. Each common
// case is written so that it stays a handful of instructions (tests against memory, nothing
// kept for the rare path, which reads what it needs again).
__attribute__((noinline)) void ovl_tick_full(u32 cycles) { runtime_fast_tick(cycles); }

// The budget's decrement as one instruction on memory: written plainly, the compiler keeps the
// budget it loaded for the test in a register and stores it back, two instructions more on the
// path every overlay instruction takes.
inline void spend_budget(s64 charge) {
#if defined(__x86_64__)
  __asm__("subq %1, %0" : "+m"(g_event_budget) : "r"(charge));
#else
  g_event_budget -= charge;
#endif
}

// The tick's common case as one test: nothing but the yield bit in the attention word and the
// charge inside the budget (a charge of 0 then changes nothing either).
void ovl_tick(u32 cycles) {
  const s64 charge = (s64)cycles;
  if (__builtin_expect((g_runtime_fast_attention & ~RUNTIME_FAST_YIELD) == 0 && g_event_budget > charge, 1)) {
    spend_budget(charge);
    g_runtime_cycles += cycles;
    g_pending_cycles += cycles;
    return;
  }
  ovl_tick_full(cycles);
}

// kRuntimeWaitCycles by row: the row of an access is 8 * sequential + width for the sequential
// flags 0 and 1 and widths below 8 (a word access is width 4, anything else a halfword's or a
// byte's timing), so the calls of the text (widths 1, 2 and 4, flags 0 and 1) take a row each.
struct WaitRows {
  u8 cycles[16][16];
};
constexpr WaitRows wait_rows() {
  WaitRows t{};
  for (u32 row = 0; row < 16; ++row)
    for (u32 nibble = 0; nibble < 16; ++nibble)
      t.cycles[row][nibble] = kRuntimeWaitCycles[(row & 7u) == 4u][row >> 3][nibble];
  return t;
}
constexpr WaitRows kWaitRows = wait_rows();

u32 ovl_mem_cycles(u32 address, u32 width, int sequential) {
  if (__builtin_expect(g_runtime_fast_memory.ewram == 0 || width > 7u || u32(sequential) > 1u, 0))
    return runtime_mem_cycles(address, width, sequential);
  return kWaitRows.cycles[(u32(sequential) << 3) | width][(address >> 24) & 0xFu];
}
u32 ovl_mul_cycles(u32 rs, int signed_multiply, u32 base) { return runtime_fast_mul_cycles(rs, signed_multiply, base); }

// The inline loads and stores of translated_fast.h with internal work RAM tested first (the
// stack and most of a program's hot data live there) and the RAM's own pointer tested instead
// of a separate test of the fast paths' switch (both pointers are set or neither is).
template <typename T>
inline T* ovl_ram(u32 address) {
  // The region and the alignment in one test.
  constexpr u32 kTest = 0xFF000000u | (sizeof(T) - 1);
  u8* p;
  if ((address & kTest) == 0x03000000u) {
    p = g_runtime_fast_memory.iwram;
    return __builtin_expect(p != nullptr, 1) ? reinterpret_cast<T*>(p + (address & 0x7FFFu)) : nullptr;
  }
  if ((address & kTest) == 0x02000000u) {
    p = g_runtime_fast_memory.ewram;
    return __builtin_expect(p != nullptr, 1) ? reinterpret_cast<T*>(p + (address & 0x3FFFFu)) : nullptr;
  }
  return nullptr;
}

// runtime_fast_fetch_context, with the Thumb flag tested in place rather than shifted down.
inline void ovl_fetch_context() {
  const u32 pc = g_cpu.R[15];
  u8* const base = reinterpret_cast<u8*>(g_runtime_fast_memory.bios_readable);
  *reinterpret_cast<bool*>(base) = pc <= 0x3FFFu;
  std::memcpy(base + RUNTIME_FETCH_PC_OFFSET, &pc, sizeof pc);
  *reinterpret_cast<bool*>(base + RUNTIME_FETCH_THUMB_OFFSET) = (g_cpu.cpsr & CPSR_T_BIT) != 0;
}

// Whether a replacement hook claims cartridge reads of the width (bytes have none).
template <typename T>
inline bool rom_replaced() {
  if constexpr (sizeof(T) == 4) return g_rom_read32_override != nullptr;
  if constexpr (sizeof(T) == 2) return g_rom_read16_override != nullptr;
  return false;
}

template <typename T>
inline T ovl_read(u32 address, T (*bus_read)(u32)) {
  const u8* p = reinterpret_cast<const u8*>(ovl_ram<T>(address));
  if (p == nullptr) p = runtime_fast_rom(address, sizeof(T), rom_replaced<T>());
  if (__builtin_expect(p == nullptr || g_runtime_bus_read_override != nullptr, 0)) return bus_read(address);
  ovl_fetch_context();
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// An aligned store into video RAM as the bus bridge makes it (GbaBus::write_any): without a
// write observer the bytes inside the 96 KiB land and count for the picture unit, anything
// beyond is dropped, and either way the store disturbs idle loops. False: take the bridge.
template <typename T>
inline bool ovl_vram_store(u32 address, T value) {
  gba::GbaBus* bus = halvern::detail::g_active_bus;
  if (__builtin_expect(bus == nullptr || bus->write_observer.present != 0, 0)) return false;
  bus->store_vram<T>(address & 0x1FFFFu, value);
  ++g_idle_disturb_epoch;
  return true;
}

template <typename T>
inline void ovl_write(u32 address, T value, void (*bus_write)(u32, T)) {
  u8* p = reinterpret_cast<u8*>(ovl_ram<T>(address));
  if (__builtin_expect(p == nullptr || *g_runtime_fast_memory.observed != 0, 0)) {
    // Plotting code stores into video RAM at nearly every instruction.
    if ((address & (0xFF000000u | (sizeof(T) - 1))) == 0x06000000u && ovl_vram_store<T>(address, value)) return;
    bus_write(address, value);
    return;
  }
  std::memcpy(p, &value, sizeof(T));
  ++g_idle_disturb_epoch;
}

u32 ovl_read_u32(u32 address) { return ovl_read<u32>(address, bus_read_u32); }
u16 ovl_read_u16(u32 address) { return ovl_read<u16>(address, bus_read_u16); }
u8 ovl_read_u8(u32 address) { return ovl_read<u8>(address, bus_read_u8); }
void ovl_write_u32(u32 address, u32 value) { ovl_write<u32>(address, value, bus_write_u32); }
void ovl_write_u16(u32 address, u16 value) { ovl_write<u16>(address, value, bus_write_u16); }
void ovl_write_u8(u32 address, u8 value) { ovl_write<u8>(address, value, bus_write_u8); }
void ovl_call_push_return(u32 return_pc) { runtime_fast_call_push_return(return_pc); }
int ovl_call_should_return(u32 target) { return runtime_fast_call_should_return(target); }

// Condition and flag helpers: the exported functions' bodies, here with the direct access to
// the processor state.
int ovl_cond_passes(u32 cond) { return runtime_cond_holds(cond, g_cpu.cpsr); }
void ovl_set_nz(u32 r) { runtime_fast_set_nz(r); }
void ovl_set_nzc_logic(u32 r, u32 carry) { runtime_fast_set_nzc_logic(r, carry); }

// Compares and flag-setting additions and subtractions: the host computes a + b or a - b once
// more and its own flags are the guest's (carry inverted for a subtraction, as ARM's carry is
// "no borrow"), whenever the result handed over is that sum or difference, which is what the
// overlay text always passes. lahf puts SF, ZF and CF in bits 15, 14 and 8 of ax, seto OF in
// bit 0; one multiplication moves the four to bits 31 to 28 (no two of the products that land
// there overlap, and the others stay below bit 28).
#if defined(__x86_64__)
inline u32 host_nzcv(u32 ax) { return ((ax & 0xC101u) * 0x10210000u) & 0xF0000000u; }
#define OVL_HOST_FLAGS(op, a, b, result, ax) \
  __asm__("movl %2, %0\n\t" op " %3, %0\n\tlahf\n\tseto %%al" : "=&r"(result), "=&a"(ax) : "r"(a), "r"(b) : "cc")
// The same for a subtraction, with the carry complemented before it is read.
#define OVL_HOST_SUB_FLAGS(a, b, result, ax) \
  __asm__("movl %2, %0\n\tsubl %3, %0\n\tcmc\n\tlahf\n\tseto %%al" : "=&r"(result), "=&a"(ax) : "r"(a), "r"(b) : "cc")
#endif

void ovl_set_nzcv_add(u32 a, u32 b, u32 r) {
#if defined(__x86_64__)
  u32 sum, ax;
  OVL_HOST_FLAGS("addl", a, b, sum, ax);
  if (__builtin_expect(sum == r, 1)) {
    g_cpu.cpsr = (g_cpu.cpsr & 0x0FFFFFFFu) | host_nzcv(ax);
    return;
  }
#endif
  runtime_fast_set_nzcv_add(a, b, r);
}
void ovl_set_nzcv_adc(u32 a, u32 b, u32 c, u32 r) { runtime_fast_set_nzcv_adc(a, b, c, r); }
void ovl_set_nzcv_sub(u32 a, u32 b, u32 r) {
#if defined(__x86_64__)
  u32 difference, ax;
  OVL_HOST_SUB_FLAGS(a, b, difference, ax);
  if (__builtin_expect(difference == r, 1)) {
    g_cpu.cpsr = (g_cpu.cpsr & 0x0FFFFFFFu) | host_nzcv(ax);
    return;
  }
#endif
  runtime_fast_set_nzcv_sub(a, b, r);
}
#if defined(__x86_64__)
#undef OVL_HOST_FLAGS
#undef OVL_HOST_SUB_FLAGS
#endif
void ovl_set_nzcv_sbc(u32 a, u32 b, u32 c, u32 r) { runtime_fast_set_nzcv_sbc(a, b, c, r); }

#define OVL_SAME(member, fn) \
  static_assert(std::is_same_v<decltype(GbaOverlayCallbacks::member), decltype(&fn)>, #member)

OVL_SAME(cpu, g_cpu);
OVL_SAME(insn_trace, g_runtime_insn_trace);
OVL_SAME(cycles, g_runtime_cycles);
OVL_SAME(break_pc, g_runtime_break_pc);
OVL_SAME(bus_read_u32, ovl_read_u32);
OVL_SAME(bus_read_u16, ovl_read_u16);
OVL_SAME(bus_read_u8, ovl_read_u8);
OVL_SAME(bus_write_u32, ovl_write_u32);
OVL_SAME(bus_write_u16, ovl_write_u16);
OVL_SAME(bus_write_u8, ovl_write_u8);
OVL_SAME(arm_cond_passes, ovl_cond_passes);
OVL_SAME(arm_shift_lsl, arm_shift_lsl);
OVL_SAME(arm_shift_lsr, arm_shift_lsr);
OVL_SAME(arm_shift_asr, arm_shift_asr);
OVL_SAME(arm_shift_ror, arm_shift_ror);
OVL_SAME(arm_set_nz, ovl_set_nz);
OVL_SAME(arm_set_nzc_logic, ovl_set_nzc_logic);
OVL_SAME(arm_set_nzcv_add, ovl_set_nzcv_add);
OVL_SAME(arm_set_nzcv_adc, ovl_set_nzcv_adc);
OVL_SAME(arm_set_nzcv_sub, ovl_set_nzcv_sub);
OVL_SAME(arm_set_nzcv_sbc, ovl_set_nzcv_sbc);
OVL_SAME(runtime_dispatch, runtime_dispatch);
OVL_SAME(runtime_dispatch_with_exchange, runtime_dispatch_with_exchange);
OVL_SAME(runtime_call_push_return, ovl_call_push_return);
OVL_SAME(runtime_call_should_return, ovl_call_should_return);
OVL_SAME(runtime_call_cancel_return, runtime_call_cancel_return);
OVL_SAME(runtime_tick, ovl_tick);
OVL_SAME(ovl_should_yield, ovl_should_yield);
OVL_SAME(runtime_mem_cycles, ovl_mem_cycles);
OVL_SAME(runtime_mul_cycles, ovl_mul_cycles);
OVL_SAME(runtime_swi, runtime_swi);
OVL_SAME(runtime_irq, runtime_irq);
OVL_SAME(runtime_mrs_cpsr, runtime_mrs_cpsr);
OVL_SAME(runtime_mrs_spsr, runtime_mrs_spsr);
OVL_SAME(runtime_msr_cpsr, runtime_msr_cpsr);
OVL_SAME(runtime_msr_spsr, runtime_msr_spsr);
OVL_SAME(runtime_read_user_reg, runtime_read_user_reg);
OVL_SAME(runtime_write_user_reg, runtime_write_user_reg);
OVL_SAME(runtime_exception_return, runtime_exception_return);
OVL_SAME(runtime_restore_cpsr_from_spsr, runtime_restore_cpsr_from_spsr);
OVL_SAME(runtime_insn_fp, runtime_insn_fp);
OVL_SAME(runtime_trace_event, runtime_trace_event);
OVL_SAME(runtime_unimplemented_op, runtime_unimplemented_op);
OVL_SAME(fn_entry_hook, g_runtime_fn_entry_hook);
OVL_SAME(runtime_idle_backedge, runtime_idle_backedge);
OVL_SAME(gba_mod_function_entry, gba_mod_function_entry);
OVL_SAME(trace_enabled, g_runtime_trace_enabled);

#undef OVL_SAME

// A u32 version, then 47 pointers in the ordinary record layout.
static_assert(offsetof(GbaOverlayCallbacks, cpu) == sizeof(void*));
static_assert(offsetof(GbaOverlayCallbacks, trace_enabled) == 47 * sizeof(void*));
static_assert(sizeof(GbaOverlayCallbacks) == 48 * sizeof(void*));
static_assert(std::is_standard_layout_v<GbaOverlayCallbacks>);

GbaOverlayCallbacks g_callbacks{};

}  // namespace

void fill_callbacks(GbaOverlayCallbacks* t) {
  *t = GbaOverlayCallbacks{};
  t->version = OVERLAY_ABI_VERSION;
  t->cpu = &g_cpu;
  t->insn_trace = &g_runtime_insn_trace;
  t->cycles = &g_runtime_cycles;
  t->break_pc = &g_runtime_break_pc;
  t->bus_read_u32 = ovl_read_u32;
  t->bus_read_u16 = ovl_read_u16;
  t->bus_read_u8 = ovl_read_u8;
  t->bus_write_u32 = ovl_write_u32;
  t->bus_write_u16 = ovl_write_u16;
  t->bus_write_u8 = ovl_write_u8;
  t->arm_cond_passes = ovl_cond_passes;
  t->arm_shift_lsl = arm_shift_lsl;
  t->arm_shift_lsr = arm_shift_lsr;
  t->arm_shift_asr = arm_shift_asr;
  t->arm_shift_ror = arm_shift_ror;
  t->arm_set_nz = ovl_set_nz;
  t->arm_set_nzc_logic = ovl_set_nzc_logic;
  t->arm_set_nzcv_add = ovl_set_nzcv_add;
  t->arm_set_nzcv_adc = ovl_set_nzcv_adc;
  t->arm_set_nzcv_sub = ovl_set_nzcv_sub;
  t->arm_set_nzcv_sbc = ovl_set_nzcv_sbc;
  // Dispatch that tells the miss log the jump is an overlay's own.
  t->runtime_dispatch = overlay_direct_dispatch;
  t->runtime_dispatch_with_exchange = overlay_direct_dispatch_with_exchange;
  t->runtime_call_push_return = ovl_call_push_return;
  t->runtime_call_should_return = ovl_call_should_return;
  t->runtime_call_cancel_return = runtime_call_cancel_return;
  t->runtime_tick = ovl_tick;
  t->ovl_should_yield = ovl_should_yield;
  t->runtime_mem_cycles = ovl_mem_cycles;
  t->runtime_mul_cycles = ovl_mul_cycles;
  t->runtime_swi = runtime_swi;
  t->runtime_irq = runtime_irq;
  t->runtime_mrs_cpsr = runtime_mrs_cpsr;
  t->runtime_mrs_spsr = runtime_mrs_spsr;
  t->runtime_msr_cpsr = runtime_msr_cpsr;
  t->runtime_msr_spsr = runtime_msr_spsr;
  t->runtime_read_user_reg = runtime_read_user_reg;
  t->runtime_write_user_reg = runtime_write_user_reg;
  t->runtime_exception_return = runtime_exception_return;
  t->runtime_restore_cpsr_from_spsr = runtime_restore_cpsr_from_spsr;
  t->runtime_insn_fp = runtime_insn_fp;
  t->runtime_trace_event = runtime_trace_event;
  t->runtime_unimplemented_op = runtime_unimplemented_op;
  t->fn_entry_hook = &g_runtime_fn_entry_hook;
  t->runtime_idle_backedge = runtime_idle_backedge;
  t->gba_mod_function_entry = gba_mod_function_entry;
  t->trace_enabled = &g_runtime_trace_enabled;
}

const GbaOverlayCallbacks* callbacks() { return &g_callbacks; }
GbaOverlayCallbacks* mutable_callbacks() { return &g_callbacks; }

}  // namespace halvern::overlay_detail
