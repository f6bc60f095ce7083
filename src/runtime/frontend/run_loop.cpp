// The guest step, the window and headless main loop, and their shutdown.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "debug/mod_state/mod_state.h"
#include "debug/server/tcp_debug_server.h"
#include "debug/snapshot/save_state.h"
#include "gba/apu/mod_audio/mod_audio.h"
#include "gba/ppu/ppu_wide.h"
#include "debug/widescreen/ws_sidecar.h"
#include "gba/ppu/wide/ws_provenance.h"
#include "host/json/json.h"
#include "host/touch/touch_input.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_core.h"
#include "runtime/frontend/frame_diagnostics.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/guest_read.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/input_trace.h"
#include "runtime/frontend/rewind_ring.h"
#include "runtime/frontend/run_session.h"
#include "runtime/frontend/save_file.h"
#include "runtime/frontend/start_refusal.h"
#include "runtime/frontend/session_diagnostics.h"
#include "runtime/frontend/view_touch.h"
#include "runtime/selfheal/self_heal.h"
#include "runtime/selfheal/frontend_api.h"

namespace halvern {

namespace {

constexpr u32 kFrameCycles = 280896;

// Present-in-place unless HALVERN_PRESENT_IN_PLACE starts with '0' or the widescreen sidecar
// runs (its per-frame work happens between steps).
bool present_in_place_allowed() {
  const char* v = std::getenv("HALVERN_PRESENT_IN_PLACE");
  return !(v && v[0] == '0') && !ws_sidecar_enabled();
}

constexpr double kConsoleRateHz = 59.72750056960583;
constexpr u64 kMaxDrainSamples = 2048;

int clamp_multiplier(int m) { return m < 2 ? 2 : (m > 10 ? 10 : m); }

u64 steady_ns() {
  return static_cast<u64>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

std::string slot_path(const std::string& rom_path, int slot) {
  return replace_extension(rom_path, ".state" + std::to_string(slot));
}

// How long a notice about a save state stays in the title bar.
constexpr u32 kStateNoticeMs = 5000;

// The part of a save-state error worth a title bar: without "snapshot: " and the slot's path,
// which the window's user knows already ("cannot open for write: <path>: Permission denied" ->
// "Permission denied").
std::string state_notice_reason(std::string error, const std::string& path) {
  if (error.rfind("snapshot: ", 0) == 0) error.erase(0, 10);
  const size_t at = path.empty() ? std::string::npos : error.find(path);
  if (at == std::string::npos) return error;
  std::string after = error.substr(at + path.size());
  if (after.rfind(": ", 0) == 0) return after.substr(2);
  std::string before = error.substr(0, at);
  while (!before.empty() && (before.back() == ' ' || before.back() == ':')) before.pop_back();
  return before.empty() ? error : before;
}

// The game's overlay callback takes the overlay untyped; the window calls it through this.
HostOverlayFn g_game_overlay = nullptr;

struct ObserverStateRequest {
  bool is_save = false;
  std::string path;
  // A load's reply reads the guest here, right after the load, before the guest runs on.
  const std::function<void()>* read_after = nullptr;
  bool done = false;
  bool ok = false;
  std::string error;
};

// One save-state request at a time from the observe server's thread, served by the pump; its
// reads of guest state are served there too, at a frame boundary.
struct ObserverSlot {
  std::mutex mutex;
  std::condition_variable cv;
  bool shutting_down = false;
  ObserverStateRequest* pending = nullptr;
  GuestReadRequest read;

  bool hold(const std::function<void()>& run, std::string& why) {
    std::unique_lock<std::mutex> lock(mutex);
    if (read.ask(lock, cv, run, GuestReadRequest::kWait, [] { return false; }, [&] { return shutting_down; }))
      return true;
    why = shutting_down ? "shutting down" : "no frame boundary in time";
    return false;
  }

  bool request(bool is_save, const std::string& path, std::string& error,
               const std::function<void()>* read_after = nullptr) {
    ObserverStateRequest r;
    r.is_save = is_save;
    r.path = path;
    r.read_after = read_after;
    std::unique_lock<std::mutex> lock(mutex);
    if (shutting_down) {
      error = "shutting down";
      return false;
    }
    if (pending) {
      error = "another request pending";
      return false;
    }
    pending = &r;
    cv.wait(lock, [&] { return r.done || shutting_down; });
    if (!r.done) {
      pending = nullptr;
      error = "shutting down";
      return false;
    }
    error = r.error;
    return r.ok;
  }
};

// The observe server beside a window run: reads, game commands and queued save states only.
class ObserveServer {
 public:
  ObserveServer(RunSession& s, ObserverSlot& slot, int port) : slot_(slot) {
    ctx_.cpu = &g_cpu;
    ctx_.bus = s.bus.get();
    ctx_.ppu = s.ppu.get();
    ctx_.savestate_save = [&slot](const std::string& path, std::string& error) {
      return slot.request(true, path, error);
    };
    ctx_.savestate_load = [&slot](const std::string& path, std::string& error,
                                  const std::function<void()>& read_after) {
      return slot.request(false, path, error, &read_after);
    };
    ctx_.trace_copy = [](RuntimeTraceEntry* out, u32 max) { return runtime_trace_copy_recent(out, max); };
    ctx_.misses_query = [] { return self_heal_misses_json(); };
    gba::GbaPpu* ppu = s.ppu.get();
    ctx_.run_status = [ppu, &slot] {
      char text[192];
      std::string why;
      if (!slot.hold(
              [&] {
                std::snprintf(text, sizeof text,
                              "{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x%08X\","
                              "\"frame\":%llu,\"vblank_starts\":%llu}",
                              g_cpu.R[15], static_cast<unsigned long long>(ppu->frame_count),
                              static_cast<unsigned long long>(g_runtime_vblank_starts));
              },
              why))
        return halvern::json::error_reply(why);
      return std::string(text);
    };
    ctx_.hold_guest = [&slot](const std::function<void()>& run, std::string& why) { return slot.hold(run, why); };
    const GameCommandFn game_command = s.options.game_command;
    ctx_.pre_dispatch = [game_command](const std::string& line, std::string& reply) {
      if (touch_tcp_command(line, reply)) return true;
      if (!game_command) return false;
      std::string text;
      if (!game_command(
              line.c_str(), [](void* c, const char* t) { if (t) static_cast<std::string*>(c)->append(t); }, &text))
        return false;
      reply = std::move(text);
      return true;
    };
    // Its "audio_samples" drains the output ring from the server's thread.
    if (ctx_.bus) ctx_.bus->audio.share_ring();
    thread_ = std::thread([this, port] { server_.run(port, ctx_); });
    std::fprintf(stderr,
                 "[halvern:runtime] windowed observe TCP on 127.0.0.1:%d (reads, touch_*, game commands, queued "
                 "savestates; no step)\n",
                 port);
  }
  ~ObserveServer() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(slot_.mutex);
      slot_.shutting_down = true;
    }
    slot_.cv.notify_all();
    server_.stop();
    thread_.join();
  }

 private:
  ObserverSlot& slot_;
  debug::TcpDebugServer server_;
  debug::TcpDebugServer::Context ctx_;
  std::thread thread_;
};

// What the frame work and the pump of one run share.
struct LoopState {
  RunSession& s;
  HostWindow& window;
  InputAutomation& input;
  FramePhaseRing& phases;
  FrameDumpState dumps = FrameDumpState::from_env();
  std::vector<u8> frame;
  std::unique_ptr<FramePacer> pacer;
  bool quit = false;
  bool paused = false;
  bool fast_forward = false;
  int multiplier = 4;
  u64 last_handled = 0;
  int steps_without_frame = 0;
  bool terminate_suspended = false;
  ObserverSlot observer_slot;
  std::unique_ptr<ObserveServer> observer;
  // The periodic save flushes; the final one, and the suspend's, wait for it and write in place.
  BackgroundSaveFlush save_flush;
  u64 seen_flush_reports = 0;
  // The PPU frame when the last periodic flush started.
  u64 last_flush_frame = 0;
  // The frame whose start ends the run (~0: no frame limit). A window's limit counts presented
  // frames, so its stop moves on by each frame that fast-forward skips.
  u64 limit_stop = ~0ull;

  RewindRing rewind;

  LoopState(RunSession& session, HostWindow& w, InputAutomation& automation, FramePhaseRing& ring)
      : s(session),
        window(w),
        input(automation),
        phases(ring),
        rewind(session.options.rewind_seconds, session.options.rewind_interval, session.ppu->frame_count) {}

  bool assist_allowed() const { return !s.options.assist_tools_gated || window.assist_tools_enabled(); }

  // Back to the newest capture at least 60 frames old, as after a state load but keeping mod
  // audio playing.
  void rewind_step() {
    if (!rewind.step_back(snapshot_context(s), s.ppu->frame_count)) return;
    s.counters.frame_sync = s.ppu->frame_count;
    g_runtime_cycles = 0;
    runtime_fp_reset();
    ++g_runtime_state_epoch;
    last_handled = s.ppu->frame_count - 1;
    rewind.resume_after(s.ppu->frame_count);
    if (pacer) pacer->reset();
    std::printf("rewind_loaded frame=%llu\n", static_cast<unsigned long long>(s.ppu->frame_count));
    std::fflush(stdout);
  }

  void save_slot(int n) {
    const std::string path = slot_path(s.args.rom_path, n);
    std::string error;
    if (debug::save_state(snapshot_context(s), path.c_str(), &error)) {
      std::printf("savestate_saved slot=%d path=\"%s\"\n", n, path.c_str());
      std::fflush(stdout);
      // An earlier state's failure no longer holds: left there, it would read as this one's.
      window.show_notice(nullptr, 0);
    } else {
      std::fprintf(stderr, "[halvern:runtime] savestate save (slot %d) failed: %s\n", n, error.c_str());
      const std::string notice =
          "state " + std::to_string(n) + " NOT saved: " + state_notice_reason(error, path);
      window.show_notice(notice.c_str(), kStateNoticeMs);
    }
  }

  void load_slot(int n) {
    const std::string path = slot_path(s.args.rom_path, n);
    std::string error;
    if (!load_state_file(s, path, &error)) {
      std::fprintf(stderr, "[halvern:runtime] savestate load (slot %d) failed: %s\n", n, error.c_str());
      struct stat st;
      const bool empty = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
      const std::string notice = empty ? "state slot " + std::to_string(n) + " is empty"
                                       : "state " + std::to_string(n) + " NOT loaded: " +
                                             state_notice_reason(error, path);
      window.show_notice(notice.c_str(), kStateNoticeMs);
      return;
    }
    std::printf("savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", n, path.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(s.ppu->frame_count));
    std::fflush(stdout);
    window.show_notice(nullptr, 0);
    // The restored frame counts as new, so it is shown at once.
    last_handled = s.ppu->frame_count - 1;
    if (pacer) pacer->reset();
    rewind.clear(s.ppu->frame_count);
  }

  void serve_observer_request() {
    std::lock_guard<std::mutex> lock(observer_slot.mutex);
    observer_slot.read.serve(observer_slot.cv);
    ObserverStateRequest* r = observer_slot.pending;
    if (!r || r->done) return;
    try {
      if (r->is_save) {
        r->ok = debug::save_state(snapshot_context(s), r->path.c_str(), &r->error);
      } else {
        r->ok = load_state_file(s, r->path, &r->error);
        if (r->ok) {
          if (r->read_after) (*r->read_after)();
          last_handled = s.ppu->frame_count - 1;
          if (pacer) pacer->reset();
        }
      }
    } catch (const std::bad_alloc&) {
      // A load fails before it changes anything, so the run goes on as it was.
      r->ok = false;
      r->error = "out of memory";
    }
    std::printf("observer_savestate_%s path=\"%s\" ok=%d\n", r->is_save ? "saved" : "loaded", r->path.c_str(),
                r->ok ? 1 : 0);
    std::fflush(stdout);
    r->done = true;
    observer_slot.pending = nullptr;
    observer_slot.cv.notify_all();
  }

  // A background flush has been reported: a failure stays in the title bar until a flush
  // succeeds, so that nobody plays on believing the progress is kept.
  void show_flush_result() {
    seen_flush_reports = save_flush.reports();
    // The reason only: the paths are on standard error, and in the box at exit.
    const std::string& failure = save_flush.failure();
    const std::string notice = "SAVE NOT WRITTEN: " + error_reason(failure);
    window.set_lasting_notice(failure.empty() ? nullptr : notice.c_str());
  }

  // The periodic save flush. It runs after every step and in the frame work inside one too, so
  // that a guest whose step never ends (one that waits for the next frame by spinning) has its
  // save written on the same cadence.
  void save_flush_work() {
    gba::GbaSave& save = s.bus->save;
    const bool idle = save_flush.poll(save, s.args.quiet);
    if (s.args.window && save_flush.reports() != seen_flush_reports) show_flush_result();
    if (idle && save.dirty && s.ppu->frame_count >= last_flush_frame + 60) {
      save_flush.start(save, s.args.save_path);
      last_flush_frame = s.ppu->frame_count;
    }
  }

  // The frame stop: the run's end and, with a replay, the next frame whose keys change. Every
  // path then leaves its step at the first yield point of that frame, so the run ends and the
  // keys reach the guest at the same instruction translated or not.
  void arm_frame_stop() {
    u64 stop = limit_stop;
    if (input.replay_active()) stop = std::min(stop, input.next_replay_frame(s.ppu->frame_count));
    if (stop != g_runtime_frame_stop) runtime_set_frame_stop(stop);
  }

  std::string suspend_marker() const { return replace_extension(s.args.rom_path, ".suspend.pending"); }
  std::string suspend_state() const { return replace_extension(s.args.rom_path, ".suspend.state"); }

  // At start: a suspend that left its marker behind is picked up where it stopped.
  void resume_suspended() {
    std::error_code ec;
    if (!std::filesystem::exists(suspend_marker(), ec) || !std::filesystem::exists(suspend_state(), ec)) return;
    const std::string path = suspend_state();
    std::string error;
    if (load_state_file(s, path, &error)) {
      std::printf("suspend_resumed path=\"%s\" frame=%llu\n", path.c_str(),
                  static_cast<unsigned long long>(s.ppu->frame_count));
      std::fflush(stdout);
      last_handled = s.ppu->frame_count - 1;
    } else {
      std::fprintf(stderr, "[halvern:runtime] suspend resume failed: %s (booting normally)\n", error.c_str());
    }
    std::remove(suspend_marker().c_str());
  }

  // The window went to the background or the program is told to end: keep everything.
  void suspend(bool terminating) {
    save_flush.finish(s.bus->save, s.args.quiet);
    const bool flushed = flush_save_file(s.bus->save, s.args.save_path, s.args.quiet);
    write_session_diagnostics(s.options, terminating ? "terminating" : "background", s.ppu->frame_count, {});
    const std::string path = suspend_state();
    std::string error;
    const bool saved = debug::save_state(snapshot_context(s), path.c_str(), &error);
    if (saved) {
      if (std::FILE* f = std::fopen(suspend_marker().c_str(), "w")) {
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(s.ppu->frame_count));
        std::fclose(f);
      }
      if (terminating) terminate_suspended = true;
    } else if (terminating) {
      terminate_suspended = false;
    }
    std::fprintf(stderr, "[halvern:runtime] %s: save=%s suspend_state=%s%s%s\n",
                 terminating ? "terminating" : "entering background", flushed ? "flushed" : "FAILED",
                 saved ? path.c_str() : "FAILED ", saved ? "" : error.c_str(), "");
    std::fflush(stderr);
  }

  static void solar_override(const HostInput& in) {
    if (in.solar_live) {
      g_solar_override_step = -1;
      std::printf("solar_override=off (%s)\n", g_solar_game_provider ? "game provider resumes" : "no provider, sensor dark");
      std::fflush(stdout);
      return;
    }
    if ((in.solar_brighter != 0) == (in.solar_dimmer != 0)) return;
    int step = g_solar_override_step;
    if (in.solar_brighter) step = step < 0 ? 0 : (step + 1 > 8 ? 8 : step + 1);
    else step = step < 0 ? 8 : (step - 1 < 0 ? 0 : step - 1);
    g_solar_override_step = step;
    std::printf("solar_level=%d/9 brightness=%u (override; SolarLive releases)\n", step + 1,
                static_cast<unsigned>(kSolarSteps[step]));
    std::fflush(stdout);
  }

  void pump() {
    if (!s.args.window) return;
    const bool allowed_before = assist_allowed();
    if (rewind.due(s.ppu->frame_count) && allowed_before) rewind.capture(snapshot_context(s), s.ppu->frame_count);
    const HostInput in = window.pump();
    if (observer) serve_observer_request();
    AssistRequests requests{in.save_slot, in.load_slot, false};
    input.assist_step(&requests);
    const bool hold = in.fast_forward != 0 || input.script_fast_forward();
    gba::GbaIo& io = s.bus->io;
    if (!input.replay_active()) io.set_keyinput(in.keyinput);
    if (s.bus->gyro.active) {
      const float rate = in.mouse_tilt ? static_cast<float>(in.mouse_dx) * 25.0f : -128.0f * in.gyro_z;
      const int offset = static_cast<int>(rate * s.args.gyro_sensitivity * s.gyro_calibration);
      s.bus->gyro.set_sample_offset(offset < -1536 ? -1536 : (offset > 1536 ? 1536 : offset));
    }
    if (input.recording()) input.record(s.ppu->frame_count, static_cast<u16>(io.read16(0x130) & 0x3FF));
    if (in.quit) quit = true;
    if (in.background || in.terminating) {
      suspend(in.terminating != 0);
      if (!in.terminating) {
        if (window.wait_for_foreground()) {
          std::remove(suspend_marker().c_str());
          if (pacer) pacer->reset();
        } else {
          quit = true;
        }
      }
    }
    if (s.bus->solar.active) solar_override(in);
    multiplier = clamp_multiplier(window.fast_forward_multiplier());
    const bool allowed = assist_allowed();
    fast_forward = hold && allowed;
    if (in.fullscreen_toggle) {
      if (window.fullscreen() != 0) {
        window.set_fullscreen(0);
      } else {
        window.set_fullscreen(s.args.fullscreen != 0 ? s.args.fullscreen : 1);
      }
    }
    if (in.window_bigger) window.adjust_scale(1);
    if (in.window_smaller) window.adjust_scale(-1);
    if (in.volume_up) window.set_volume(window.volume() + 10);
    if (in.volume_down) window.set_volume(window.volume() - 10);
    if (in.fps_readout_toggle) window.set_fps_readout(!window.fps_readout());
    if (in.pause_toggle) {
      paused = !paused;
      if (!paused && pacer) pacer->reset();
    }
    if (allowed) {
      if (requests.save_slot != 0) save_slot(requests.save_slot);
      if (requests.load_slot != 0) load_slot(requests.load_slot);
    }
    if ((in.rewind || requests.rewind) && allowed) rewind_step();
  }

  // Once per new guest frame; in_place is the frame-present hook's variant. Returns quit.
  bool frame_work(bool in_place) {
    gba::GbaPpu& ppu = *s.ppu;
    const u64 f = ppu.frame_count;
    if (f == last_handled) return quit;
    const bool timing = phases.enabled();
    const u64 t0 = timing ? steady_ns() : 0;
    const bool skipped = fast_forward && f % static_cast<u64>(multiplier) != 0;
    u32 w = ppu.view_width(), h = ppu.view_height();
    u64 bytes = static_cast<u64>(w) * h * 3;
    if (frame.size() != bytes) frame.assign(bytes, 0);
    u64 t1 = t0, t2 = t0;
    if (!skipped) {
      gba::GbaBus& bus = *s.bus;
      const bool resized = s.window && update_resize_driven_view(s, window, frame);
      if (resized) {
        w = ppu.view_width();
        h = ppu.view_height();
        bytes = static_cast<u64>(w) * h * 3;
      }
      if (!resized && ppu.frame_latched && ppu.latched_frame) {
        std::memcpy(frame.data(), ppu.latched_frame.get(), bytes);
      } else {
        ppu.render(frame.data(), bus.io.read16(0), bus.io.regs, bus.vram, bus.oam, bus.pal);
      }
      t1 = timing ? steady_ns() : 0;
      window.present(frame.data());
      ++s.frames_presented;
    }
    if (!in_place && dumps.armed && dumps.dump(f, frame.data(), w, h)) quit = true;
    if (!skipped) t2 = timing ? steady_ns() : 0;
    else if (timing) t1 = t2 = steady_ns();
    s16 samples[kMaxDrainSamples];
    const u64 n = s.bus->audio.drain_samples(samples, kMaxDrainSamples);
    if (n != 0 && !fast_forward) {
      gba_mod_audio_mix(samples, n);
      window.push_audio_samples(samples, n);
    }
    const u64 t3 = timing ? steady_ns() : 0;
    pump();
    if (in_place && input.replay_active()) input.apply_replay(f, s.bus->io);
    if (in_place) save_flush_work();
    const u64 t4 = timing ? steady_ns() : 0;
    last_handled = f;
    steps_without_frame = 0;
    if (s.args.frames >= 0) {
      if (!skipped && s.frames_presented >= s.args.frames) quit = true;
      // The frames still to present end with the one before the stop's.
      const s64 left = static_cast<s64>(s.args.frames) - s.frames_presented;
      limit_stop = ppu.frame_count + static_cast<u64>(left > 0 ? left : 0);
      arm_frame_stop();
    }
    if (!skipped && pacer) pacer->wait_for_next_frame();
    if (timing) phases.record(f, t0, t1, t2, t3, t4, steady_ns());
    return quit;
  }
};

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
      u32 d = halted_step_distance(bus, *s.ppu);
      if (d > budget) d = budget;
      runtime_tick(d);
      c.cycles += d;
      c.last_step_cycles += d;
      if (!bus.io.halted || d == budget || g_runtime_frame_stop_due) break;
      budget -= d;
    }
  } else if (g_force_interp) {
    runtime_force_interp_step();
  } else if (g_runtime_force_interp_hook &&
             g_runtime_force_interp_hook(g_cpu.R[15] & ~1u, (g_cpu.cpsr & CPSR_T_BIT) ? 1 : 0)) {
    runtime_force_interp_step();
  } else {
    self_heal_note_step(g_cpu.R[15], (g_cpu.cpsr & CPSR_T_BIT) != 0);
    runtime_dispatch(g_cpu.R[15]);
  }
  // A state loaded inside the frame-present hook unwound the old state's frames.
  runtime_end_suspended_dispatch();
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
  gba_mod_audio_on_savestate_load();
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
  // The touch hook asks the window while it is open; never after this function.
  struct WindowRef {
    RunSession& s;
    ~WindowRef() { s.window = nullptr; }
  } window_ref{s};
  FramePhaseRing phases = FramePhaseRing::from_env();
  InputAutomation input;
  LoopState st(s, window, input, phases);
  auto fail = [] {
    overlay_loader_shutdown();
    runtime_shutdown();
    return 1;
  };

  if (a.window) {
    if (!HostWindow::is_available()) {
      refuse_start("[halvern:runtime] --window requested but SDL2 is not available in this build\n");
      return fail();
    }
    const char* title = s.options.title && *s.options.title ? s.options.title : "halvern";
    const bool resize_driven = s.options.resize_capable && s.options.resize_max_width > 240 && a.resize_view;
    if (!window.open(a.scale, static_cast<int>(ppu.view_width()), static_cast<int>(ppu.view_height()), title,
                     a.screen.empty() ? nullptr : a.screen.c_str(), a.linear_filter, a.sharp_filter, resize_driven,
                     s.options.resizable_window))
      return fail();
    const std::string program = s.argc > 0 && s.argv[0] ? s.argv[0] : "";
    const size_t cut = program.find_last_of('/');
    const std::string folder = cut == std::string::npos || cut == 0 ? "." : program.substr(0, cut);
    window.load_input_config(folder.c_str(), s.options.assist_tools_default, s.options.fast_forward_default);
    window.configure_touch(s.options.touch_handler != nullptr, s.options.touch_claims, s.options.touch_pad_mode,
                           a.touch_emulation);
    window.set_touch_config_dir(folder.c_str());
    g_game_overlay = s.options.host_overlay;
    if (g_game_overlay) window.set_host_overlay([](HostOverlay* o) { g_game_overlay(o); });
    window.set_view_margins(ppu.margin_left, ppu.margin_right, ppu.margin_top, ppu.margin_bottom);
    if (a.tcp_observe >= 1) {
      // Its screenshots read the latched picture from the server's thread.
      ppu.latch_by_copy = true;
      st.observer = std::make_unique<ObserveServer>(s, st.observer_slot, a.tcp_observe);
    }
    if (a.fullscreen != 0) window.set_fullscreen(a.fullscreen);
    window.set_volume(a.volume);
    window.set_fps_readout(s.options.fps_readout);
    s.window = &window;
    update_resize_driven_view(s, window, st.frame);
    st.frame.assign(static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3, 0);
    st.pacer = std::make_unique<FramePacer>(kConsoleRateHz);
  }

  st.last_handled = ppu.frame_count;
  st.multiplier = clamp_multiplier(window.fast_forward_multiplier());

  {
    std::string error;
    if (!input.setup(a.quiet, &error)) {
      refuse_start("%s", error.c_str());
      if (a.window) window.close();
      return fail();
    }
  }

  if (a.window) runtime_set_host_service_hook([&window] { window.service_events(); });

  const bool in_place = present_in_place_allowed();
  if (a.window && in_place) {
    std::fprintf(stderr,
                 "[halvern:runtime] present-in-place ON (frame-boundary resume misses eliminated structurally; "
                 "HALVERN_PRESENT_IN_PLACE=0 to disable)\n");
    runtime_set_frame_present_hook([&st] { return st.frame_work(true); });
  }

  if (!a.load_state.empty()) {
    std::string error;
    if (!load_state_file(s, a.load_state, &error)) {
      refuse_start("[halvern:runtime] --load-state \"%s\" failed: %s\n", a.load_state.c_str(), error.c_str());
      runtime_set_frame_present_hook({});
      runtime_set_host_service_hook({});
      if (a.window) window.close();
      return fail();
    }
    std::printf("savestate_loaded path=\"%s\" pc=0x%08x frame=%llu\n", a.load_state.c_str(), g_cpu.R[15],
                static_cast<unsigned long long>(ppu.frame_count));
    std::fflush(stdout);
  } else if (s.options.suspend_resume) {
    st.resume_suspended();
  }

  input.setup_demo(a.window);
  const u64 step_limit = a.steps_set ? static_cast<u64>(a.steps < 0 ? 0 : a.steps) : ~0ull;
  const u64 start_frame = ppu.frame_count;
  st.last_flush_frame = ppu.frame_count;
  MemoryTrace trace;
  trace.setup_from_env(bus);
  u64 last_traced_frame = ppu.frame_count;
  u64 last_sidecar_frame = ppu.frame_count;

  if (!a.window && a.frames >= 0 && in_place && !input.demo_active() && !input.replay_active()) {
    std::fprintf(stderr,
                 "[halvern:runtime] headless present-in-place ON (unwind at final frame only; "
                 "HALVERN_PRESENT_IN_PLACE=0 to disable)\n");
    const u64 limit = static_cast<u64>(static_cast<s64>(a.frames));
    runtime_set_frame_present_hook([&st, &ppu, start_frame, limit] {
      st.save_flush_work();
      return ppu.frame_count - start_frame >= limit;
    });
  }

  // Every path stops right after the last frame ends, not at a VBlank yield after it; in a
  // window too, whose frames are presented one for each frame until then. A window's limit of 0
  // is met by its first presented frame, as a limit of 1 is.
  const s64 frame_limit = a.window ? std::max<s64>(a.frames, 1) : a.frames;
  if (a.frames >= 0) st.limit_stop = start_frame + static_cast<u64>(frame_limit);
  st.arm_frame_stop();

  if (input.replay_active()) input.apply_replay(ppu.frame_count, bus.io);
  if (a.window) st.pump();

  // A headless frame limit of 0 is met before any guest code runs.
  if (step_limit != 0 && (a.frames != 0 || a.window)) {
    u64 passes = 0;
    for (;;) {
      if (st.quit) break;
      if (st.paused && a.window) {
        while (st.paused && !st.quit) {
          st.pump();
          window.present(st.frame.data());
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (st.quit) break;
      }
      guest_step(s);
      if (input.replay_active()) {
        input.apply_replay(ppu.frame_count, bus.io);
      } else if (input.demo_active()) {
        input.apply_demo(ppu.frame_count, bus.io);
      }
      if (ws_sidecar_enabled() && ppu.frame_count != last_sidecar_frame) {
        if (!ws_sidecar_active_mode())
          ws_sidecar_sync_frame();
        else if (ppu.view_width() > 240)
          ws_sidecar_active_fill();
        last_sidecar_frame = ppu.frame_count;
      }
      if (a.window) {
        if (++st.steps_without_frame > 511) {
          st.pump();
          st.steps_without_frame = 0;
        }
        if (ppu.frame_count != st.last_handled) st.frame_work(false);
      }
      if (trace.open() && ppu.frame_count != last_traced_frame) {
        trace.write_frame();
        last_traced_frame = ppu.frame_count;
      }
      st.save_flush_work();
      if (!a.window && a.frames >= 0 &&
          ppu.frame_count - start_frame >= static_cast<u64>(static_cast<s64>(a.frames)))
        break;
      // A replay's stop was reached (its keys were applied above): on to the next one.
      if (ppu.frame_count >= g_runtime_frame_stop) st.arm_frame_stop();
      if (++passes == step_limit) break;
    }
  }

  // Shutdown, in its fixed order.
  runtime_set_frame_present_hook({});
  runtime_set_frame_stop(~0ull);
  runtime_set_host_service_hook({});
  phases.dump();
  write_mmio_dump();
  if (a.window) {
    if (st.observer) st.observer->stop();
    window.close();
  }
  st.save_flush.finish(bus.save, a.quiet);
  std::string flush_failure;
  const bool flushed = flush_save_file(bus.save, a.save_path, a.quiet, &flush_failure);
  // The window is gone: a windowed run, however started, shows this in its box.
  if (!flushed) keep_refusal("The save was not written to " + a.save_path + ": " + flush_failure, a.window);
  // A run that ended without a terminate suspend leaves no marker behind.
  if (!st.terminate_suspended) std::remove(st.suspend_marker().c_str());
  write_session_diagnostics(s.options, "exit", ppu.frame_count, {});
  write_final_images(s);
  print_final_status(s);
  if (ws_provenance_armed()) {
    const char* path = std::getenv("HALVERN_WS_PROBE_DUMP");
    if (path && *path) ws_provenance_dump(path, static_cast<int>(g_ws_extra));
  }
  if (ws_sidecar_enabled()) {
    const char* path = std::getenv("HALVERN_WS_SC_DUMP");
    if (path && *path) ws_sidecar_dump(path, static_cast<int>(g_ws_extra));
  }
  overlay_loader_shutdown();
  write_exit_reports(s.header, bus);
  runtime_shutdown();
  return flushed ? 0 : 1;
}

}  // namespace halvern
