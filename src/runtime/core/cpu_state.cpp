// Guest processor state and the status operations translated code calls.
#include <stdexcept>

#include "runtime/core/runtime_core.h"

extern "C" {
// Holds the live guest registers and carries out the operations translated code calls on them,
// from shifts with carry to exception returns. R holds the registers of the current mode, so a
// change of bank first saves R under the old mode and then loads it for the new one. A return out
// of IRQ mode restores CPSR and PC first, then undoes the nesting level through the selected
// context or the table of host-less levels. Both put back what the IRQ entry saved, as far as it
// is still kept, and stop dispatch at the return target.
ArmCpuState g_cpu;
ArmCpuState* const g_runtime_cpu = &g_cpu;
u32 g_irq_nest_depth;
u32 g_irq_iret_depth;
}

namespace halvern {

namespace {

constexpr u32 kModeFiq = 0x11;
constexpr u32 kModeIrq = 0x12;
constexpr u32 kModeUser = 0x10;
constexpr u32 kFlagBits = 0xF0000000u;

// Only 0x11..0x1B are looked at; non-modes in that range map to bank 0.
constexpr u8 kBankOfMode[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0,
};

inline void set_carry(u32 c) { g_cpu.cpsr = (g_cpu.cpsr & ~CPSR_C_BIT) | (c ? CPSR_C_BIT : 0u); }

// The selected bytes, less the bits the processor does not have (they stay 0).
inline u32 field_byte_mask(u32 field_mask) {
  u32 m = 0;
  if (field_mask & 1) m |= 0x000000FFu;
  if (field_mask & 2) m |= 0x0000FF00u;
  if (field_mask & 4) m |= 0x00FF0000u;
  if (field_mask & 8) m |= 0xFF000000u;
  return m & PSR_IMPLEMENTED_BITS;
}

// CPSR = SPSR of the current bank with banking; the caller has ruled out user/system.
void restore_from_spsr() {
  const u32 old = g_cpu.cpsr;
  // The SPSR belongs to the mode being left, so it is read before CPSR changes. From IRQ (0x12,
  // bank 2) to System (0x1F, bank 0), r13 and r14 go to slot 2 and come back from slot 0.
  const u32 s = g_cpu.spsr_bank[arm_mode_bank(old)];
  arm_bank_store(old);
  g_cpu.cpsr = s;
  arm_bank_load(s);
}

// What the entry of each host-less level saved, by level. A level takes the slot of the one
// kHostlessSlots below it, as the console's IRQ stack wraps over its oldest frames.
constexpr u32 kHostlessSlots = 1024;

struct HostlessLevel {
  // The full number shows whose data the slot holds: levels 1 and 1025 share slot 1, so the index
  // alone cannot tell them apart.
  u32 level;
  RuntimeIrqContinuation saved;
};
HostlessLevel g_hostless_levels[kHostlessSlots];

// A context is selected: the IRQ level's continuation restores what its entry saved,
// then dispatch stops at the return target.
void irq_context_return(u32 target) {
  RuntimeArmContext& ctx = *g_resumable_context;
  if (ctx.irq_continuations.empty()) throw std::logic_error("IRQ return without continuation");
  const RuntimeIrqContinuation k = ctx.irq_continuations.back();
  ctx.irq_continuations.pop_back();
  g_cpu.R[0] = k.r0;
  g_cpu.R[1] = k.r1;
  g_cpu.R[2] = k.r2;
  g_cpu.R[3] = k.r3;
  g_cpu.R[12] = k.r12;
  g_call_return_depth = k.floor;
  if (g_call_return_hostless > g_call_return_depth) g_call_return_hostless = g_call_return_depth;
  g_irq_nest_depth -= 1;
  g_call_return_floor = k.prev_floor;
  g_irq_iret_depth = k.prev_iret_depth;
  // Without return-yield this exception unwinds the host frames, so the guest state has to be in
  // place before it.
  if (!g_return_yield) throw RuntimeDispatchYield{};
  runtime_mark_dispatch_suspended(target);
}

}  // namespace

u32 g_irq_hostless_depth;

void runtime_irq_keep_hostless(u32 level, const RuntimeIrqContinuation& saved) {
  g_hostless_levels[level & (kHostlessSlots - 1)] = {level, saved};
  if (g_irq_hostless_depth < level) g_irq_hostless_depth = level;
}

void runtime_irq_hostless_return(u32 target) {
  const u32 level = g_irq_nest_depth;
  const HostlessLevel& h = g_hostless_levels[level & (kHostlessSlots - 1)];
  if (h.level == level) {
    const RuntimeIrqContinuation& k = h.saved;
    g_cpu.R[0] = k.r0;
    g_cpu.R[1] = k.r1;
    g_cpu.R[2] = k.r2;
    g_cpu.R[3] = k.r3;
    g_cpu.R[12] = k.r12;
    // The handler's own entries go; what lies below belongs to levels without host frames,
    // which no floor needs to guard.
    if (k.floor <= g_call_return_depth) g_call_return_depth = k.floor;
    if (g_call_return_hostless > g_call_return_depth) g_call_return_hostless = g_call_return_depth;
    g_irq_iret_depth = k.prev_iret_depth;
  } else {
    // A deeper level has taken its slot: the registers stay as the handler left them.
    g_irq_iret_depth = 0;
  }
  g_call_return_floor = 0;
  g_irq_nest_depth = level - 1;
  g_irq_hostless_depth = level - 1;
  runtime_mark_dispatch_suspended(target);
}

void runtime_irq_forget_hostless() {
  // Does nothing while the current level lies above the host-less mark; otherwise all levels are
  // dropped at once.
  if (g_irq_nest_depth != g_irq_hostless_depth) return;
  g_irq_nest_depth = 0;
  g_irq_hostless_depth = 0;
  g_irq_iret_depth = 0;
  g_call_return_floor = 0;
}

// The mask keeps the index within the 32 entries, so callers may pass a whole CPSR as the mode.
u32 arm_mode_bank(u32 mode) { return kBankOfMode[mode & CPSR_MODE_MASK]; }

void arm_bank_store(u32 old_mode) {
  const u32 b = arm_mode_bank(old_mode);
  g_cpu.r13_bank[b] = g_cpu.R[13];
  g_cpu.r14_bank[b] = g_cpu.R[14];
  // FIQ alone has its own r8-r12; the other modes share one set, so a switch from IRQ to System
  // stores and reloads the same five values.
  u32* dst = (old_mode & CPSR_MODE_MASK) == kModeFiq ? g_cpu.fiq_r8_r12 : g_cpu.usr_r8_r12;
  for (int i = 0; i < 5; ++i) dst[i] = g_cpu.R[8 + i];
}

void arm_bank_load(u32 new_mode) {
  const u32 b = arm_mode_bank(new_mode);
  g_cpu.R[13] = g_cpu.r13_bank[b];
  g_cpu.R[14] = g_cpu.r14_bank[b];
  const u32* src = (new_mode & CPSR_MODE_MASK) == kModeFiq ? g_cpu.fiq_r8_r12 : g_cpu.usr_r8_r12;
  for (int i = 0; i < 5; ++i) g_cpu.R[8 + i] = src[i];
}

}  // namespace halvern

using namespace halvern;

extern "C" {

int arm_cond_passes(u32 cond) { return runtime_cond_holds(cond, g_cpu.cpsr); }

// An amount of 0 leaves both value and carry alone. Otherwise C is the last bit shifted out:
// 0x80000001 by 1 gives 2 with C = 1. Amounts from 32 up are split off because C++ does not define
// such a shift.
u32 arm_shift_lsl(u32 value, u32 amount, int set_c) {
  if (amount == 0) return value;
  u32 r, c;
  if (amount < 32) {
    r = value << amount;
    c = (value >> (32 - amount)) & 1;
  } else {
    r = 0;
    c = amount == 32 ? (value & 1) : 0;
  }
  if (set_c) set_carry(c);
  return r;
}

// At exactly 32, bit 31 still reaches C; beyond that C is 0. The ARM immediate form LSR #0 means
// 32, so its caller has to pass 32, as 0 is no shift here.
u32 arm_shift_lsr(u32 value, u32 amount, int set_c) {
  if (amount == 0) return value;
  u32 r, c;
  if (amount < 32) {
    r = value >> amount;
    c = (value >> (amount - 1)) & 1;
  } else {
    r = 0;
    c = amount == 32 ? (value >> 31) : 0;
  }
  if (set_c) set_carry(c);
  return r;
}

u32 arm_shift_asr(u32 value, u32 amount, int set_c) {
  if (amount == 0) return value;
  u32 r, c;
  if (amount < 32) {
    r = static_cast<u32>(static_cast<s32>(value) >> amount);
    c = (value >> (amount - 1)) & 1;
  } else {
    // From 32 up each result bit, and C too, is a copy of the sign bit.
    r = (value & 0x80000000u) ? 0xFFFFFFFFu : 0u;
    c = value >> 31;
  }
  if (set_c) set_carry(c);
  return r;
}

u32 arm_shift_ror(u32 value, u32 amount, int set_c) {
  if (amount == 0) return value;
  // A rotation by a nonzero multiple of 32 keeps the value but can still set C from bit 31. The
  // test for n == 0 avoids a shift by 32.
  const u32 n = amount & 31;
  const u32 r = n == 0 ? value : (value >> n) | (value << (32 - n));
  if (set_c) set_carry(r >> 31);
  return r;
}

void arm_set_nz(u32 result) { runtime_fast_set_nz(result); }

void arm_set_nzc_logic(u32 result, u32 carry) { runtime_fast_set_nzc_logic(result, carry); }

void arm_set_nzcv_add(u32 a, u32 b, u32 r) { runtime_fast_set_nzcv_add(a, b, r); }

void arm_set_nzcv_adc(u32 a, u32 b, u32 c, u32 r) { runtime_fast_set_nzcv_adc(a, b, c, r); }

void arm_set_nzcv_sub(u32 a, u32 b, u32 r) { runtime_fast_set_nzcv_sub(a, b, r); }

void arm_set_nzcv_sbc(u32 a, u32 b, u32 c, u32 r) { runtime_fast_set_nzcv_sbc(a, b, c, r); }

u32 runtime_mrs_cpsr(void) { return g_cpu.cpsr; }

u32 runtime_mrs_spsr(void) { return g_cpu.spsr_bank[arm_mode_bank(g_cpu.cpsr)]; }

void runtime_msr_cpsr(u32 value, u32 field_mask) {
  const u32 old = g_cpu.cpsr;
  // User mode may change the flags alone; mode and interrupt bits in the value are ignored.
  if ((old & CPSR_MODE_MASK) == kModeUser) {
    if (field_mask & 8) g_cpu.cpsr = (old & ~kFlagBits) | (value & kFlagBits);
    return;
  }
  const u32 m = field_byte_mask(field_mask);
  const u32 next = (value & m) | (old & ~m & PSR_IMPLEMENTED_BITS);
  g_cpu.cpsr = next;
  // Banks are compared, not modes: User (0x10) and System (0x1F) share bank 0, so going between
  // them moves no registers.
  if (arm_mode_bank(old) != arm_mode_bank(next)) arm_bank_switch(old, next);
}

void runtime_msr_spsr(u32 value, u32 field_mask) {
  const u32 b = arm_mode_bank(g_cpu.cpsr);
  if (b == 0) return;
  const u32 m = field_byte_mask(field_mask);
  g_cpu.spsr_bank[b] = (value & m) | (g_cpu.spsr_bank[b] & ~m & PSR_IMPLEMENTED_BITS);
}

u32 runtime_read_user_reg(u32 n) {
  n &= 15;
  const u32 mode = g_cpu.cpsr & CPSR_MODE_MASK;
  // Outside FIQ the user's r8-r12 are the live ones; during FIQ they sit in usr_r8_r12.
  if (n >= 8 && n <= 12) return mode == kModeFiq ? g_cpu.usr_r8_r12[n - 8] : g_cpu.R[n];
  if (n == 13 || n == 14) {
    // Slot 0 can lag behind R in these modes, as a bank switch is what stores R there.
    if (arm_mode_is_user_or_system(mode)) return g_cpu.R[n];
    return n == 13 ? g_cpu.r13_bank[0] : g_cpu.r14_bank[0];
  }
  return g_cpu.R[n];
}

void runtime_write_user_reg(u32 n, u32 value) {
  n &= 15;
  const u32 mode = g_cpu.cpsr & CPSR_MODE_MASK;
  if (n >= 8 && n <= 12) {
    (mode == kModeFiq ? g_cpu.usr_r8_r12[n - 8] : g_cpu.R[n]) = value;
  } else if ((n == 13 || n == 14) && !arm_mode_is_user_or_system(mode)) {
    (n == 13 ? g_cpu.r13_bank[0] : g_cpu.r14_bank[0]) = value;
  } else {
    g_cpu.R[n] = value;
  }
}

void runtime_restore_cpsr_from_spsr(void) {
  if (arm_mode_is_user_or_system(g_cpu.cpsr)) return;
  restore_from_spsr();
}

void runtime_exception_return(u32 target) {
  const u32 left = g_cpu.cpsr & CPSR_MODE_MASK;
  if (arm_mode_is_user_or_system(left)) {
    g_cpu.R[15] = target;
    return;
  }
  restore_from_spsr();
  g_cpu.R[15] = target;
  if (left == kModeIrq) {
    // Marks the current level as returned. The calls below set the mark anew; if neither applies,
    // it stays and the nesting depth is not changed here.
    g_irq_iret_depth = g_irq_nest_depth;
    if (g_resumable_context)
      irq_context_return(target);
    else if (runtime_irq_level_hostless())
      runtime_irq_hostless_return(target);
  }
}

// CPSR no longer tells which mode was left, so the caller passes it; R15 must already hold the
// return target.
void runtime_note_interpreted_exception_return(u32 mode_left) {
  if (mode_left != kModeIrq) return;
  g_irq_iret_depth = g_irq_nest_depth;
  if (runtime_irq_level_hostless()) runtime_irq_hostless_return(g_cpu.R[15]);
}

}  // extern "C"
