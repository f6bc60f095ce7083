// The overlay loader: start and cache, compile requests, the heal worker, installation
// on the game thread and native dispatch of installed overlays.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/sched_api.h"
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#include "runtime/selfheal/heal_internal.h"
#include "runtime/selfheal/overlay/overlay_internal.h"
#include "runtime/selfheal/overlay/overlay_hot.h"

namespace fs = std::filesystem;

namespace halvern {

// Weak as in the dispatcher: builds with a stand-in yield point link without it.
void runtime_idle_self_branch(u32 pc, int thumb) __attribute__((weak));
bool runtime_is_idle_self_branch(u32 pc, int thumb) __attribute__((weak));

namespace {

constexpr const char* kPlatformDir = "linux-x64";
constexpr const char* kAbiDir = "abi5-ram3";
constexpr u32 kRomBase = 0x08000000u;
constexpr u32 kEwramBase = 0x02000000u;
constexpr u32 kIwramBase = 0x03000000u;
constexpr u32 kVramBase = 0x06000000u;

struct ReadyEntry {
  u64 key = 0;
  bool ok = false;
  OverlayCompiled compiled;
  std::string error;  // why the build failed
};

struct HealedOverlay {
  u32 pc = 0;
  bool thumb = false;
  OverlayEntryFn fn = nullptr;
  void* handle = nullptr;
  u32 crc = 0;
  u32 end = 0;
  u64 calls = 0;
  // For code in RAM: the bytes it was built from; other bytes there mean other code.
  std::vector<u8> ram_code;
};

// Written by the start on the game thread before the worker exists; read-only after.
bool s_active = false;
bool s_ever_active = false;
HealBackend s_backend = HealBackend::Tcc;
std::string s_cache_base;
std::string s_active_cache_dir;
std::vector<u8> s_bios_bytes;

// Game thread only.
std::unordered_map<u64, HealedOverlay> g_healed;
std::unordered_set<u64> s_inflight;
// Given up for the process, with the reason the exit report gives.
std::unordered_map<u64, std::string> s_failed;
// Calls of overlays that are no longer installed (or were installed again); with the counts
// of the installed ones the number of overlay calls, so a call counts itself once.
u64 s_retired_calls = 0;
// Overlays found by dispatch, by key: every call between overlays goes through dispatch, so
// a hit costs one compare instead of a hash lookup. Entries of g_healed stay where they are
// while others are added; removing any bumps the generation, which empties every slot.
struct DispatchSlot {
  u64 key = 0;
  u64 generation = 0;
  HealedOverlay* overlay = nullptr;
  // Whether the tables hold the address too (then the full dispatch never reaches the overlay).
  bool translated = false;
  // Whether the overlay starts with a branch to itself in the cartridge (constant bytes).
  bool self_branch = false;
  // Whether an overlay's own jump may call it straight away (overlay_direct_dispatch): not in the
  // tables, no branch to itself, not built from RAM bytes that need a compare first.
  bool direct = false;
};
constexpr u32 kDispatchSlots = 1024;
DispatchSlot s_dispatch_slots[kDispatchSlots];
// Bumped whenever an installed overlay may have changed or dispatch to overlays stops.
u64 s_healed_generation = 1;

// What an overlay's own jump needs to call a target that overlay_try_direct ran before, keyed
// by the target's address with the Thumb bit of CPSR in bit 0. Filled by run_overlay; emptied
// whenever the generation rises, which covers everything that could change the answer but the
// attention word and the nesting. An empty slot holds a key that never selects it.
struct DirectSlot {
  u32 key = 0;
  u32 mask = 0;  // the dispatch attention bits that send the jump the full way
  OverlayEntryFn fn = nullptr;
  u64* calls = nullptr;
  u64 unused = 0;
};
constexpr u32 kDirectSlots = 1024;
inline u32 direct_key(u32 target, u32 cpsr) { return (target & ~1u) | ((cpsr & CPSR_T_BIT) >> 5); }
// Bits 1 to 10 of the address: one test per jump, and the code of a loop seldom spans more.
constexpr u32 direct_index(u32 target) { return (target >> 1) & (kDirectSlots - 1); }
// Slot i is never selected by the address whose bits 1 to 10 are those of i ^ 1.
constexpr u32 empty_direct_key(u32 index) { return (index ^ 1u) << 1; }
static_assert(direct_index(empty_direct_key(0)) != 0 &&
              direct_index(empty_direct_key(kDirectSlots - 1)) != kDirectSlots - 1);
static_assert(sizeof(DirectSlot) == 32, "a power-of-two stride keeps the slot's address one shift");
struct DirectSlots {
  DirectSlot slot[kDirectSlots];
};
constexpr DirectSlots empty_direct_slot_table() {
  DirectSlots t{};
  for (u32 i = 0; i < kDirectSlots; ++i) t.slot[i].key = empty_direct_key(i);
  return t;
}
constexpr DirectSlots kEmptyDirectSlots = empty_direct_slot_table();
DirectSlots s_direct_slots = kEmptyDirectSlots;
inline DirectSlot& direct_slot(u32 target) { return s_direct_slots.slot[direct_index(target)]; }

// Whether any slot has been filled since the slots were last emptied.
bool s_direct_slots_used = false;

// Whatever a slot remembers may be wrong from here on.
void bump_healed_generation() {
  ++s_healed_generation;
  if (!s_direct_slots_used) return;
  s_direct_slots = kEmptyDirectSlots;
  s_direct_slots_used = false;
}

void forget_healed() {
  for (const auto& [key, h] : g_healed) s_retired_calls += h.calls;
  g_healed.clear();
  bump_healed_generation();
}

// The image (ROM SHA-1) whose overlays g_healed holds.
std::string s_installed_for;
// Overlay calls on the host stack now, and how deep they may nest.
u32 s_native_depth = 0;
constexpr u32 kNativeDepthLimit = 1024;

// Counts one overlay call on the host stack however the call ends.
struct NativeNest {
  NativeNest() { ++s_native_depth; }
  ~NativeNest() { --s_native_depth; }
  NativeNest(const NativeNest&) = delete;
  NativeNest& operator=(const NativeNest&) = delete;
};

// Worker hand-over.
std::deque<OverlayWorkItem> s_work;
std::mutex s_work_mtx;
std::condition_variable s_work_cv;
std::deque<ReadyEntry> s_ready;
std::mutex s_ready_mtx;
std::atomic<u32> s_ready_pending{0};
std::atomic<bool> s_stop{false};
std::thread s_worker;

bool env_switch(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && *v != '0';
}

bool verbose() { return env_switch("HALVERN_SELFHEAL_VERBOSE"); }

inline u64 key_of(u32 pc, bool thumb) { return (u64(pc & ~1u) << 1) | (thumb ? 1u : 0u); }

const char* mode_name(bool thumb) { return thumb ? "thumb" : "arm"; }

std::string cache_dir_for(HealBackend backend) {
  return (fs::path(s_cache_base) / heal_backend_name(backend) / kPlatformDir / kAbiDir).string();
}

// Cartridge or BIOS image for pc; false when pc lies in neither.
bool static_image_for(u32 pc, OverlayWorkItem* item) {
  if (pc > 0x3FFFu) {
    gba::GbaBus* bus = active_bus();
    if (bus && bus->rom && bus->rom_size != 0 && pc >= kRomBase && u64(pc - kRomBase) < bus->rom_size) {
      item->image = bus->rom;
      item->size = bus->rom_size;
      item->base = kRomBase;
      return true;
    }
    return false;
  }
  if (s_bios_bytes.empty()) return false;
  item->image = s_bios_bytes.data();
  item->size = s_bios_bytes.size();
  item->base = 0;
  return true;
}

// The RAM that code at pc runs from (work RAM or video RAM), or none.
struct RamRegion {
  const char* name = nullptr;
  u32 base = 0;
  u32 size = 0;
  const u8* bytes = nullptr;
};

RamRegion ram_region_of(u32 pc, const gba::GbaBus* bus) {
  struct Span {
    const char* name;
    u32 base, size;
  };
  static constexpr Span kSpans[] = {{"EWRAM", kEwramBase, gba::GbaBus::kEwramSize},
                                    {"IWRAM", kIwramBase, gba::GbaBus::kIwramSize},
                                    {"VRAM", kVramBase, gba::GbaBus::kVramSize}};
  for (const Span& sp : kSpans) {
    if (pc < sp.base || pc - sp.base >= sp.size) continue;
    RamRegion r{sp.name, sp.base, sp.size, nullptr};
    if (bus) r.bytes = sp.base == kEwramBase ? bus->ewram : sp.base == kIwramBase ? bus->iwram : bus->vram;
    return r;
  }
  return {};
}

bool ram_snapshot_for(u32 pc, OverlayWorkItem* item) {
  const RamRegion r = ram_region_of(pc, active_bus());
  if (!r.bytes) return false;
  item->snapshot.assign(r.bytes, r.bytes + r.size);
  item->base = r.base;
  item->image = nullptr;
  item->size = item->snapshot.size();
  return true;
}

// The live RAM bytes at [pc, pc + n), or null when pc is not in RAM or no bus runs.
const u8* live_ram(u32 pc, u64 n) {
  const RamRegion r = ram_region_of(pc, active_bus());
  if (!r.bytes || u64(pc - r.base) + n > r.size) return nullptr;
  return r.bytes + (pc - r.base);
}

// Why no code image serves pc (RAM code without the switch, or nothing there at all).
std::string refusal_reason(u32 pc) {
  const RamRegion r = ram_region_of(pc, nullptr);
  if (r.name)
    return std::string("code running from ") + r.name +
           " is built into an overlay only with HALVERN_RAM_OVERLAY_HEAL=1";
  if (pc <= 0x3FFFu) return "no BIOS image was loaded to build BIOS code from";
  if (!active_bus()) return "no console is running to read the code from";
  return "the address lies outside the cartridge image and RAM";
}

// Gives a function up for the process; says why once, at verbose level.
void give_up(u64 key, u32 pc, bool thumb, std::string reason, bool announce) {
  if (announce && verbose())
    std::fprintf(stderr, "self_heal: heal REFUSED for 0x%08X (%s): %s - staying on the interpreter bridge this session.\n",
                 pc, mode_name(thumb), reason.c_str());
  s_failed.emplace(key, std::move(reason));
}

void install_healed(u64 key, const OverlayCompiled& c, const u8* ram_code = nullptr) {
  HealedOverlay& h = g_healed[key];
  h.pc = c.pc;
  h.thumb = c.thumb;
  h.fn = c.fn;
  h.handle = c.handle;
  h.crc = c.crc;
  h.end = c.end;
  s_retired_calls += h.calls;
  h.calls = 0;
  // A slot may hold the function of the entry this replaces.
  bump_healed_generation();
  if (ram_code)
    h.ram_code.assign(ram_code, ram_code + (c.end - c.pc));
  else
    h.ram_code.clear();
}

void worker_main() {
  for (;;) {
    OverlayWorkItem item;
    {
      std::unique_lock<std::mutex> lock(s_work_mtx);
      s_work_cv.wait(lock, [] { return s_stop.load() || !s_work.empty(); });
      if (s_work.empty()) return;  // stopped, nothing left to build
      item = std::move(s_work.front());
      s_work.pop_front();
    }
    ReadyEntry entry;
    entry.key = key_of(item.pc, item.thumb);
    std::string error;
    entry.ok = overlay_compile_one(item, s_active_cache_dir, overlay_detail::callbacks(), true, s_backend,
                                   &entry.compiled, &error);
    if (entry.ok) {
      if (verbose())
        std::fprintf(stderr,
                     "self_heal: HEALED 0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); the interpreter "
                     "bridge stops for this PC.\n",
                     item.pc, mode_name(item.thumb), heal_backend_name(s_backend), entry.compiled.crc, item.pc,
                     entry.compiled.end);
    } else {
      std::fprintf(stderr,
                   "self_heal: compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this session.\n",
                   item.pc, mode_name(item.thumb), error.c_str());
      entry.error = error.empty() ? "the build failed without a message" : error;
    }
    {
      std::lock_guard<std::mutex> lock(s_ready_mtx);
      s_ready.push_back(std::move(entry));
      s_ready_pending.fetch_add(1);
    }
  }
}

// File names "%08X_%08X_%c.so".
bool parse_cached_name(const std::string& name, u32* pc, bool* thumb) {
  if (name.size() != 22 || name[8] != '_' || name[17] != '_' || (name[18] != 'a' && name[18] != 't') ||
      name.compare(19, 3, ".so") != 0)
    return false;
  u32 v = 0;
  for (int i = 0; i < 8; ++i) {
    const char c = name[i];
    u32 d;
    if (c >= '0' && c <= '9')
      d = u32(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = u32(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = u32(c - 'A' + 10);
    else
      return false;
    v = (v << 4) | d;
  }
  *pc = v;
  *thumb = name[18] == 't';
  return true;
}

// Every loaded overlay keeps the descriptor of its staged copy; let the process hold
// as many as its hard limit allows.
void raise_descriptor_limit() {
  rlimit lim;
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
}

int warm_load_cache_dir(const std::string& dir, HealBackend backend, std::unordered_set<u64>& seen) {
  std::error_code ec;
  if (!fs::exists(dir, ec) || ec) return 0;
  int loaded = 0;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    u32 pc;
    bool thumb;
    if (!parse_cached_name(it->path().filename().string(), &pc, &thumb)) continue;
    const u64 key = key_of(pc, thumb);
    if (!seen.insert(key).second) continue;
    OverlayWorkItem item;
    item.pc = pc & ~1u;
    item.thumb = thumb;
    if (!static_image_for(item.pc, &item)) continue;
    OverlayCompiled compiled;
    std::string error;
    if (overlay_compile_one(item, dir, overlay_detail::callbacks(), false, backend, &compiled, &error)) {
      install_healed(key, compiled);
      ++loaded;
    }
  }
  return loaded;
}

}  // namespace

namespace overlay_detail {

bool gcc_toolchain_available() {
  static const bool found = gcc_on_search_path(std::getenv("PATH"));
  return found;
}

void reset_for_tests() {
  forget_healed();
  s_inflight.clear();
  s_failed.clear();
  s_retired_calls = 0;
  s_ever_active = false;
}

bool results_waiting() { return s_ready_pending.load() != 0; }

std::string active_cache_dir() { return s_active_cache_dir; }
HealBackend active_backend() { return s_backend; }

}  // namespace overlay_detail

void overlay_loader_init(const std::string& cache_root, const std::string& rom_sha1, const gba::GbaBios* bios) {
  // One worker per run: a start without the last run's shutdown finishes that one first.
  if (s_worker.joinable()) overlay_loader_shutdown();
  if (env_switch("HALVERN_STRICT_STATIC")) {
    s_active = false;
    std::printf("strict_static=ENABLED self_heal_recompile=DISABLED cache_load=DISABLED interpreter_bridge=ABORT\n");
    std::fflush(stdout);
    return;
  }
  if (const char* v = std::getenv("HALVERN_SELFHEAL_RECOMPILE");
      v && (!std::strcmp(v, "0") || !std::strcmp(v, "false") || !std::strcmp(v, "off"))) {
    s_active = false;
    std::printf("self_heal_recompile=DISABLED (%s - pure Stage-1 interpreter bridge this session)\n",
                "HALVERN_SELFHEAL_RECOMPILE=0");
    std::fflush(stdout);
    return;
  }
  std::string root = "recomp_cache";
  if (const char* v = std::getenv("HALVERN_HEAL_CACHE"); v && *v)
    root = v;
  else if (!cache_root.empty())
    root = cache_root;
  s_cache_base = (fs::path(root) / rom_sha1).string();
  // Overlays stay installed from run to run, but only for the image they were built from:
  // another cartridge in the same process has other code at those addresses.
  if (rom_sha1 != s_installed_for) {
    forget_healed();
    s_inflight.clear();
    s_failed.clear();
    s_installed_for = rom_sha1;
  }

  const char* be = std::getenv("HALVERN_HEAL_BACKEND");
  if (be && !std::strcmp(be, "gcc"))
    s_backend = HealBackend::Gcc;
  else if (be && (!std::strcmp(be, "tcc") || !std::strcmp(be, "auto-no-gcc")))
    s_backend = HealBackend::Tcc;
  else if (overlay_bundled_tcc_available())
    s_backend = HealBackend::Tcc;
  else if (overlay_detail::gcc_toolchain_available())
    s_backend = HealBackend::Gcc;
  else
    s_backend = HealBackend::Tcc;

  s_active_cache_dir = cache_dir_for(s_backend);
  overlay_detail::prepare_cache_dir(s_active_cache_dir, nullptr);  // a refusal shows at the first compile

  s_bios_bytes.clear();
  if (bios && bios->loaded) {
    s_bios_bytes.resize(gba::GbaBios::kSize);
    for (u32 i = 0; i < gba::GbaBios::kSize; ++i) s_bios_bytes[i] = bios->read8(i);
  }

  overlay_detail::fill_callbacks(overlay_detail::mutable_callbacks());
  raise_descriptor_limit();
  s_active = true;
  s_ever_active = true;

  std::unordered_set<u64> seen;
  int loaded = warm_load_cache_dir(cache_dir_for(HealBackend::Gcc), HealBackend::Gcc, seen);
  loaded += warm_load_cache_dir(cache_dir_for(HealBackend::Tcc), HealBackend::Tcc, seen);

  s_stop.store(false);  // the worker starts with the first build it is given: most runs never miss

  std::printf("self_heal_recompile=ENABLED backend=%s cache=\"%s\" warm_loaded=%d\n", heal_backend_name(s_backend),
              s_active_cache_dir.c_str(), loaded);
  std::fflush(stdout);
}

bool overlay_request_compile(u32 pc, bool thumb) {
  if (!s_active) return false;
  pc &= ~1u;
  const u64 key = key_of(pc, thumb);
  if (g_healed.count(key)) return true;
  if (s_inflight.count(key) || s_failed.count(key)) return false;

  OverlayWorkItem item;
  item.pc = pc;
  item.thumb = thumb;
  if (!static_image_for(pc, &item)) {
    if (!env_switch("HALVERN_RAM_OVERLAY_HEAL") || !ram_snapshot_for(pc, &item)) {
      give_up(key, pc, thumb, refusal_reason(pc), true);
      return false;
    }
  }
  const bool ram = !item.snapshot.empty();
  if (ram || env_switch("HALVERN_SYNC_OVERLAY_HEAL")) {
    OverlayCompiled compiled;
    std::string error;
    if (overlay_compile_one(item, s_active_cache_dir, overlay_detail::callbacks(), true, s_backend, &compiled,
                            &error)) {
      install_healed(key, compiled, ram ? item.snapshot.data() + (pc - item.base) : nullptr);
      if (verbose())
        std::fprintf(stderr,
                     "self_heal: HEALED %s0x%08X (%s) -> native via %s (crc=%08X, [0x%08X,0x%08X)); dispatching "
                     "immediately.\n",
                     ram ? "RAM " : "", pc, mode_name(thumb), heal_backend_name(s_backend), compiled.crc, pc,
                     compiled.end);
      return true;
    }
    give_up(key, pc, thumb, error.empty() ? "the build failed without a message" : error, false);
    std::fprintf(stderr,
                 "self_heal: sync compile FAILED for 0x%08X (%s): %s - staying on the interpreter bridge this "
                 "session.\n",
                 pc, mode_name(thumb), error.c_str());
    return false;
  }
  s_inflight.insert(key);
  {
    std::lock_guard<std::mutex> lock(s_work_mtx);
    s_work.push_back(std::move(item));
  }
  if (!s_worker.joinable()) s_worker = std::thread(worker_main);
  s_work_cv.notify_one();
  return false;
}

void overlay_drain_ready() { overlay_take_up_ready(); }

bool overlay_take_up_ready() {
  if (s_ready_pending.load(std::memory_order_acquire) == 0) return false;
  std::deque<ReadyEntry> local;
  {
    std::lock_guard<std::mutex> lock(s_ready_mtx);
    local.swap(s_ready);
    s_ready_pending.store(0);
  }
  for (const ReadyEntry& e : local) {
    s_inflight.erase(e.key);
    if (e.ok)
      install_healed(e.key, e.compiled);
    else
      s_failed.emplace(e.key, e.error);
  }
  return true;
}

void overlay_loader_shutdown() {
  if (s_worker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(s_work_mtx);
      s_stop.store(true);
    }
    s_work_cv.notify_all();
    s_worker.join();
  }
  overlay_drain_ready();
  s_active = false;
  bump_healed_generation();
}

bool overlay_ready_at(u32 pc, bool thumb) {
  if (!s_active || g_healed.empty()) return false;
  const auto it = g_healed.find(key_of(pc, thumb));
  return it != g_healed.end() && it->second.fn;
}

bool overlay_would_request(u32 pc, bool thumb) {
  if (!s_active) return false;
  const u64 key = key_of(pc, thumb);
  return !g_healed.count(key) && !s_inflight.count(key) && !s_failed.count(key);
}

std::string overlay_failure_reason(u32 pc, bool thumb) {
  const auto it = s_failed.find(key_of(pc, thumb));
  return it == s_failed.end() ? std::string() : it->second;
}

std::vector<OverlayFailure> overlay_failures() {
  std::vector<OverlayFailure> out;
  out.reserve(s_failed.size());
  for (const auto& [key, reason] : s_failed) out.push_back({u32(key >> 1), (key & 1) != 0, reason});
  std::sort(out.begin(), out.end(),
            [](const OverlayFailure& a, const OverlayFailure& b) { return a.pc != b.pc ? a.pc < b.pc : a.thumb < b.thumb; });
  return out;
}

bool overlay_query(u32 pc, bool thumb, u64* calls) {
  const auto it = g_healed.find(key_of(pc, thumb));
  if (it == g_healed.end()) return false;
  if (calls) *calls = it->second.calls;
  return true;
}

void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed) {
  if (healed) *healed = g_healed.size();
  if (native_calls) {
    u64 total = s_retired_calls;
    for (const auto& [key, h] : g_healed) total += h.calls;
    *native_calls = total;
  }
  if (inflight) *inflight = s_inflight.size();
  if (failed) *failed = s_failed.size();
}

bool overlay_enabled() { return s_active; }
bool overlay_was_enabled() { return s_ever_active; }
u64 overlay_game_thread_compile_ns() { return 0; }

}  // namespace halvern

namespace {

// Runs the overlay at (pc, thumb) if there is one; direct: only one the tables do not hold.
int run_overlay(u32 pc, int thumb, bool direct) {
  using namespace halvern;
  if (!s_active) return 0;
  const u64 key = key_of(pc, thumb != 0);
  DispatchSlot& slot = s_dispatch_slots[(key ^ (key >> 10)) & (kDispatchSlots - 1)];
  if (slot.key != key || slot.generation != s_healed_generation) {
    const auto it = g_healed.find(key);
    if (it == g_healed.end()) return 0;
    slot.key = key;
    slot.generation = s_healed_generation;
    slot.overlay = &it->second;
    slot.translated = runtime_has_static_entry(pc, thumb) != 0;
    slot.self_branch = !runtime_is_idle_self_branch || runtime_is_idle_self_branch(pc, thumb);
    slot.direct = !slot.translated && !slot.self_branch && it->second.fn && it->second.ram_code.empty();
  }
  if (direct && slot.translated) return 0;
  HealedOverlay& h = *slot.overlay;
  if (!h.fn) return 0;
  if (!h.ram_code.empty()) {
    // Code the game has rewritten since the build is other code: forget this overlay,
    // so the miss that follows builds one from the bytes there now.
    const u8* live = live_ram(h.pc, h.ram_code.size());
    if (live && std::memcmp(live, h.ram_code.data(), h.ram_code.size()) != 0) {
      s_retired_calls += h.calls;
      g_healed.erase(key);
      bump_healed_generation();
      return 0;
    }
  }
  // Guest code that keeps jumping forward (a loop that calls through a register and is
  // returned to by dispatch) nests one host frame per jump. Past the limit, answer as a
  // yield before pc would: every native frame returns, and the run loop dispatches pc again
  // on an empty host stack. Interrupt handlers return by themselves and are left alone.
  if (s_native_depth >= kNativeDepthLimit && g_irq_nest_depth == 0) {
    g_cpu.R[15] = h.pc;
    return 1;
  }
  // A branch to itself skips its idle turns as it does when translated.
  if (slot.self_branch && !(g_runtime_tick_attention | g_runtime_yield_attention) && runtime_idle_self_branch)
    runtime_idle_self_branch(h.pc, thumb);
  if (direct && slot.direct) {
    s_direct_slots_used = true;
    DirectSlot& d = direct_slot(h.pc);
    d.key = direct_key(h.pc, thumb ? CPSR_T_BIT : 0u);
    d.mask = RUNTIME_DISPATCH_FULL | ((pc >= kEwramBase && pc <= 0x03FFFFFFu) ? RUNTIME_DISPATCH_RAM : 0u);
    d.fn = h.fn;
    d.calls = &h.calls;
  }
  ++h.calls;
  NativeNest nest;
  h.fn();
  return 1;
}

}  // namespace

namespace halvern::overlay_detail {

// An overlay's jump, most often to another overlay (every forward branch and every loop whose
// head lies before the function's start leaves through here). When the slot of the target
// already says that overlay_try_direct would run it, and nothing could claim the jump before
// the overlays, it runs at once; everything else takes the overlays' full dispatch.
void overlay_direct_dispatch(u32 target) {
  const DirectSlot& d = direct_slot(target);
  if (__builtin_expect(d.key == direct_key(target, g_cpu.cpsr) && (g_runtime_dispatch_attention & d.mask) == 0 &&
                           s_native_depth < kNativeDepthLimit,
                       1)) {
    ++*d.calls;
    NativeNest nest;
    d.fn();
    return;
  }
  heal::overlay_dispatch(target);
}

void overlay_direct_dispatch_with_exchange(u32 target) {
  if ((g_runtime_dispatch_attention & RUNTIME_DISPATCH_FULL) != 0) {
    heal::overlay_dispatch_with_exchange(target);
    return;
  }
  if (target & 1u)
    g_cpu.cpsr |= CPSR_T_BIT;
  else
    g_cpu.cpsr &= ~CPSR_T_BIT;
  overlay_direct_dispatch(target);
}

}  // namespace halvern::overlay_detail

extern "C" int overlay_try_dispatch(u32 pc, int thumb) {
  // A step may last the whole run (present in place): what the worker has finished is
  // installed at the next dispatch that reaches the overlays, which holds nothing of them.
  if (halvern::s_ready_pending.load(std::memory_order_relaxed) != 0) halvern::overlay_drain_ready();
  return run_overlay(pc, thumb, false);
}

namespace halvern {
int overlay_try_direct(u32 pc, int thumb) { return run_overlay(pc, thumb, true); }
}  // namespace halvern
