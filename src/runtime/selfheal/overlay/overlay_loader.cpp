// The overlay loader: start and cache, compile requests, the heal worker, installation
// on the game thread and native dispatch of installed overlays.
#include <sys/resource.h>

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
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

namespace fs = std::filesystem;

namespace halvern {

namespace {

constexpr const char* kPlatformDir = "linux-x64";
constexpr const char* kAbiDir = "abi5-ram3";
constexpr u32 kRomBase = 0x08000000u;
constexpr u32 kEwramBase = 0x02000000u;
constexpr u32 kIwramBase = 0x03000000u;

struct ReadyEntry {
  u64 key = 0;
  bool ok = false;
  OverlayCompiled compiled;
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
std::unordered_set<u64> s_failed;
u64 s_native_calls_total = 0;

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

bool ram_snapshot_for(u32 pc, OverlayWorkItem* item) {
  gba::GbaBus* bus = active_bus();
  if (!bus) return false;
  if (pc >= kEwramBase && pc <= kEwramBase + gba::GbaBus::kEwramSize - 1) {
    item->snapshot.assign(bus->ewram, bus->ewram + gba::GbaBus::kEwramSize);
    item->base = kEwramBase;
  } else if (pc >= kIwramBase && pc <= kIwramBase + gba::GbaBus::kIwramSize - 1) {
    item->snapshot.assign(bus->iwram, bus->iwram + gba::GbaBus::kIwramSize);
    item->base = kIwramBase;
  } else {
    return false;
  }
  item->image = nullptr;
  item->size = item->snapshot.size();
  return true;
}

// The live RAM bytes at [pc, pc + n), or null when pc is not in RAM or no bus runs.
const u8* live_ram(u32 pc, u64 n) {
  gba::GbaBus* bus = active_bus();
  if (!bus) return nullptr;
  if (pc >= kEwramBase && u64(pc - kEwramBase) + n <= gba::GbaBus::kEwramSize) return bus->ewram + (pc - kEwramBase);
  if (pc >= kIwramBase && u64(pc - kIwramBase) + n <= gba::GbaBus::kIwramSize) return bus->iwram + (pc - kIwramBase);
  return nullptr;
}

void install_healed(u64 key, const OverlayCompiled& c, const u8* ram_code = nullptr) {
  HealedOverlay& h = g_healed[key];
  h.pc = c.pc;
  h.thumb = c.thumb;
  h.fn = c.fn;
  h.handle = c.handle;
  h.crc = c.crc;
  h.end = c.end;
  h.calls = 0;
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
  g_healed.clear();
  s_inflight.clear();
  s_failed.clear();
  s_native_calls_total = 0;
  s_ever_active = false;
}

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
  std::error_code ec;
  fs::create_directories(s_active_cache_dir, ec);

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

  s_stop.store(false);
  s_worker = std::thread(worker_main);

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
      s_failed.insert(key);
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
    s_failed.insert(key);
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
  s_work_cv.notify_one();
  return false;
}

void overlay_drain_ready() {
  if (s_ready_pending.load(std::memory_order_acquire) == 0) return;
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
      s_failed.insert(e.key);
  }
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
}

bool overlay_query(u32 pc, bool thumb, u64* calls) {
  const auto it = g_healed.find(key_of(pc, thumb));
  if (it == g_healed.end()) return false;
  if (calls) *calls = it->second.calls;
  return true;
}

void overlay_counters(u64* healed, u64* native_calls, u64* inflight, u64* failed) {
  if (healed) *healed = g_healed.size();
  if (native_calls) *native_calls = s_native_calls_total;
  if (inflight) *inflight = s_inflight.size();
  if (failed) *failed = s_failed.size();
}

bool overlay_enabled() { return s_active; }
bool overlay_was_enabled() { return s_ever_active; }
u64 overlay_game_thread_compile_ns() { return 0; }

}  // namespace halvern

extern "C" int overlay_try_dispatch(u32 pc, int thumb) {
  using namespace halvern;
  if (!s_active) return 0;
  const auto it = g_healed.find(key_of(pc, thumb != 0));
  if (it == g_healed.end() || !it->second.fn) return 0;
  HealedOverlay& h = it->second;
  if (!h.ram_code.empty()) {
    // Code the game has rewritten since the build is other code: forget this overlay,
    // so the miss that follows builds one from the bytes there now.
    const u8* live = live_ram(h.pc, h.ram_code.size());
    if (live && std::memcmp(live, h.ram_code.data(), h.ram_code.size()) != 0) {
      g_healed.erase(it);
      return 0;
    }
  }
  ++h.calls;
  ++s_native_calls_total;
  h.fn();
  return 1;
}
