// C++ side of the execution core: suspension, execution-context records, register
// banking helpers and the dispatch lookup that tests and benchmarks reach directly.
#pragma once

#include <functional>
#include <vector>

#include "runtime/core/runtime_api.h"

namespace gba {
class GbaBus;
}

namespace halvern {

// Thrown to unwind every host frame of translated code when dispatch is suspended
// and suspension is not set to mark-and-return. The core never catches it.
struct RuntimeDispatchYield {};

extern bool g_dispatch_suspended;
extern u32 g_suspended_pc;
extern bool g_return_yield;

bool runtime_suspend_dispatch();
// Suspends dispatch at pc (g_suspended_pc), raising the dispatch attention word with it.
void runtime_mark_dispatch_suspended(u32 pc);
// Recomputes g_runtime_dispatch_attention from the conditions it folds.
void runtime_refresh_dispatch_attention();
// Recomputes g_runtime_fast_rom from the active bus.
void runtime_refresh_fast_rom();
bool runtime_dispatch_suspended();
// Called by the loop once the dispatch it started has returned: when the translated frames
// were unwound by a suspension, R15 goes back to the pc they were suspended at and dispatch
// is open again. Nothing happens otherwise.
void runtime_end_suspended_dispatch();
// The call-return stack once a suspension has unwound every host frame: no frame waits for an
// entry any more, so none is guarded by a floor. Below host-less IRQ levels a deep stack keeps
// only its newer half: handlers nesting on top must not find it full while their floor guards
// it all.
void runtime_call_stack_unwound();

// What an IRQ entry under a selected context restores at the matching return.
struct RuntimeIrqContinuation {
  u32 r0 = 0, r1 = 0, r2 = 0, r3 = 0, r12 = 0;
  u32 prev_floor = 0;
  u32 floor = 0;
  u32 prev_iret_depth = 0;
};

using ThumbAluImmOverride = u32 (*)(u32 pc, u32 immediate);
using BusReadOverride = int (*)(u32 pc, u32 address, u32 width, u32 value, u32* replacement);
using BiosHleHook = int (*)(u32 number, u32 comment);

// Complete execution-core state of one console.
struct RuntimeArmContext {
  ArmCpuState cpu{};
  std::vector<u32> call_stack;
  std::vector<RuntimeIrqContinuation> irq_continuations;
  u32 call_return_floor = 0;
  u32 irq_nest_depth = 0;
  u32 irq_iret_depth = 0;
  u32 resume_pc = 0;
  u32 irq_from_halt = 0;
  u64 irq_entries = 0;
  ThumbAluImmOverride thumb_alu_imm_override = nullptr;
  BusReadOverride bus_read_override = nullptr;
  RuntimeAddressHook ram_dispatch_hook = nullptr;
  std::function<int(u32 pc, int thumb)> allow_ram_dispatch;
  std::function<void(u32 pc)> on_ram_dispatch;
  RuntimeAddressHook force_interp_hook = nullptr;
  RuntimeFnEntryHook function_entry_hook = nullptr;
  BiosHleHook bios_hle_hook = nullptr;
  std::function<int(u32 pc, int thumb)> dispatch_override;
};

// The selected resumable context; null in every normal run.
extern RuntimeArmContext* g_resumable_context;

// IRQ levels 1..g_irq_hostless_depth have no runtime_irq call waiting for their return: they
// were unwound to the run loop, and their exception return restores what their entry saved.
extern u32 g_irq_hostless_depth;
inline bool runtime_irq_level_hostless() {
  return g_irq_nest_depth != 0 && g_irq_nest_depth <= g_irq_hostless_depth;
}
// Records what the entry of level saved, which becomes host-less with every level below it.
void runtime_irq_keep_hostless(u32 level, const RuntimeIrqContinuation& saved);
// The exception return of a host-less level: its entry's saved state back, one level down,
// and dispatch suspended at target so that the step ends and the run loop goes on there.
void runtime_irq_hostless_return(u32 target);
// After a state load outside every handler's host call: the loaded state runs at no IRQ
// level (a state does not record them). Nothing changes while a handler's call waits.
void runtime_irq_forget_hostless();

// Replaces the Thumb ALU immediate of translated code when installed; nothing installs it here.
extern ThumbAluImmOverride g_runtime_thumb_alu_imm_override;

// The execution-core state of one console into ctx, and back; a malformed context throws
// std::invalid_argument and changes nothing.
void runtime_capture_arm_context(RuntimeArmContext& ctx);
void runtime_restore_arm_context(const RuntimeArmContext& ctx);
// Selects ctx (null deselects); either way any suspension is cleared.
void runtime_set_resumable_context(RuntimeArmContext* ctx);
bool runtime_has_resumable_context();
void runtime_set_return_yield(bool yield);

// Whether the instruction at R15 touches only this console's own state (registers, work RAM,
// video memory, or reads of cartridge ROM past the header), so a lock-step slice may run it.
bool multiplayer_slice_safe(const gba::GbaBus& bus, const ArmCpuState& cpu);
size_t multiplayer_slice_cache_size();

namespace runtime_arm {
extern void* g_bus_handle;
}

// Register banks: 0 user/system (and every non-exception value), 1 FIQ, 2 IRQ,
// 3 supervisor, 4 abort, 5 undefined.
u32 arm_mode_bank(u32 mode);
inline bool arm_mode_is_user_or_system(u32 mode) {
  mode &= CPSR_MODE_MASK;
  return mode == 0x10 || mode == 0x1F;
}
// The two halves of a bank switch: save the registers of the mode being left, load
// those of the mode being entered.
void arm_bank_store(u32 old_mode);
void arm_bank_load(u32 new_mode);
inline void arm_bank_switch(u32 old_mode, u32 new_mode) {
  arm_bank_store(old_mode);
  arm_bank_load(new_mode);
}

// Dispatch lookup with the shared 4096-slot cache.
struct DispatchCacheSlot {
  const DispatchEntry* table = nullptr;
  const DispatchEntry* row = nullptr;
};
inline constexpr u32 kDispatchCacheSlots = 4096;
inline u32 dispatch_cache_index(u32 pc, int thumb) {
  return ((pc >> 1) ^ (pc >> 12) ^ static_cast<u32>(thumb != 0)) & (kDispatchCacheSlots - 1);
}
const DispatchEntry* dispatch_lookup(const DispatchEntry* table, u32 count, u32 pc, int thumb);
const DispatchCacheSlot& dispatch_cache_slot(u32 index);

inline constexpr u32 kTraceCapacity = 4096;
inline constexpr u32 kFingerprintCapacity = 8388608;

// One fingerprint, 80 bytes, the layout of the "GFP1" file's records.
struct RuntimeFingerprint {
  u64 cycles;
  u32 pc;
  u32 cpsr;
  u32 r[16];
};
static_assert(sizeof(RuntimeFingerprint) == 80);
static_assert(sizeof(RuntimeTraceEntry) == 80);
static_assert(sizeof(ArmCpuState) == 180);

}  // namespace halvern
