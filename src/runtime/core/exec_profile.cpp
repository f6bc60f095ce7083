// Execution profiles: the hang watchdog at the yield points, the guest PC sampler thread
// and the exit summaries of idle elision and scanline timing. One object, so that the
// yield point's reference to the summaries brings in all of them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/core/clock_internal.h"
#include "runtime/core/exec_profile.h"
#include "runtime/core/runtime_api.h"
#include "runtime/core/yield.h"

namespace gba {
// The sound driver's live state; weak so that a build without the driver view still
// reports everything else (the "m4a=" part is then empty).
void mp2k_dump_live(GbaBus& bus, std::string& out) __attribute__((weak));
}  // namespace gba

namespace halvern {

// ---- Hang watchdog ----------------------------------------------------------------

namespace {

constexpr u64 kCheckMask = (1ull << 20) - 1;
constexpr u32 kTraceRows = 4096;
constexpr u32 kFpRows = 16384;

// Kept out of the stack: the guest thread may be deep in translated frames.
RuntimeTraceEntry g_hang_trace[kTraceRows];

void write_trace_csv(u32 rows) {
  std::FILE* f = std::fopen("hang_trace.csv", "w");
  if (!f) return;
  std::fputs("seq,cycles,kind,pc,addr,value,aux,r0,r1,r2,r3,r4,r5,r12,sp,lr\n", f);
  for (u32 i = 0; i < rows; ++i) {
    const RuntimeTraceEntry& e = g_hang_trace[i];
    std::fprintf(f,
                 "%u,%llu,%u,0x%08X,0x%08X,0x%08X,0x%X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,"
                 "0x%08X\n",
                 e.seq, static_cast<unsigned long long>(e.cycles), e.kind, e.pc, e.addr, e.value, e.aux, e.r0, e.r1,
                 e.r2, e.r3, e.r4, e.r5, e.r12, e.sp, e.lr);
  }
  std::fclose(f);
  std::fprintf(stderr,
               "[hang-watchdog] wrote hang_trace.csv (%u mem-write/branch records \xE2\x80\x94 frozen at spin onset; "
               "find the corrupt-value writer here).\n",
               rows);
}

}  // namespace

const char* const kHangReason =
    "guest has not HALTed for several seconds \xE2\x80\x94 likely a busy-spin freeze (RV-HP-002 class)";

u64 parse_hang_seconds(const char* value) {
  const long long v = value ? std::atoll(value) : 0;
  return v >= 1 ? static_cast<u64>(v) : 4;
}

bool HangWatchdog::check(bool halted) {
  if (!armed_) {
    armed_ = true;
    last_progress_ = now_();
    last_vblank_ = g_runtime_vblank_starts;
  }
  if (halted) {
    last_progress_ = now_();
    return false;
  }
  // A VCOUNT poll skip alone happens in a spin too, and VBlanks keep coming while
  // the CPU spins: only both together show the guest moving on.
  if (g_vcount_spin_progress != last_spin_ && g_runtime_vblank_starts != last_vblank_) {
    last_spin_ = g_vcount_spin_progress;
    last_vblank_ = g_runtime_vblank_starts;
    last_progress_ = now_();
    return false;
  }
  if (tripped_) return false;
  if ((++calls_ & kCheckMask) != 0) return false;
  const auto stuck = std::chrono::duration_cast<std::chrono::seconds>(now_() - last_progress_).count();
  if (stuck < 0 || static_cast<u64>(stuck) < timeout_) return false;
  tripped_ = true;
  return true;
}

void runtime_hang_watchdog_check(bool halted) {
  static HangWatchdog watchdog(parse_hang_seconds(std::getenv("HALVERN_HANG_SECONDS")), &HangWatchdog::Clock::now);
  if (watchdog.check(halted)) dump_hang_state(kHangReason);
}

void dump_hang_state(const char* reason) {
  gba::GbaBus* bus = detail::g_active_bus;
  if (!bus) return;

  std::string m4a;
  if (gba::mp2k_dump_live) gba::mp2k_dump_live(*bus, m4a);

  std::string regs;
  char buf[64];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "r%d=0x%08X ", i, g_cpu.R[i]);
    regs += buf;
  }

  // Straight through the bus: these reads must not run the devices.
  const u32 r0 = g_cpu.R[0];
  std::string obj;
  std::snprintf(buf, sizeof buf, "obj@r0=0x%08X  *(r0+0x5c)=0x%08X  obj[0x00..0x60]:", r0, bus->read32(r0 + 0x5C));
  obj = buf;
  for (u32 off = 0; off < 0x60; off += 4) {
    std::snprintf(buf, sizeof buf, " %08X", bus->read32(r0 + off));
    obj += buf;
  }

  const unsigned long long cycles = g_runtime_cycles;
  const unsigned long long vblanks = g_runtime_vblank_starts;
  std::fprintf(stderr,
               "\n[hang-watchdog] %s\n  pc=0x%08X cpsr=0x%08X cycles=%llu vblank_starts=%llu\n  %s\n  %s\n  m4a=%s\n",
               reason, g_cpu.R[15], g_cpu.cpsr, cycles, vblanks, regs.c_str(), obj.c_str(), m4a.c_str());

  if (std::FILE* f = std::fopen("hang_dump.log", "w")) {
    std::fprintf(f, "reason=%s\npc=0x%08X\ncpsr=0x%08X\ncycles=%llu\nvblank_starts=%llu\nregs=%s\n%s\nm4a=%s\n", reason,
                 g_cpu.R[15], g_cpu.cpsr, cycles, vblanks, regs.c_str(), obj.c_str(), m4a.c_str());
    std::fclose(f);
  }

  const u32 fp = runtime_fp_save_tail_csv("hang_fp_tail.csv", kFpRows);
  std::fprintf(stderr, "[hang-watchdog] wrote hang_fp_tail.csv (%u records); arm HALVERN_INSN_TRACE=1 if 0.\n", fp);

  write_trace_csv(runtime_trace_copy_recent(g_hang_trace, kTraceRows));
  std::fflush(stderr);
}

// ---- PC sampler and exit summaries ---------------------------------------------------

std::atomic<bool> g_sampling{false};
std::thread g_sampler;
std::unordered_map<u32, u64> g_pc_hist;

namespace {

constexpr auto kSamplePeriod = std::chrono::microseconds(250);
constexpr std::size_t kHistRows = 30;

struct GuestView {
  u32 pc;
  u32 cpsr;
  u64 cycles;
  bool ppu;
  u64 frame;
  u32 vcount;
};

// The sampler looks at the guest without stopping it, on purpose: a lock would slow
// every instruction. The loads are relaxed atomics so that each is one whole aligned
// load that the compiler can neither tear nor hoist out of the sampling loop; the
// guest's own plain stores stay as they are, so a race detector still sees the race.
__attribute__((no_sanitize("thread"))) GuestView read_guest_view() {
  GuestView v{};
  v.pc = __atomic_load_n(&g_cpu.R[15], __ATOMIC_RELAXED);
  v.cpsr = __atomic_load_n(&g_cpu.cpsr, __ATOMIC_RELAXED);
  v.cycles = __atomic_load_n(&g_runtime_cycles, __ATOMIC_RELAXED);
  gba::GbaPpu* ppu = __atomic_load_n(&detail::g_active_ppu, __ATOMIC_RELAXED);
  if (ppu) {
    v.ppu = true;
    v.frame = __atomic_load_n(&ppu->frame_count, __ATOMIC_RELAXED);
    v.vcount = __atomic_load_n(&ppu->vcount, __ATOMIC_RELAXED);
  }
  return v;
}

__attribute__((no_sanitize("thread"))) u32 read_guest_pc() { return __atomic_load_n(&g_cpu.R[15], __ATOMIC_RELAXED); }

bool phase_prof_on() {
  const char* v = std::getenv("HALVERN_PHASE_PROF");
  return v && std::strcmp(v, "0") != 0;
}

}  // namespace

u64 parse_sample_live_seconds(const char* value) {
  const long long v = value ? std::atoll(value) : 0;
  return v >= 1 ? static_cast<u64>(v) : 0;
}

void sampler_loop() {
  using Clock = std::chrono::steady_clock;
  const u64 live = parse_sample_live_seconds(std::getenv("HALVERN_SAMPLE_LIVE_SECONDS"));
  const auto interval = std::chrono::seconds(static_cast<long long>(live));
  auto due = Clock::now() + interval;
  while (g_sampling.load(std::memory_order_acquire)) {
    ++g_pc_hist[read_guest_pc()];
    if (live) {
      const auto now = Clock::now();
      if (now >= due) {
        dump_sample_hist("live");
        due = now + interval;
      }
    }
    std::this_thread::sleep_for(kSamplePeriod);
  }
}

void dump_sample_hist(const char* label) {
  std::vector<std::pair<u32, u64>> rows(g_pc_hist.begin(), g_pc_hist.end());
  u64 total = 0;
  for (const auto& r : rows) total += r.second;
  if (rows.empty() || total == 0) return;
  // Equal counts by address, so that reports of one run compare line by line.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });

  const GuestView v = read_guest_view();
  std::fprintf(stderr, "[sample] %s samples=%llu current_pc=0x%08X cpsr=0x%08X cycles=%llu", label,
               static_cast<unsigned long long>(total), v.pc, v.cpsr, static_cast<unsigned long long>(v.cycles));
  if (v.ppu) std::fprintf(stderr, " ppu_frame=%llu vcount=%u", static_cast<unsigned long long>(v.frame), v.vcount);
  std::fputc('\n', stderr);

  const std::size_t n = std::min(rows.size(), kHistRows);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [pc, count] = rows[i];
    char sym[160] = "";
    u32 offset = 0;
    if (const char* name = gba_symbol_lookup(pc, &offset)) std::snprintf(sym, sizeof sym, " <%s+0x%X>", name, offset);
    std::fprintf(stderr, "  0x%08X%s  %5.2f%%  (%llu)\n", pc, sym,
                 100.0 * static_cast<double>(count) / static_cast<double>(total),
                 static_cast<unsigned long long>(count));
  }
  std::fflush(stderr);
}

void start_pc_sampler() {
  if (g_sampling.exchange(true)) return;
  try {
    g_sampler = std::thread(sampler_loop);
  } catch (const std::system_error&) {
    g_sampling.store(false);
    return;
  }
  std::atexit(stop_pc_sampler);
}

void stop_pc_sampler() {
  g_sampling.store(false, std::memory_order_release);
  if (g_sampler.joinable()) g_sampler.join();
  dump_sample_hist("exit");
}

void print_idle_summary() {
  if (g_idle_skipped_cycles == 0) return;
  std::fprintf(stderr, "[idle] elided %llu loop iterations (%llu cycles) over %llu skip ops across %zu site(s)\n",
               static_cast<unsigned long long>(g_idle_skipped_iters),
               static_cast<unsigned long long>(g_idle_skipped_cycles),
               static_cast<unsigned long long>(g_idle_confirmed_sites), g_idle_sites.size());
}

void print_phase_summary() {
  const double avg =
      g_prof_scanline_count ? static_cast<double>(g_prof_scanline_ns) / static_cast<double>(g_prof_scanline_count) : 0.0;
  std::fprintf(stderr, "[phase] render_scanline: %llu ns over %llu calls (avg %.1f ns/call)\n",
               static_cast<unsigned long long>(g_prof_scanline_ns),
               static_cast<unsigned long long>(g_prof_scanline_count), avg);
}

void register_exit_summaries() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // atexit runs last-registered first: the idle line comes before the phase line.
  if (phase_prof_on()) std::atexit(print_phase_summary);
  if (env_on_unless_zero(std::getenv("HALVERN_IDLE_ELISION"))) std::atexit(print_idle_summary);
}

}  // namespace halvern
