/*
 * Keeps a fixed table of named hooks, each tied to one guest address and instruction mode, and
 * offers guest function entries to them. Registration appends a disabled entry, a separate call by
 * name switches it on, and the entry point then tries matching hooks in table order until one
 * reports that it did the work. g_active mirrors the number of enabled entries, so a change to an
 * enabled flag must be matched there.
 */
#include "debug/mod_hooks/mod_function_hooks.h"

#include <atomic>
#include <cstring>

namespace {

constexpr int kMaxHooks = 32;
// Size of the block saved and put back around a callback, so cpu must point at no fewer bytes.
constexpr std::size_t kCpuBytes = 180;

struct FunctionHook {
  const char* name;
  u32 address;
  u32 thumb;
  std::atomic<int> enabled;
  gba_mod_function_entry_fn callback;
};

FunctionHook g_hooks[kMaxHooks];
// An entry is complete before the count covers it.
std::atomic<int> g_count{0};
std::atomic<int> g_active{0};
std::atomic<u64> g_hits{0};

bool same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

extern "C" {

int gba_mod_register_function_entry_plugin(const char* name, u32 address, u32 thumb,
                                           gba_mod_function_entry_fn callback) {
  if (!name || !name[0] || !callback || thumb > 1) return 0;
  // ARM entries sit on 4-byte and Thumb entries on 2-byte boundaries: 0x08000102 is accepted with
  // thumb 1 and refused with 0.
  if (thumb ? (address & 1) != 0 : (address & 3) != 0) return 0;
  const int count = g_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    const FunctionHook& h = g_hooks[i];
    if (h.address == address && h.thumb == thumb && h.callback == callback && same_name(h.name, name)) return 1;
  }
  if (count >= kMaxHooks) return 0;
  FunctionHook& h = g_hooks[count];
  // Only the pointer is kept, so the caller's string must outlive the table.
  h.name = name;
  h.address = address;
  h.thumb = thumb;
  h.enabled.store(0, std::memory_order_relaxed);
  h.callback = callback;
  g_count.store(count + 1, std::memory_order_release);
  return 1;
}

int gba_mod_set_function_hook_enabled(const char* name, int enabled) {
  const int count = g_count.load(std::memory_order_acquire);
  if (!name || count == 0) return 0;
  const int want = enabled ? 1 : 0;
  int matched = 0;
  for (int i = 0; i < count; ++i) {
    FunctionHook& h = g_hooks[i];
    if (!same_name(h.name, name)) continue;
    matched = 1;
    // The exchange tells whether the flag really changed; enabling a hook twice raises g_active
    // once.
    const int old = h.enabled.exchange(want);
    if (old != want) g_active.fetch_add(want ? 1 : -1);
  }
  return matched;
}

// Entries stay registered and can be enabled again by name.
void gba_mod_disable_all_function_hooks(void) {
  const int count = g_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) g_hooks[i].enabled.store(0, std::memory_order_relaxed);
  g_active.store(0, std::memory_order_relaxed);
}

int gba_mod_function_hook_enabled(const char* name) {
  if (!name) return 0;
  const int count = g_count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i)
    if (g_hooks[i].enabled.load(std::memory_order_relaxed) && same_name(g_hooks[i].name, name)) return 1;
  return 0;
}

// Called at every hooked entry and before every bridged instruction: with
// nothing enabled it costs one read of g_active.
int gba_mod_function_entry(u32 pc, u32 thumb, void* cpu) {
  if (g_active.load(std::memory_order_relaxed) == 0 || !cpu) return 0;
  // Drops the Thumb bit, so 0x08000101 looks up 0x08000100.
  const u32 address = pc & ~1u;
  const u32 mode = thumb ? 1u : 0u;
  for (int i = 0; i < g_count.load(std::memory_order_acquire); ++i) {
    FunctionHook& h = g_hooks[i];
    if (!h.enabled.load(std::memory_order_relaxed) || h.address != address || h.thumb != mode) continue;
    unsigned char saved[kCpuBytes];
    std::memcpy(saved, cpu, kCpuBytes);
    if (h.callback(address, mode, cpu)) {
      g_hits.fetch_add(1);
      return 1;
    }
    // A hook that declines leaves no trace in the processor state.
    std::memcpy(cpu, saved, kCpuBytes);
  }
  return 0;
}

u64 gba_mod_function_hook_hits(void) { return g_hits.load(); }

}  // extern "C"
