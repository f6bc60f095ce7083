// The yield point that translated code asks before every guest instruction, and the
// idle-loop detector at marked loop back-edges.
#include "runtime/core/yield.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/clock_internal.h"
#include "runtime/core/runtime_core.h"
#include "runtime/core/sched_api.h"

extern "C" {
u64 g_runtime_yielded_vblank_start;
u32 g_headless_frame_yield_defer_depth;
u32 g_runtime_break_pc;
bool g_idle_elision_on = halvern::env_on_unless_zero(std::getenv("HALVERN_IDLE_ELISION"));
u64 g_idle_confirmed_sites;
u64 g_idle_skipped_iters;
u64 g_idle_skipped_cycles;
u64 g_vcount_spin_progress;

// Set by the forced-interpreter step around its own yield check; absent without self-heal.
extern int g_runtime_force_interp_step_active __attribute__((weak));
}

namespace halvern {

// The hang watchdog's progress check; absent from builds without it.
void runtime_hang_watchdog_check(bool halted) __attribute__((weak));

bool g_frame_present_quit;
u64 g_present_in_place_forced_unwinds;
std::unordered_map<u32, IdleSite> g_idle_sites;

// The exit summaries read the site table, so they are registered once it exists and
// thus run before it is destroyed. This reference also brings in the hang watchdog and
// the PC sampler, which the yield point and the bus bridge only reach weakly.
void register_exit_summaries();
namespace {
[[maybe_unused]] const bool g_exit_summaries_registered = (register_exit_summaries(), true);
}  // namespace

u32 parse_present_in_place_call_depth(const char* value) {
  if (!value || !*value) return 512;
  char* end = nullptr;
  const unsigned long v = std::strtoul(value, &end, 0);
  if (v >= 1 && v <= 1023) return static_cast<u32>(v);
  return 512;
}

bool env_on_unless_zero(const char* value) { return !value || std::strcmp(value, "0") != 0; }

bool env_on_when_set_nonzero(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

u32 present_in_place_call_depth_limit() {
  static const u32 limit = parse_present_in_place_call_depth(std::getenv("HALVERN_PRESENT_IN_PLACE_CALL_DEPTH"));
  return limit;
}

DeferHeadlessFrameYield::DeferHeadlessFrameYield() { ++g_headless_frame_yield_defer_depth; }
DeferHeadlessFrameYield::~DeferHeadlessFrameYield() { --g_headless_frame_yield_defer_depth; }

namespace {
// Recently visited back-edges in front of the site table; its nodes stay put until cleared.
constexpr u32 kSiteCacheSlots = 64;
struct SiteCacheSlot {
  u32 target;
  IdleSite* site;
};
SiteCacheSlot g_site_cache[kSiteCacheSlots];

// R0-R14 against a visit's; a counting loop differs in its first registers, so stop early.
inline bool same_registers(const u32* a, const u32* b) {
  for (u32 i = 0; i < 15; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

IdleSite& idle_site(u32 target) {
  SiteCacheSlot& slot = g_site_cache[(target >> 1) & (kSiteCacheSlots - 1)];
  if (slot.site && slot.target == target) return *slot.site;
  IdleSite& site = g_idle_sites.try_emplace(target, IdleSite{}).first->second;
  slot = {target, &site};
  return site;
}
}  // namespace

IdleSite* runtime_idle_site_of(u32 target) {
  const auto it = g_idle_sites.find(target);
  return it == g_idle_sites.end() ? nullptr : &it->second;
}

void runtime_forget_idle_sites() {
  ++g_idle_sites_epoch;
  g_idle_sites.clear();
  for (SiteCacheSlot& slot : g_site_cache) slot = {};
}

namespace {

const bool g_yield_on_vblank = env_on_unless_zero(std::getenv("HALVERN_YIELD_ON_VBLANK"));

bool hang_watchdog_on() {
  static const bool on = env_on_when_set_nonzero(std::getenv("HALVERN_HANG_WATCHDOG"));
  return on;
}

bool vcount_spin_elision_on() {
  static const bool on = env_on_unless_zero(std::getenv("HALVERN_VCOUNT_SPIN_ELISION"));
  return on;
}

void refresh_bios_open_bus(gba::GbaBus* bus) {
  const u32 pc = g_cpu.R[15];
  if (bus && pc <= 0x3FFF) bus->bios_open_bus = bus->prefetch_word(pc, (g_cpu.cpsr & CPSR_T_BIT) != 0);
}

bool force_interp_step_active() {
  return &g_runtime_force_interp_step_active != nullptr && g_runtime_force_interp_step_active != 0;
}

// The lock-step rules that replace the normal ones while a session runs.
bool session_should_yield() {
  if (runtime_dispatch_suspended()) return true;
  gba::GbaBus* bus = detail::g_active_bus;
  // True when the entered IRQ suspended dispatch.
  auto irq_check = [bus] {
    if (bus && bus->io.irq_pending() && !(g_cpu.cpsr & CPSR_I_BIT)) {
      runtime_irq(g_cpu.R[15]);
      return runtime_dispatch_suspended();
    }
    return false;
  };
  auto begin = [bus] {
    g_session_instruction_started = true;
    refresh_bios_open_bus(bus);
    return false;
  };
  if (g_session_slice) {
    if (!bus) {
      if (g_session_instruction_started) return runtime_suspend_dispatch();
      g_session_instruction_started = true;
      g_session_slice_stopped = true;
      return false;
    }
    const bool safe = multiplayer_slice_safe(*bus, g_cpu);
    if (!safe) {
      if (g_session_instruction_started) return runtime_suspend_dispatch();
      if (irq_check()) return true;
      g_session_slice_stopped = true;
      return begin();
    }
    if (g_session_instruction_started &&
        (!g_session_slice || g_session_slice_stopped || g_runtime_cycles >= g_session_slice_deadline))
      return runtime_suspend_dispatch();
    if (irq_check()) return true;
    return begin();
  }
  if (g_session_instruction_started) return runtime_suspend_dispatch();
  if (!bus) {
    g_session_instruction_started = true;
    g_session_slice_stopped = true;
    return false;
  }
  if (irq_check()) return true;
  g_session_slice_stopped = true;
  return begin();
}

bool is_power_of_two(u64 v) { return v != 0 && (v & (v - 1)) == 0; }

// The VBlank yield waits while a handler or a BIOS call runs. One still running this far into
// the frame is taken as stuck there (before the next VBlank, so that the frame is the same).
constexpr u64 kVblankYieldOverdueCycles = 280896 / 2;
u64 g_waiting_vblank_start;
u64 g_waiting_since;

bool vblank_yield_overdue() {
  const u64 now = g_runtime_cycles;
  if (g_waiting_vblank_start != g_runtime_vblank_starts || now < g_waiting_since) {
    g_waiting_vblank_start = g_runtime_vblank_starts;
    g_waiting_since = now;
    return false;
  }
  return now - g_waiting_since >= kVblankYieldOverdueCycles;
}

bool should_yield_full();

}  // namespace

void runtime_refresh_yield_attention() {
  const gba::GbaBus* bus = detail::g_active_bus;
  // Read once: the watchdog's switch does not change within a process. -1 until then.
  static int watchdog = -1;
  if (watchdog < 0) watchdog = runtime_hang_watchdog_check != nullptr && hang_watchdog_on();
  // Every term is a plain load, so they are taken together rather than one branch each.
  const bool slow = g_session_execution | g_frame_present_quit | g_runtime_frame_stop_due | g_dispatch_suspended |
                    (bus && bus->io.halted) |
                    (g_yield_on_vblank & (g_runtime_vblank_starts != g_runtime_yielded_vblank_start)) |
                    (watchdog != 0) | (g_runtime_break_pc != 0) | (g_runtime_force_interp_hook != nullptr) |
                    (g_runtime_insn_trace != 0);
  g_runtime_yield_attention = slow ? 1 : 0;
  g_runtime_fast_attention = (g_runtime_fast_attention & ~RUNTIME_FAST_YIELD) | (slow ? RUNTIME_FAST_YIELD : 0u);
  g_runtime_idle_attention = (g_session_execution | !g_idle_elision_on | (g_runtime_shadow_tick != 0)) ? 1 : 0;
}

}  // namespace halvern

using namespace halvern;

extern "C" bool runtime_should_yield(void) {
  const bool answer = should_yield_full();
  runtime_refresh_yield_attention();
  return answer;
}

namespace halvern {
namespace {

bool should_yield_full() {
  if (g_session_execution) return session_should_yield();
  // Unwinding after a state load: every translated frame returns (see below).
  if (g_dispatch_suspended) return true;
  gba::GbaBus* bus = detail::g_active_bus;
  const u32 pc = g_cpu.R[15];
  if (g_runtime_frame_stop_due) {
    // The last frame has ended: the run loop stops here, below any handler or BIOS call.
    g_runtime_frame_stop_due = false;
    runtime_mark_dispatch_suspended(pc);
    return true;
  }
  refresh_bios_open_bus(bus);
  if (g_runtime_force_interp_hook && !force_interp_step_active() &&
      g_runtime_force_interp_hook(pc & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0))
    return true;
  if (g_frame_present_quit) return true;
  bool answer = bus ? bus->io.halted : false;

  const bool vblank_due = g_yield_on_vblank && (g_headless_frame_yield_defer_depth == 0 || g_frame_present_hook) &&
                          g_runtime_vblank_starts != g_runtime_yielded_vblank_start;
  if (vblank_due && g_irq_nest_depth == 0 && arm_mode_is_user_or_system(g_cpu.cpsr)) {
    g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
    if (!g_frame_present_hook) return true;
    const u64 epoch = g_runtime_state_epoch;
    if (g_frame_present_hook()) {
      g_frame_present_quit = true;
      return true;
    }
    if (g_runtime_state_epoch != epoch) {
      // The hook loaded a state: the host frames below run the old state's code. They all
      // return without touching the restored call-return stack, and the step resumes at
      // the loaded pc (runtime_end_suspended_dispatch).
      runtime_mark_dispatch_suspended(g_cpu.R[15]);
      return true;
    }
    const u32 depth = runtime_call_stack_depth();
    const u32 limit = present_in_place_call_depth_limit();
    if (depth < limit) return false;
    const u64 count = ++g_present_in_place_forced_unwinds;
    if (is_power_of_two(count)) {
      std::fprintf(stderr, "runtime: present-in-place call-depth unwind depth=%u limit=%u count=%llu pc=0x%08X\n",
                   depth, limit, static_cast<unsigned long long>(count), pc);
    }
    return true;
  }
  if (vblank_due && vblank_yield_overdue()) {
    // The run loop takes this frame's yield (frame work, input, the frame count) and the
    // guest goes on from here; IRQ levels below are left for their returns to serve.
    g_runtime_yielded_vblank_start = g_runtime_vblank_starts;
    runtime_mark_dispatch_suspended(pc);
    return true;
  }

  if (runtime_hang_watchdog_check != nullptr && hang_watchdog_on()) runtime_hang_watchdog_check(answer);
  if (g_runtime_break_pc != 0 && g_runtime_break_pc == pc) answer = true;
  return answer;
}

}  // namespace
}  // namespace halvern

namespace halvern {

// A branch to itself spins until an interrupt changes R15, so, as at a confirmed idle loop,
// the clock jumps by whole turns of its 3 cycles to just before the next device event. Only
// while nothing else happens at a turn: no tick or yield work pending, no trace, no entry hook.
bool runtime_is_idle_self_branch(u32 pc, int thumb) {
  const gba::GbaBus* bus = detail::g_active_bus;
  if (!bus || !bus->rom || pc < 0x08000000u || pc > 0x09FFFFFFu) return false;
  const u64 offset = pc - 0x08000000u;
  if (offset + 4 > bus->rom_size) return false;
  const u8* p = bus->rom + offset;
  return thumb ? (p[0] == 0xFE && p[1] == 0xE7) : (p[0] == 0xFE && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xEA);
}

void runtime_idle_self_branch(u32 pc, int thumb) {
  if (!g_idle_elision_on || g_runtime_insn_trace || g_runtime_trace_enabled || g_runtime_fn_entry_hook) return;
  if (!runtime_is_idle_self_branch(pc, thumb)) return;
  constexpr s64 kTurn = 3;
  const s64 budget = g_event_budget;
  if (budget <= kTurn) return;
  const u64 k = static_cast<u64>(budget - 1) / kTurn;
  const u64 skip = k * kTurn;
  ++g_idle_confirmed_sites;
  g_idle_skipped_iters += k;
  g_pending_cycles += skip;
  g_idle_skipped_cycles += skip;
  g_runtime_cycles += skip;
  g_event_budget -= static_cast<s64>(skip);
}

}  // namespace halvern

extern "C" void runtime_idle_backedge(u32 target) {
  if (g_session_execution || !g_idle_elision_on || g_runtime_shadow_tick) return;
  const u64 now = g_runtime_cycles;
  const u64 epoch = g_idle_disturb_epoch;
  IdleSite& site = idle_site(target);

  // A loop whose head polls VCOUNT raises the epoch once per iteration by its own read.
  const bool vcount_poll = vcount_spin_elision_on() && g_last_mmio_read_pc == target &&
                           g_last_mmio_read_width != 0 && g_last_mmio_read_addr <= 0x04000006u &&
                           0x04000006u - g_last_mmio_read_addr < g_last_mmio_read_width;
  const bool epoch_same = epoch == site.epoch || (vcount_poll && epoch == site.epoch + 1);
  const bool match = site.valid && site.cpsr == g_cpu.cpsr && epoch_same && now != site.cycles &&
                     same_registers(site.regs, g_cpu.R);

  if (!match) {
    site.period_known = false;
    site.confirmations = 0;
  } else {
    const s64 delta = static_cast<s64>(now - site.cycles);
    if (site.period_known && site.period == delta) {
      const s32 confirmations = static_cast<s32>(static_cast<u32>(site.confirmations) + 1u);
      site.confirmations = confirmations;
      const s64 budget = g_event_budget;
      const s64 period = site.period;
      if (confirmations > 0 && period > 0 && period < budget &&
          static_cast<u64>(period) <= static_cast<u64>(budget - 1)) {
        const u64 k = static_cast<u64>(budget - 1) / static_cast<u64>(period);
        const u64 skip = k * static_cast<u64>(period);
        ++g_idle_confirmed_sites;
        g_idle_skipped_iters += k;
        g_pending_cycles += skip;
        g_idle_skipped_cycles += skip;
        g_runtime_cycles += skip;
        g_event_budget -= static_cast<s64>(skip);
        if (vcount_poll) ++g_vcount_spin_progress;
      }
    } else {
      site.period = delta;
      site.period_known = true;
      site.confirmations = 0;
    }
  }

  std::memcpy(site.regs, g_cpu.R, sizeof site.regs);
  site.cpsr = g_cpu.cpsr;
  site.cycles = g_runtime_cycles;
  site.epoch = g_idle_disturb_epoch;
  site.valid = true;
}
