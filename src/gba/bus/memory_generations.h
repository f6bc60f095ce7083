// Write counters of the memories the picture unit reads, so that its caches can tell "unchanged"
// without comparing the memory itself.
#pragma once
#include <atomic>

#include "common/types.h"

namespace gba {

struct MemoryGenerations {
  static constexpr u32 kVramBytes = 0x18000;
  static constexpr u32 kBlockShift = 11;   // 2 KB: a screen block
  static constexpr u32 kRegionShift = 14;  // 16 KB: a character block
  static constexpr u32 kBlocks = kVramBytes >> kBlockShift;
  static constexpr u32 kRegions = kVramBytes >> kRegionShift;

  // Each owner counts from a base of its own, so a value seen once never means another owner's
  // memory; 0 is never a count and stands for "not known".
  MemoryGenerations() : pal(next_base()), oam(pal), vram(pal) {
    for (u64& b : vram_block) b = pal;
    for (u64& r : vram_region) r = pal;
  }
  MemoryGenerations(const MemoryGenerations&) = delete;
  MemoryGenerations& operator=(const MemoryGenerations&) = delete;

  // For every writer that stores into the memories other than through the bus.
  void bump_all() {
    ++pal;
    ++oam;
    ++vram;
    for (u64& b : vram_block) ++b;
    for (u64& r : vram_region) ++r;
  }

  // A store of `size` bytes at `offset`, which lie inside VRAM.
  void note_vram_store(u32 offset, u32 size) {
    const u32 last = offset + size - 1;
    ++vram;
    ++vram_block[offset >> kBlockShift];
    if ((last >> kBlockShift) != (offset >> kBlockShift)) ++vram_block[last >> kBlockShift];
    ++vram_region[offset >> kRegionShift];
    if ((last >> kRegionShift) != (offset >> kRegionShift)) ++vram_region[last >> kRegionShift];
  }

  // A sum of counts that moves whenever a byte of VRAM [first, last] is stored (the counts only
  // grow); `last` is clipped to VRAM.
  u64 vram_span(u32 first, u32 last) const {
    if (last >= kVramBytes) last = kVramBytes - 1;
    if (first > last) return 0;
    u64 sum = 0;
    if ((last >> kBlockShift) - (first >> kBlockShift) < 8) {
      for (u32 b = first >> kBlockShift; b <= last >> kBlockShift; ++b) sum += vram_block[b];
    } else {
      for (u32 r = first >> kRegionShift; r <= last >> kRegionShift; ++r) sum += vram_region[r];
    }
    return sum;
  }

  u64 pal;
  u64 oam;
  u64 vram;                   // every VRAM store
  u64 vram_block[kBlocks];    // VRAM stores by 2 KB block
  u64 vram_region[kRegions];  // and by 16 KB region

 private:
  static u64 next_base() {
    static std::atomic<u64> next{1};
    return next.fetch_add(1, std::memory_order_relaxed) << 40;
  }
};

}  // namespace gba
