/*
 * Keeps the newest I/O register writes in a process-wide ring when an environment variable asks
 * for it. Writes are numbered from 0 by a running total whose low bits pick the slot, so a query
 * by number can tell which entries have been overwritten.
 */
#include <algorithm>
#include <cstdlib>
#include <new>

#include "gba/io/gba_io.h"
#include "gba/io/runtime_stamp.h"

namespace gba {

namespace {

MmioCapEntry* g_mmio_ring = nullptr;
u64 g_mmio_write = 0;

bool read_switch() {
  const char* cap = std::getenv("HALVERN_MMIO_CAP");
  if (cap && cap[0] != '\0' && cap[0] != '0') return true;
  const char* dump = std::getenv("HALVERN_MMIO_DUMP");
  // Any non-empty value counts here, even 0, unlike the variable above.
  return dump && dump[0] != '\0';
}

}  // namespace

bool gba_mmio_cap_enabled() {
  static const bool on = read_switch();
  return on;
}

u64 gba_mmio_cap_total() { return g_mmio_write; }

u64 gba_mmio_cap_oldest() {
  if (!gba_mmio_cap_enabled()) return 0;
  return g_mmio_write > kMmioCapCapacity ? g_mmio_write - kMmioCapCapacity : 0;
}

u64 gba_mmio_cap_query(u64 start, u64 max, MmioCapEntry* out, u64& first) {
  first = start;
  if (!gba_mmio_cap_enabled() || !g_mmio_ring || max == 0 || !out) return 0;
  const u64 total = g_mmio_write;
  const u64 oldest = total < kMmioCapCapacity ? 0 : total - kMmioCapCapacity;
  // After 0x40005 writes the oldest kept is 5, so a start of 2 moves to 5 and first reports it.
  const u64 i = std::max(start, oldest);
  first = i;
  if (i >= total) return 0;
  const u64 n = std::min(max, total - i);
  for (u64 k = 0; k < n; ++k) out[k] = g_mmio_ring[(i + k) & (kMmioCapCapacity - 1)];
  return n;
}

// Called before the write takes effect; the ring is allocated at the first
// captured write and kept for the life of the process.
void GbaIo::capture_write(u32 offset, u32 value, u8 width) {
  if (!gba_mmio_cap_enabled()) return;
  if (!g_mmio_ring) {
    g_mmio_ring = new (std::nothrow) MmioCapEntry[kMmioCapCapacity]();
    // A failed allocation drops the write uncounted, and the next write tries again.
    if (!g_mmio_ring) return;
  }
  MmioCapEntry& e = g_mmio_ring[g_mmio_write & (kMmioCapCapacity - 1)];
  e.cycle = stamp_cycles();
  e.addr = 0x04000000u + offset;
  e.value = value;
  e.size = width;
  e.pc = stamp_pc();
  ++g_mmio_write;
}

}  // namespace gba
