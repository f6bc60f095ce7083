// The run driver: set-up, then the window or headless run, on a thread with a deep stack because
// translated code nests host frames.
#include "runtime/frontend/run_game.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "debug/mod_state/mod_state.h"
#include "debug/server/tcp_debug_server.h"
#include "debug/snapshot/save_state.h"
#include "gba/apu/mod_audio/mod_audio.h"
#include "host/json/json.h"
#include "host/touch/touch_input.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"
#include "runtime/frontend/frame_diagnostics.h"
#include "runtime/frontend/guest_read.h"
#include "runtime/frontend/guest_thread.h"
#include "runtime/frontend/run_session.h"
#include "runtime/frontend/save_file.h"
#include "runtime/frontend/session_diagnostics.h"
#include "runtime/frontend/start_refusal.h"
#include "runtime/selfheal/frontend_api.h"
#include "runtime/selfheal/self_heal.h"

namespace halvern {

namespace {

struct RunCall {
  int count;
  char** arguments;
  const RunOptions* options;
  int result = 1;
};

// Run control of the debug-server mode; every change notifies.
struct DebugRunControl {
  enum : s32 { kPaused = 0, kRunning = 1, kToNextFrame = 2, kQuit = 3 };
  std::mutex mutex;
  std::condition_variable cv;
  s32 state = kPaused;
  bool parked = true;
  bool frame_step_done = false;
  bool frame_step_result = true;
  // The server's reads of guest state, served between the worker's steps while it runs.
  GuestReadRequest read;

  // Lock held: the worker runs no guest code until the state changes.
  bool still() const { return parked && state == kPaused; }
};

constexpr u64 kStepsWithoutVblank = 2000000;
constexpr const char* kNotParked = "core not parked (running/wedged) \xe2\x80\x94 pause first";

void debug_worker(RunSession& s, DebugRunControl& rc) {
  MemoryTrace trace;
  trace.setup_from_env(*s.bus);
  for (;;) {
    std::unique_lock<std::mutex> lock(rc.mutex);
    rc.parked = rc.state == DebugRunControl::kPaused;
    if (rc.parked) rc.cv.notify_all();
    if (rc.state == DebugRunControl::kPaused)
      rc.cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(4),
                       [&] { return rc.state != DebugRunControl::kPaused; });
    const s32 c = rc.state;
    // Parked only while waiting: a worker that leaves to run guest code must not look parked.
    rc.parked = c == DebugRunControl::kPaused;
    lock.unlock();
    if (c == DebugRunControl::kQuit) return;
    if (c == DebugRunControl::kPaused) continue;
    const u64 vblanks = g_runtime_vblank_starts;
    bool frame = false;
    for (u64 i = 0; i < kStepsWithoutVblank; ++i) {
      guest_step(s);
      if (rc.read.asked()) {
        std::lock_guard<std::mutex> served(rc.mutex);
        rc.read.serve(rc.cv);
      }
      if (g_runtime_vblank_starts != vblanks) {
        frame = true;
        break;
      }
    }
    lock.lock();
    if (frame) {
      lock.unlock();
      if (trace.open()) trace.write_frame();
      lock.lock();
      if (c == DebugRunControl::kToNextFrame) {
        rc.frame_step_result = true;
        rc.frame_step_done = true;
        if (rc.state != DebugRunControl::kQuit) {
          // Pausing itself, the worker runs no guest code before it reads the state again.
          rc.state = DebugRunControl::kPaused;
          rc.parked = true;
        }
        rc.cv.notify_all();
      }
    } else {
      // A frame step asked for during this stretch waits on the answer too.
      if (c == DebugRunControl::kToNextFrame || rc.state == DebugRunControl::kToNextFrame) {
        rc.frame_step_result = false;
        rc.frame_step_done = true;
      }
      // A run that sees no frame for this long pauses itself; a quit asked for meanwhile stands.
      if (rc.state != DebugRunControl::kQuit) {
        rc.state = DebugRunControl::kPaused;
        rc.parked = true;
      }
      rc.cv.notify_all();
    }
  }
}

// Pauses a running worker and waits up to 2 s for it to park; true when parked.
bool pause_and_wait(DebugRunControl& rc) {
  std::unique_lock<std::mutex> lock(rc.mutex);
  if (rc.state == DebugRunControl::kRunning) rc.state = DebugRunControl::kPaused;
  rc.cv.notify_all();
  return rc.cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::seconds(2),
                          [&] { return rc.parked; });
}

// Runs read where the guest stands still: at once while parked, else between two of the
// worker's steps; refused when the worker reaches none within the wait.
bool hold_guest(DebugRunControl& rc, std::unique_lock<std::mutex>& lock, const std::function<void()>& read,
                std::string& why) {
  if (rc.read.ask(lock, rc.cv, read, GuestReadRequest::kWait, [&] { return rc.still(); },
                  [&] { return rc.state == DebugRunControl::kQuit; }))
    return true;
  why = kNotParked;
  return false;
}

const char* run_state_name(s32 state) {
  switch (state) {
    case DebugRunControl::kRunning:
      return "running";
    case DebugRunControl::kToNextFrame:
      return "stepping";
    case DebugRunControl::kQuit:
      return "quit";
    default:
      return "paused";
  }
}

void append_to_reply(void* context, const char* text) {
  if (text) static_cast<std::string*>(context)->append(text);
}

int run_debug_server(RunSession& s) {
  DebugRunControl rc;
  // The server's "audio_samples" drains the output ring from its own thread.
  s.bus->audio.share_ring();
  GuestThread worker;
  if (!worker.start([&s, &rc] { debug_worker(s, rc); })) {
    refuse_start("[halvern:runtime] could not start the guest thread\n");
    overlay_loader_shutdown();
    runtime_shutdown();
    return 1;
  }

  debug::TcpDebugServer server;
  debug::TcpDebugServer::Context ctx;
  ctx.cpu = &g_cpu;
  ctx.bus = s.bus.get();
  ctx.ppu = s.ppu.get();
  ctx.step = [&rc] {
    std::unique_lock<std::mutex> lock(rc.mutex);
    rc.frame_step_done = false;
    rc.state = DebugRunControl::kToNextFrame;
    rc.cv.notify_all();
    rc.cv.wait(lock, [&] { return rc.frame_step_done; });
    return rc.frame_step_result;
  };
  // Meant for the paused state; refused while the worker may be running guest code.
  ctx.step_inst = [&s, &rc](std::string& why) {
    std::lock_guard<std::mutex> lock(rc.mutex);
    if (!rc.still()) {
      why = kNotParked;
      return false;
    }
    guest_step(s);
    return true;
  };
  ctx.savestate_save = [&s, &rc](const std::string& path, std::string& error) {
    if (!pause_and_wait(rc)) {
      error = kNotParked;
      return false;
    }
    return debug::save_state(snapshot_context(s), path.c_str(), &error);
  };
  ctx.savestate_load = [&s, &rc](const std::string& path, std::string& error,
                                 const std::function<void()>& read_after) {
    if (!pause_and_wait(rc)) {
      error = kNotParked;
      return false;
    }
    if (!load_state_file(s, path, &error)) return false;
    read_after();
    return true;
  };
  ctx.fp_save = [](const std::string& path) { return runtime_fp_save_file(path.c_str()); };
  ctx.trace_copy = [](RuntimeTraceEntry* out, u32 max) { return runtime_trace_copy_recent(out, max); };
  ctx.irq_entries = &g_runtime_irq_entries;
  ctx.swi_entries = &g_runtime_swi_entries;
  ctx.halt_steps = &s.counters.halt_steps;
  ctx.vblank_irqs_raised = &g_runtime_vblank_irqs_raised;
  ctx.steps = &s.counters.steps;
  ctx.cycles_elapsed = &g_runtime_cycles;
  ctx.last_step_cycles = &s.counters.last_step_cycles;
  ctx.sync_frames = &s.counters.frame_sync;
  ctx.misses_query = [] { return self_heal_misses_json(); };
  ctx.resume = [&rc] {
    std::lock_guard<std::mutex> lock(rc.mutex);
    rc.state = DebugRunControl::kRunning;
    rc.cv.notify_all();
  };
  ctx.pause = [&rc] { pause_and_wait(rc); };
  ctx.run_status = [&s, &rc] {
    std::unique_lock<std::mutex> lock(rc.mutex);
    char text[256];
    std::string why;
    // The state is the one at the moment the registers are read.
    if (!hold_guest(rc, lock, [&] {
          std::snprintf(text, sizeof text,
                        "{\"ok\":true,\"run\":\"%s\",\"parked\":%s,\"pc\":\"0x%08X\",\"cpsr\":\"0x%08X\","
                        "\"frame\":%llu,\"vblank_starts\":%llu}",
                        run_state_name(rc.state), rc.parked ? "true" : "false", g_cpu.R[15], g_cpu.cpsr,
                        static_cast<unsigned long long>(s.ppu->frame_count),
                        static_cast<unsigned long long>(g_runtime_vblank_starts));
        }, why))
      return halvern::json::error_reply(why);
    return std::string(text);
  };
  ctx.hold_guest = [&rc](const std::function<void()>& read, std::string& why) {
    std::unique_lock<std::mutex> lock(rc.mutex);
    return hold_guest(rc, lock, read, why);
  };
  const GameCommandFn game_command = s.options.game_command;
  ctx.pre_dispatch = [game_command](const std::string& line, std::string& reply) {
    if (touch_tcp_command(line, reply)) return true;
    if (!game_command) return false;
    std::string text;
    if (!game_command(line.c_str(), &append_to_reply, &text)) return false;
    reply = std::move(text);
    return true;
  };

  const bool served = server.run(s.args.tcp, ctx);
  {
    std::lock_guard<std::mutex> lock(rc.mutex);
    rc.state = DebugRunControl::kQuit;
    rc.cv.notify_all();
  }
  worker.join();
  std::string flush_failure;
  const bool flushed = flush_save_file(s.bus->save, s.args.save_path, s.args.quiet, &flush_failure);
  if (!flushed) keep_refusal("The save was not written to " + s.args.save_path + ": " + flush_failure);
  write_session_diagnostics(s.options, "exit", s.ppu->frame_count, {});
  overlay_loader_shutdown();
  write_exit_reports(s.header, *s.bus);
  runtime_shutdown();
  return served && flushed ? 0 : 1;
}

int run_on_this_thread(int count, char** arguments, const RunOptions& options) {
  RunSession session(count, arguments, options);
  const int setup = run_setup(session);
  if (setup >= 0) return setup;
  if (session.args.tcp >= 1) return run_debug_server(session);
  return run_window_or_headless(session);
}

}  // namespace

int run_game(int count, char** arguments, const RunOptions& options) {
  RunCall call{count, arguments, &options};
  GuestThread thread;
  if (thread.start([&call] { call.result = run_on_this_thread(call.count, call.arguments, *call.options); }))
    thread.join();
  else
    call.result = run_on_this_thread(count, arguments, options);
  // The game's execution hooks live only as long as the run.
  g_runtime_ram_dispatch_hook = nullptr;
  g_runtime_force_interp_hook = nullptr;
  return call.result;
}

}  // namespace halvern
