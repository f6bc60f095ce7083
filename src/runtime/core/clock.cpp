// The cycle clock: charges each instruction's cycles against the distance to the nearest
// device event and advances the sound unit, timers, serial port and picture unit only when
// that budget is spent, an I/O access needs them exact, or DMA or a wake-up costs time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/clock_internal.h"
#include "runtime/core/runtime_core.h"

extern "C" {
s64 g_event_budget;
u64 g_pending_cycles;
bool g_in_device_tick;
int g_runtime_shadow_tick;
u64 g_runtime_shadow_cycles;
u64 g_runtime_state_epoch;
const char* g_tick_ctx = "gen";

// Kept by the yield points. Weak, so that a build with a yield test stand-in of its own
// links without them (the timing context then carries 0 for the mark).
extern u64 g_runtime_yielded_vblank_start __attribute__((weak));
extern u64 g_vcount_spin_progress __attribute__((weak));
}

std::function<bool()> g_frame_present_hook;
std::function<void()> g_host_service_hook;
std::function<void()> g_frame_start_hook;
std::function<void()> g_vblank_input_hook;

bool g_phase_prof = [] {
  const char* v = std::getenv("HALVERN_PHASE_PROF");
  return v && std::strcmp(v, "0") != 0;
}();
u64 g_prof_scanline_count;
u64 g_prof_scanline_ns;

namespace halvern {

// Defined with the yield points; weak for the same reason as their counters above.
void runtime_forget_idle_sites() __attribute__((weak));
extern bool g_frame_present_quit __attribute__((weak));

bool g_budget_every_event;
bool g_halted_wait_by_steps;
u64 g_runtime_frame_stop = ~0ull;
bool g_runtime_frame_stop_due;
bool g_session_execution;
bool g_session_slice;
bool g_session_instruction_started;
bool g_session_slice_stopped;
u64 g_session_slice_deadline;

namespace detail {
gba::GbaBus* g_active_bus;
gba::GbaPpu* g_active_ppu;
}  // namespace detail

namespace {

using detail::g_active_bus;
using detail::g_active_ppu;

// A plain flag beside the hook keeps the per-tick test to one byte.
bool g_host_service_installed;
u32 g_service_divider;
bool g_service_time_set;
std::chrono::steady_clock::time_point g_last_service;
constexpr auto kServiceInterval = std::chrono::nanoseconds(8000000);

// Cycle probe bounds, read at the first probe: -1 unknown, 0 off, 1 on.
int g_probe_state = -1;
s64 g_probe_lo;
s64 g_probe_hi;

void probe_slow(const char* kind, u32 n) {
  if (g_probe_state < 0) {
    const char* lo = std::getenv("HALVERN_CYC_LO");
    const char* hi = std::getenv("HALVERN_CYC_HI");
    g_probe_lo = lo ? std::atoll(lo) : 0;
    g_probe_hi = hi ? std::atoll(hi) : 0;
    g_probe_state = g_probe_hi != 0 ? 1 : 0;
    if (!g_probe_state) return;
  }
  const s64 now = static_cast<s64>(g_runtime_cycles);
  if (now < g_probe_lo || now > g_probe_hi) return;
  const bool resync = std::strcmp(kind, "resync") == 0;
  const unsigned long long before = g_runtime_cycles;
  const unsigned long long after = resync ? before : before + n;
  std::fprintf(stderr, "[cycprobe] %-12s [%s] +%u  clk=%llu->%llu  pc=%08x cpsr=%08x\n", kind,
               g_tick_ctx ? g_tick_ctx : "", n, before, after, g_cpu.R[15], g_cpu.cpsr);
}

inline void probe(const char* kind, u32 n) {
  if (g_probe_state != 0) probe_slow(kind, n);
}

inline u32 min_u32(u32 a, u32 b) { return a < b ? a : b; }

// The picture unit's next event that does something. Without the HBlank and VCount
// interrupts, only the HBlanks of visible lines (a line drawn, HBlank DMA), VBlank and the
// frame's wrap do; the line ends and VBlank-period HBlanks between them change nothing but
// the unit's own counters, which it steps through in one tick.
inline u32 ppu_step_distance(const gba::GbaPpu& ppu, u16 dispstat) {
  using P = gba::GbaPpu;
  const u32 next = ppu.cycles_until_next_event();
  if (dispstat & 0x0030) return next;
  if (ppu.line < P::kVisibleLines) {
    if (ppu.dot < P::kHblankDot || ppu.line == P::kVisibleLines - 1) return next;
    return next + P::kHblankDot * P::kCyclesPerDot;  // the next line's HBlank
  }
  const u32 to_line_end = (P::kDotsPerLine - ppu.dot) * P::kCyclesPerDot - ppu.cycle_remainder;
  return to_line_end + (P::kLinesPerFrame - 1 - ppu.line) * P::kDotsPerLine * P::kCyclesPerDot;
}

// How far a halted processor's wait may run the devices in one go: past the HBlanks of the
// visible lines, when all they do is draw their line (no HBlank or VCount interrupt, no HBlank
// DMA), up to the VBlank; elsewhere to the picture unit's next event that does something.
inline u32 ppu_wake_distance(const gba::GbaBus& bus, const gba::GbaPpu& ppu, u16 dispstat) {
  using P = gba::GbaPpu;
  if ((dispstat & 0x0030) || ppu.line >= P::kVisibleLines || bus.io.timed_dma_waiting(2))
    return ppu_step_distance(ppu, dispstat);
  const u32 to_line_end = (P::kDotsPerLine - ppu.dot) * P::kCyclesPerDot - ppu.cycle_remainder;
  return to_line_end + (P::kVisibleLines - 1 - ppu.line) * P::kDotsPerLine * P::kCyclesPerDot;
}

// Where one device step ends: the next event that another device or the processor can see.
// Sample events are not among them: the sound unit runs any number of them inside one tick,
// and nothing that it reads (registers, FIFOs, work RAM) changes before the step ends.
inline u32 step_limit(gba::GbaBus& bus, gba::GbaPpu& ppu, u32 n) {
  u32 d = min_u32(n, ppu_step_distance(ppu, bus.io.dispstat()));
  if (!bus.io.timers_stopped()) d = min_u32(d, bus.io.cycles_until_next_timer_event());
  if (!bus.io.sio_idle()) d = min_u32(d, bus.io.cycles_until_next_sio_event());
  return d ? d : 1;
}

struct InDeviceTickScope {
  bool saved = g_in_device_tick;
  InDeviceTickScope() { g_in_device_tick = true; }
  ~InDeviceTickScope() { g_in_device_tick = saved; }
};

// Set by a halted step that runs past several device steps, for the tick that spends it:
// that tick gives the devices only whole steps and keeps the rest pending, as the steps one
// by one would have left them where the run loop cuts the wait short.
bool g_halted_whole_steps;

[[gnu::noinline, gnu::cold]] void render_line_timed(gba::GbaBus& bus, gba::GbaPpu& ppu, u32 line, u16 dispcnt) {
  const auto t0 = std::chrono::steady_clock::now();
  ppu.render_scanline(line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.pal);
  const auto t1 = std::chrono::steady_clock::now();
  ++g_prof_scanline_count;
  g_prof_scanline_ns += static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
}

inline void render_line(gba::GbaBus& bus, gba::GbaPpu& ppu, u32 line) {
  // DISPCNT reads back as stored.
  const u16 dispcnt = static_cast<u16>(bus.io.regs[gba::io_reg::kDispcnt] | (bus.io.regs[gba::io_reg::kDispcnt + 1] << 8));
  ppu.generations = &bus.generations;
  if (g_phase_prof) [[unlikely]] {
    render_line_timed(bus, ppu, line, dispcnt);
    return;
  }
  ppu.render_scanline(line, dispcnt, bus.io.regs, bus.vram, bus.oam, bus.pal);
}

void host_service_check() {
  if ((++g_service_divider & 0x3FFFu) != 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (!g_service_time_set) {
    g_last_service = now;
    g_service_time_set = true;
  }
  if (now - g_last_service < kServiceInterval) return;
  g_host_service_hook();
  g_last_service = now;
}

template <bool kWholeSteps>
u32 advance_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 n);

inline void catch_up(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  if (!g_pending_cycles) return;
  const u64 pending = g_pending_cycles;
  g_pending_cycles = 0;
  tick_devices(bus, ppu, static_cast<u32>(pending));
}


}  // namespace

void runtime_refresh_tick_attention() {
  gba::GbaBus* bus = g_active_bus;
  if (g_session_execution || g_runtime_shadow_tick != 0) {
    g_runtime_tick_attention = RUNTIME_TICK_FULL;
  } else if (!bus || !g_active_ppu) {
    g_runtime_tick_attention = RUNTIME_TICK_STILL;
  } else {
    const bool full = g_host_service_installed || g_probe_state != 0 || bus->io.irq_pending() || bus->io.dma_cycles != 0;
    g_runtime_tick_attention = full ? RUNTIME_TICK_FULL : 0;
  }
  g_runtime_fast_attention =
      (g_runtime_fast_attention & RUNTIME_FAST_YIELD) | (g_runtime_tick_attention << RUNTIME_FAST_TICK_SHIFT);
}

namespace {

// Every device event, sample events and the picture unit's do-nothing events included.
inline u32 every_event_distance(gba::GbaBus& bus, gba::GbaPpu& ppu) {
  u32 d = min_u32(bus.audio.cycles_until_next_sample(), bus.io.cycles_until_next_timer_event());
  d = min_u32(d, bus.io.cycles_until_next_sio_event());
  d = min_u32(d, ppu.cycles_until_next_event());
  return d ? d : 1;
}

// Whether the budget must end at every event. The driver shadow reads work RAM at every
// sample, so its samples must be mixed when they fall between guest instructions; the cycle
// probe prints every tick.
inline bool every_event_counts(const gba::GbaBus& bus) {
  return g_budget_every_event || bus.audio.armed || g_probe_state != 0;
}

}  // namespace

// The budget ends where a device step ends (step_limit): at the events another device, the
// processor or the host can see. Sample events and do-nothing picture events in between are
// run by the next device step, which any I/O access, DMA or wake-up brings forward; so the
// devices reach every such event at the same guest time, only in fewer steps.
u32 next_device_event_distance(gba::GbaBus& bus, gba::GbaPpu& ppu) {
  if (every_event_counts(bus)) return every_event_distance(bus, ppu);
  return step_limit(bus, ppu, 0xFFFFFFFFu);
}

u32 halted_step_distance(gba::GbaBus& bus, gba::GbaPpu& ppu) {
  g_halted_whole_steps = false;
  auto at_least_one = [](u32 d) { return d == 0 || d == 0xFFFFFFFFu ? 1u : d; };
  const u32 timers = bus.io.cycles_until_next_timer_event();
  const u32 with_samples = at_least_one(
      min_u32(min_u32(ppu.cycles_until_next_event(), timers), bus.audio.cycles_until_next_sample()));
  const u32 d = at_least_one(min_u32(ppu_step_distance(ppu, bus.io.dispstat()), timers));
  const bool plain = !g_session_execution && g_runtime_shadow_tick == 0 && !every_event_counts(bus);
  if (!plain) {
    if (d == with_samples) return d;
    // Sample events and picture events that do nothing can be passed over only while the
    // devices are caught up and the step to the nearest event would give them its cycles at
    // once: then the wait ends at the same device event either way.
    const bool caught_up = g_pending_cycles == 0 && g_event_budget <= static_cast<s64>(with_samples);
    if (!caught_up || g_session_execution || g_runtime_shadow_tick != 0 || g_probe_state != 0 ||
        bus.io.cycles_until_next_sio_event() < d)
      return with_samples;
    return d;
  }
  if (g_pending_cycles != 0) {
    // Cycles charged since the devices last moved: the first halted step gives them those
    // cycles and the step to the nearest event of any kind in one device step, ending where
    // a budget ending at every event would have ended it. A wait entered after that budget
    // would already have run out is caught up first.
    const u64 pending = g_pending_cycles;
    const u32 every = every_event_distance(bus, ppu);
    if (pending < every) {
      const s64 budget = static_cast<s64>(every - pending);
      if (g_event_budget > budget) g_event_budget = budget;
      return with_samples;
    }
    catch_up(&bus, &ppu);
    g_event_budget = next_device_event_distance(bus, ppu);
    return halted_step_distance(bus, ppu);
  }
  // Caught up: the budget ends at the same event (or, lowered above, sooner), so the step's
  // cycles all reach the devices at once.
  const u32 sio = bus.io.cycles_until_next_sio_event();
  const u32 near = at_least_one(min_u32(d, sio));
  if (g_halted_wait_by_steps || g_event_budget != static_cast<s64>(near)) return near;
  // Nothing the devices do before the wake-up distance can wake the processor or cost it
  // time: the tick that spends it runs the same device steps, only without a return here
  // between them.
  const u32 far = at_least_one(min_u32(min_u32(ppu_wake_distance(bus, ppu, bus.io.dispstat()), timers), sio));
  g_halted_whole_steps = far > near;
  return far;
}

namespace {

template <bool kWholeSteps>
u32 advance_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 n) {
  InDeviceTickScope scope;
  ++g_idle_disturb_epoch;
  gba::GbaIo& io = bus->io;
  gba::GbaAudio& audio = bus->audio;
  // Cycles the sound unit has not been given yet. It reads nothing that drawing a line
  // changes, so it is given them only before a FIFO step, DMA, a hook or the step's end.
  u32 owed = 0;
  auto sound_catch_up = [&] {
    if (owed) audio.tick(owed);
    owed = 0;
  };
  while (n) {
    u32 step = step_limit(*bus, *ppu, n);
    if constexpr (kWholeSteps) {
      if (step == n && step_limit(*bus, *ppu, 0xFFFFFFFFu) != n) break;
    }
    owed += step;
    if (!io.timers_stopped()) {
      sound_catch_up();
      io.tick_timers(step);
    }
    if (!io.sio_idle()) io.tick_sio(step);
    u32 events = ppu->tick(step, static_cast<u16>(io.dispstat() >> 8));
    // A step passes VBlank-period HBlanks that do nothing; only one it ends on counts.
    if (ppu->dot != gba::GbaPpu::kHblankDot) events &= ~static_cast<u32>(gba::kPpuHblankStart);
    if (events) {
      const u16 dispstat = io.dispstat();
      const bool hblank = events & gba::kPpuHblankStart;
      const bool wrap = events & gba::kPpuFrameWrap;
      if (wrap && ppu->frame_count >= g_runtime_frame_stop) g_runtime_frame_stop_due = true;
      if (hblank && ppu->vcount < gba::GbaPpu::kVisibleLines) {
        render_line(*bus, *ppu, ppu->vcount);
        if (io.timed_dma_waiting(2)) {
          sound_catch_up();
          io.run_timed_dma(2);
        }
      }
      if (events != gba::kPpuHblankStart) sound_catch_up();
      if (events & gba::kPpuVblankStart) {
        ppu->mark_framebuffer_latched();
        ++g_runtime_vblank_starts;
        io.run_timed_dma(1);
        if (!g_session_execution) {
          if (g_vblank_input_hook) g_vblank_input_hook();
          if (wrap && g_frame_start_hook) g_frame_start_hook();
        }
        if (dispstat & 0x0008) {
          io.request_irq(gba::kIrqVblank);
          ++g_runtime_vblank_irqs_raised;
        }
        if (hblank && (dispstat & 0x0010)) io.request_irq(gba::kIrqHblank);
      } else {
        if (!g_session_execution && wrap && g_frame_start_hook) g_frame_start_hook();
        if (hblank && (dispstat & 0x0010)) io.request_irq(gba::kIrqHblank);
      }
      if ((events & gba::kPpuVcountMatch) && (dispstat & 0x0020)) io.request_irq(gba::kIrqVcount);
    }
    n -= step;
  }
  sound_catch_up();
  // Devices raise interrupts, start DMA and count VBlanks.
  runtime_refresh_clock_attention();
  return n;
}

}  // namespace

void tick_devices(gba::GbaBus* bus, gba::GbaPpu* ppu, u32 n) { advance_devices<false>(bus, ppu, n); }

void device_catch_up(gba::GbaBus* bus, gba::GbaPpu* ppu) { catch_up(bus, ppu); }

void charge_dma_cycles(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  const u32 stolen = bus->io.dma_cycles;
  if (!stolen) return;
  bus->io.dma_cycles = 0;
  probe("dma_steal", stolen);
  g_runtime_cycles += stolen;
  if (g_in_device_tick) {
    // Entered again from inside the device step: only book the time.
    g_event_budget -= stolen;
    g_pending_cycles += stolen;
    return;
  }
  catch_up(bus, ppu);
  tick_devices(bus, ppu, stolen);
  g_event_budget = next_device_event_distance(*bus, *ppu);
}

void horizon_replan(gba::GbaBus* bus, gba::GbaPpu* ppu) {
  probe("resync", 0);
  charge_dma_cycles(bus, ppu);
  g_event_budget = next_device_event_distance(*bus, *ppu);
}

void runtime_capture_timing_context(RuntimeTimingContext& ctx) {
  ctx.cycles = g_runtime_cycles;
  ctx.vblank_starts = g_runtime_vblank_starts;
  ctx.yielded_vblank_start = &g_runtime_yielded_vblank_start ? g_runtime_yielded_vblank_start : 0;
  ctx.pending_cycles = g_pending_cycles;
  ctx.event_budget = g_event_budget;
}

void runtime_restore_timing_context(const RuntimeTimingContext& ctx) {
  g_runtime_cycles = ctx.cycles;
  g_runtime_vblank_starts = ctx.vblank_starts;
  if (&g_runtime_yielded_vblank_start) g_runtime_yielded_vblank_start = ctx.yielded_vblank_start;
  g_pending_cycles = ctx.pending_cycles;
  g_event_budget = ctx.event_budget;
  if (runtime_forget_idle_sites) runtime_forget_idle_sites();
  if (&g_vcount_spin_progress) g_vcount_spin_progress = 0;
  g_last_mmio_read_pc = 0;
  g_last_mmio_read_width = 0;
  g_last_mmio_read_addr = 0;
  ++g_idle_disturb_epoch;
  ++g_runtime_state_epoch;
  runtime_refresh_fast_paths();
}

void runtime_session_execution(bool on) {
  g_session_execution = on;
  g_session_slice = false;
  g_session_instruction_started = false;
  runtime_refresh_fast_paths();
}

void runtime_session_begin_instruction() {
  g_session_instruction_started = false;
  g_session_slice = false;
}

void runtime_session_begin_slice(u64 deadline) {
  g_session_instruction_started = false;
  g_session_slice_stopped = false;
  g_session_slice = true;
  g_session_slice_deadline = deadline;
}

void runtime_session_ram_dispatch_boundary(u32 pc) {
  if (!g_session_execution) return;
  if (g_session_instruction_started) {
    g_cpu.R[15] = pc;
    throw RuntimeDispatchYield{};
  }
  g_session_slice_stopped = true;
}

void runtime_session_tick_devices(u32 cycles) {
  if (!g_active_bus || !g_active_ppu) return;
  tick_devices(g_active_bus, g_active_ppu, cycles);
}

}  // namespace halvern

using namespace halvern;

namespace {

[[gnu::noinline]] void count_only(u32 cycles) {
  if (g_session_execution)
    g_runtime_cycles += cycles;
  else
    g_runtime_shadow_cycles += cycles;
}

// The rest of a tick once the budget is spent, DMA has taken time or an interrupt waits.
// True when something after the last device step may have changed what the attention words
// fold (each device step refreshes them as it ends).
[[gnu::noinline]] bool tick_slow(gba::GbaBus* bus, gba::GbaPpu* ppu, bool whole_steps = false) {
  bool stale = true;
  if (g_event_budget <= 0) {
    stale = false;
    const u64 pending = g_pending_cycles;
    g_pending_cycles = 0;
    if (whole_steps) {
      const u32 rest = advance_devices<true>(bus, ppu, static_cast<u32>(pending));
      g_pending_cycles = rest;
      g_event_budget = static_cast<s64>(next_device_event_distance(*bus, *ppu)) - rest;
    } else {
      tick_devices(bus, ppu, static_cast<u32>(pending));
      g_event_budget = next_device_event_distance(*bus, *ppu);
    }
  }
  if (bus->io.dma_cycles) charge_dma_cycles(bus, ppu);
  gba::GbaIo& io = bus->io;
  if (!io.irq_pending() || (g_cpu.cpsr & CPSR_I_BIT)) return stale;
  if (io.halted) {
    g_runtime_irq_from_halt = 1;
    io.halted = false;
    catch_up(bus, ppu);
    probe("irq_wake", 7);
    g_runtime_cycles += 7;
    tick_devices(bus, ppu, 7);
    g_event_budget = next_device_event_distance(*bus, *ppu);
  } else {
    g_runtime_irq_from_halt = 0;
  }
  runtime_irq(g_cpu.R[15]);
  return true;
}

}  // namespace

void runtime_set_frame_present_hook(std::function<bool()> hook) {
  g_frame_present_hook = std::move(hook);
  if (&halvern::g_frame_present_quit) halvern::g_frame_present_quit = false;
  runtime_refresh_fast_paths();
}

void runtime_set_host_service_hook(std::function<void()> hook) {
  g_host_service_hook = std::move(hook);
  g_host_service_installed = static_cast<bool>(g_host_service_hook);
  runtime_refresh_fast_paths();
}

void runtime_set_frame_start_hook(std::function<void()> hook) { g_frame_start_hook = std::move(hook); }

void runtime_set_frame_stop(u64 frame_count) {
  g_runtime_frame_stop = frame_count;
  g_runtime_frame_stop_due = false;
  runtime_refresh_fast_paths();
}

void runtime_set_vblank_input_hook(std::function<void()> hook) { g_vblank_input_hook = std::move(hook); }

extern "C" {

void runtime_tick(u32 cycles) {
  const bool whole_steps = g_halted_whole_steps;
  g_halted_whole_steps = false;
  if (g_session_execution | (g_runtime_shadow_tick != 0)) [[unlikely]] {
    count_only(cycles);
    return;
  }
  gba::GbaBus* bus = g_active_bus;
  gba::GbaPpu* ppu = g_active_ppu;
  if (!bus || !ppu || cycles == 0) return;
  if (g_host_service_installed) [[unlikely]]
    host_service_check();
  probe("tick", cycles);
  g_runtime_cycles += cycles;
  g_event_budget -= cycles;
  g_pending_cycles += cycles;
  const gba::GbaIo& io = bus->io;
  const bool irq = io.irq_pending() & !(g_cpu.cpsr & CPSR_I_BIT);
  if ((g_event_budget <= 0) | (io.dma_cycles != 0) | irq) [[unlikely]]
    tick_slow(bus, ppu, whole_steps);
  if (g_runtime_tick_attention) runtime_refresh_tick_attention();
}

void runtime_tick_budget_spent(void) {
  if (tick_slow(g_active_bus, g_active_ppu)) runtime_refresh_clock_attention();
}

void runtime_tick_out_of_line(u32 cycles) {
  if (g_runtime_tick_attention != 0) {
    if (g_runtime_tick_attention != RUNTIME_TICK_STILL) runtime_tick(cycles);
    return;
  }
  g_runtime_cycles += cycles;
  g_pending_cycles += cycles;
  g_event_budget -= static_cast<s64>(cycles);
  if (g_event_budget <= 0) runtime_tick_budget_spent();
}

void runtime_mmio_catch_up(void) {
  if (g_session_execution || g_runtime_shadow_tick) return;
  if (!g_active_bus || !g_active_ppu) return;
  catch_up(g_active_bus, g_active_ppu);
}

void runtime_resync_horizon(void) {
  if (g_session_execution || g_runtime_shadow_tick) return;
  if (!g_active_bus || !g_active_ppu) return;
  horizon_replan(g_active_bus, g_active_ppu);
}

}  // extern "C"
