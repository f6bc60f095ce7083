// The guest step, the window and headless main loop, and their shutdown.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "debug/mod_state/mod_state.h"
#include "debug/snapshot/save_state.h"
#include "gba/ppu/ppu_wide.h"
#include "gba/ppu/wide/ws_provenance.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/clock.h"
#include "runtime/frontend/frame_diagnostics.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/run_session.h"
#include "runtime/frontend/save_file.h"
#include "runtime/selfheal/frontend_api.h"

namespace halvern {

namespace {

constexpr u32 kFrameCycles = 280896;

u32 next_event_distance(gba::GbaBus& bus, gba::GbaPpu& ppu) {
  u32 d = ppu.cycles_until_next_event();
  const u32 timers = bus.io.cycles_until_next_timer_event();
  const u32 sample = bus.audio.cycles_until_next_sample();
  if (timers < d) d = timers;
  if (sample < d) d = sample;
  return d == 0 || d == 0xFFFFFFFFu ? 1 : d;
}

// Present-in-place unless HALVERN_PRESENT_IN_PLACE starts with '0'.
bool present_in_place_allowed() {
  const char* v = std::getenv("HALVERN_PRESENT_IN_PLACE");
  return !(v && v[0] == '0');
}

}  // namespace

void guest_step(RunSession& s) {
  RunCounters& c = s.counters;
  c.last_step_cycles = 0;
  overlay_drain_ready();
  gba::GbaBus& bus = *s.bus;
  if (bus.io.halted) {
    ++c.halt_steps;
    u32 budget = kFrameCycles;
    for (;;) {
      u32 d = next_event_distance(bus, *s.ppu);
      if (d > budget) d = budget;
      runtime_tick(d);
      c.cycles += d;
      c.last_step_cycles += d;
      if (!bus.io.halted || d == budget) break;
      budget -= d;
    }
  } else if (g_force_interp) {
    runtime_force_interp_step();
  } else if (g_runtime_force_interp_hook &&
             g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0)) {
    runtime_force_interp_step();
  } else {
    runtime_dispatch(g_cpu.R[15]);
  }
  ++c.steps;
  c.frame_sync = s.ppu->frame_count;
}

debug::SnapshotContext snapshot_context(RunSession& s) {
  debug::SnapshotContext ctx;
  ctx.bus = s.bus.get();
  ctx.ppu = s.ppu.get();
  ctx.rom_sha1 = s.rom_sha1.c_str();
  ctx.steps = &s.counters.steps;
  ctx.cycles = &s.counters.cycles;
  ctx.sync_frames = &s.counters.frame_sync;
  ctx.mod_state = &debug::global_mod_state_registry();
  return ctx;
}

bool load_state_file(RunSession& s, const std::string& path, std::string* error) {
  if (!debug::load_state(snapshot_context(s), path.c_str(), error)) return false;
  s.counters.frame_sync = s.ppu->frame_count;
  g_runtime_cycles = 0;
  runtime_fp_reset();
  ++g_runtime_state_epoch;
  return true;
}

int run_window_or_headless(RunSession& s) {
  Args& a = s.args;
  gba::GbaBus& bus = *s.bus;
  gba::GbaPpu& ppu = *s.ppu;
  HostWindow window;
  // Filled by the window's frame work; a headless run records nothing.
  FramePhaseRing phases = FramePhaseRing::from_env();

  if (a.window) {
    if (!HostWindow::is_available()) {
      std::fprintf(stderr, "[halvern:runtime] --window requested but SDL2 is not available in this build\n");
      overlay_loader_shutdown();
      runtime_shutdown();
      return 1;
    }
    // The window's frame work arrives with the host window; a build without one never gets here.
  }

  if (!a.load_state.empty()) {
    std::string error;
    if (!load_state_file(s, a.load_state, &error)) {
      std::fprintf(stderr, "[halvern:runtime] --load-state \"%s\" failed: %s\n", a.load_state.c_str(), error.c_str());
      overlay_loader_shutdown();
      runtime_shutdown();
      return 1;
    }
    std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", a.load_state.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(ppu.frame_count));
    std::fflush(stdout);
  }

  const u64 step_limit = a.steps_set ? static_cast<u64>(a.steps < 0 ? 0 : a.steps) : ~0ull;
  const u64 start_frame = ppu.frame_count;
  u64 last_flush_frame = ppu.frame_count;
  MemoryTrace trace;
  trace.setup_from_env(bus);
  u64 last_traced_frame = ppu.frame_count;

  if (!a.window && a.frames >= 0 && present_in_place_allowed()) {
    std::fprintf(stderr,
                 "[halvern:runtime] headless present-in-place ON (unwind at final frame only; "
                 "HALVERN_PRESENT_IN_PLACE=0 to disable)\n");
    const u64 limit = static_cast<u64>(static_cast<s64>(a.frames));
    runtime_set_frame_present_hook([&ppu, start_frame, limit] { return ppu.frame_count - start_frame >= limit; });
  }

  if (step_limit != 0) {
    u64 passes = 0;
    for (;;) {
      guest_step(s);
      if (trace.open() && ppu.frame_count != last_traced_frame) {
        trace.write_frame();
        last_traced_frame = ppu.frame_count;
      }
      if (bus.save.dirty && ppu.frame_count >= last_flush_frame + 60) {
        flush_save_file(bus.save, a.save_path, a.quiet);
        last_flush_frame = ppu.frame_count;
      }
      if (!a.window && a.frames >= 0 &&
          ppu.frame_count - start_frame >= static_cast<u64>(static_cast<s64>(a.frames)))
        break;
      if (++passes == step_limit) break;
    }
  }

  // Shutdown, in its fixed order.
  runtime_set_frame_present_hook({});
  runtime_set_host_service_hook({});
  phases.dump();
  if (a.window) window.close();
  const bool flushed = flush_save_file(bus.save, a.save_path, a.quiet);
  // Headless runs never suspend, so the marker of an earlier suspend goes.
  std::remove(replace_extension(a.rom_path, ".suspend.pending").c_str());
  write_final_images(s);
  print_final_status(s);
  if (ws_provenance_armed()) {
    const char* path = std::getenv("HALVERN_WS_PROBE_DUMP");
    if (path && *path) ws_provenance_dump(path, static_cast<int>(g_ws_extra));
  }
  overlay_loader_shutdown();
  write_exit_reports(s.header, bus);
  runtime_shutdown();
  return flushed ? 0 : 1;
}

}  // namespace halvern
