// Instruction fingerprints: a very large ring of per-instruction register snapshots,
// saved as a "GFP1" file or a CSV tail to compare runs instruction by instruction.
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/runtime_core.h"

namespace halvern {

namespace {

// Keeps the newest 8388608 register snapshots in a ring: runtime_insn_fp appends one and, once the
// ring is full, overwrites the oldest. The write index and the count alone tell which slots are
// valid. The savers and the query find their first slot through oldest and walk forward, so
// results come out in execution order. Nothing here locks, so recording must not overlap with
// reading or clearing.
static_assert(std::endian::native == std::endian::little, "GFP1 records are written as they lie in memory");

constexpr u32 kCapacity = kFingerprintCapacity;
constexpr u32 kMagic = 0x31504647;  // "GFP1"

// Allocated at the first fingerprint and kept for the rest of the process.
RuntimeFingerprint* g_fp_ring;
u32 g_fp_write;
u32 g_fp_count;

// Slot of the oldest among the newest count entries; count must not exceed kCapacity. Adding
// kCapacity first keeps the unsigned difference from wrapping: write index 3 and count 5 give slot
// 8388606.
inline u32 oldest(u32 count) { return (g_fp_write + kCapacity - count) % kCapacity; }

}  // namespace

void runtime_fp_clear() {
  g_fp_write = 0;
  g_fp_count = 0;
}

}  // namespace halvern

using namespace halvern;

extern "C" {

void runtime_insn_fp(void) {
  if (!g_fp_ring) {
    g_fp_ring = static_cast<RuntimeFingerprint*>(std::calloc(kCapacity, sizeof(RuntimeFingerprint)));
    if (!g_fp_ring) {
      // Without memory the snapshot is dropped and instruction tracing is switched off.
      g_runtime_insn_trace = 0;
      return;
    }
  }
  RuntimeFingerprint& f = g_fp_ring[g_fp_write];
  f.cycles = g_runtime_cycles;
  f.pc = g_cpu.R[15];
  f.cpsr = g_cpu.cpsr;
  std::memcpy(f.r, g_cpu.R, sizeof f.r);
  g_fp_write = (g_fp_write + 1) % kCapacity;
  if (g_fp_count < kCapacity) ++g_fp_count;
}

void runtime_fp_reset(void) { runtime_fp_clear(); }

u32 runtime_fp_count(void) { return g_fp_count; }

u32 runtime_fp_save_file(const char* path) {
  if (!path || !g_fp_ring || g_fp_count == 0) return 0;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  const u32 head[2] = {kMagic, sizeof(RuntimeFingerprint)};
  const u64 count = g_fp_count;
  bool ok = std::fwrite(head, sizeof head, 1, f) == 1 && std::fwrite(&count, sizeof count, 1, f) == 1;
  // Oldest first: the part after the write index, then the part before it.
  const u32 start = oldest(g_fp_count);
  // With a full ring and write index 3, start is 3, so 8388605 records go out here and the
  // remaining 3 from slot 0.
  const u32 first = start + g_fp_count <= kCapacity ? g_fp_count : kCapacity - start;
  ok = ok && std::fwrite(g_fp_ring + start, sizeof(RuntimeFingerprint), first, f) == first;
  const u32 rest = g_fp_count - first;
  ok = ok && (rest == 0 || std::fwrite(g_fp_ring, sizeof(RuntimeFingerprint), rest, f) == rest);
  // fclose comes first in the expression so the file is closed even after a failed write, and a
  // failed final flush also yields 0.
  ok = std::fclose(f) == 0 && ok;
  return ok ? g_fp_count : 0;
}

u32 runtime_fp_save_tail_csv(const char* path, u32 n) {
  if (!path || !g_fp_ring || g_fp_count == 0) return 0;
  const u32 rows = (n == 0 || n > g_fp_count) ? g_fp_count : n;
  std::FILE* f = std::fopen(path, "w");
  if (!f) return 0;
  std::fputs("idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15\n", f);
  u32 i = oldest(rows);
  for (u32 k = 0; k < rows; ++k, i = (i + 1) % kCapacity) {
    const RuntimeFingerprint& r = g_fp_ring[i];
    std::fprintf(f, "%u,%llu,0x%08X,0x%08X", k, static_cast<unsigned long long>(r.cycles), r.pc, r.cpsr);
    for (u32 reg : r.r) std::fprintf(f, ",0x%08X", reg);
    std::fputc('\n', f);
  }
  std::fclose(f);
  return rows;
}

// Fills out with the cycle counts of the oldest matches; once n are found, newer ones are left
// out.
u32 runtime_fp_query_pc(u32 pc, u32 n, u64* out) {
  if (!g_fp_ring || g_fp_count == 0 || !out || n == 0) return 0;
  u32 found = 0;
  u32 i = oldest(g_fp_count);
  for (u32 k = 0; k < g_fp_count && found < n; ++k, i = (i + 1) % kCapacity) {
    if (g_fp_ring[i].pc == pc) out[found++] = g_fp_ring[i].cycles;
  }
  return found;
}

}  // extern "C"
