// Write counters of the memories the picture unit reads, so that its caches can tell "unchanged"
// without comparing the memory itself.
#pragma once
#include <atomic>

#include "common/types.h"

namespace gba {

struct MemoryGenerations {
  // Each owner counts from a base of its own, so a value seen once never means another owner's
  // memory; 0 is never a count and stands for "not known".
  MemoryGenerations() : pal(next_base()), oam(pal), vram(pal) {}
  MemoryGenerations(const MemoryGenerations&) = delete;
  MemoryGenerations& operator=(const MemoryGenerations&) = delete;

  // For every writer that stores into the memories other than through the bus.
  void bump_all() {
    ++pal;
    ++oam;
    ++vram;
  }

  u64 pal;
  u64 oam;
  u64 vram;

 private:
  static u64 next_base() {
    static std::atomic<u64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed) << 40;
  }
};

}  // namespace gba
