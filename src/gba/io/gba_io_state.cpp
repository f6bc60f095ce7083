/*
 * Saves and restores the register block, timers and DMA state, and offers a hash and a line of
 * text for comparing two runs. serialize and deserialize must walk the same fields in the same
 * order, and kPrescaleOffset depends on that order too. payload_acceptable has to run before
 * deserialize, which overwrites the live fields without checking them.
 */
#include <cstdio>

#include "common/snapshot.h"
#include "gba/io/gba_io.h"

namespace gba {

namespace {

// Offset of the timer accumulators in the payload, and the largest value one
// can hold (the longest prescaler period is 1024 cycles).
constexpr u64 kPrescaleOffset = GbaIo::kSize + 1 + 8 + 32 + 32 + 8 + 8 + 8;
constexpr u32 kMaxPrescale = 1023;

// The top byte is widened to u32 first, because shifting it as an int could reach the sign bit.
u32 get32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

}  // namespace

void GbaIo::serialize(halvern::debug::SnapshotWriter& w) const {
  w.bytes(regs, kSize);
  w.boolean(halted);
  w.u64(io_unhandled);
  for (u64 v : dma_runs) w.u64(v);
  for (u64 v : dma_units) w.u64(v);
  for (u16 v : timer_reload) w.u16(v);
  for (u16 v : timer_counter) w.u16(v);
  for (u16 v : timer_control) w.u16(v);
  for (u32 v : timer_prescale) w.u32(v);
  for (u32 v : dma_src) w.u32(v);
  for (u32 v : dma_dst) w.u32(v);
}

bool GbaIo::payload_acceptable(const halvern::debug::SnapshotReader& r) {
  // The length is tested first because the loop reads straight through the cursor, without
  // advancing it.
  if (r.remaining() < kPayloadBytes) return false;
  for (u64 i = 0; i < 4; ++i)
    if (get32(r.cursor + kPrescaleOffset + 4 * i) > kMaxPrescale) return false;
  return true;
}

// Key states, the serial transfer and the pending DMA time are the run's, not the state's.
void GbaIo::deserialize(halvern::debug::SnapshotReader& r) {
  r.bytes(regs, kSize);
  halted = r.boolean();
  io_unhandled = r.u64();
  for (u64& v : dma_runs) v = r.u64();
  for (u64& v : dma_units) v = r.u64();
  for (u16& v : timer_reload) v = r.u16();
  for (u16& v : timer_counter) v = r.u16();
  for (u16& v : timer_control) v = r.u16();
  for (u32& v : timer_prescale) v = r.u32();
  for (u32& v : dma_src) v = r.u32();
  for (u32& v : dma_dst) v = r.u32();
}

// io_unhandled, dma_runs and dma_units are left out, so runs that differ only in those counters
// hash alike.
u64 GbaIo::cosim_hash() const {
  u64 h = 1469598103934665603ull;
  auto mix = [&h](u8 b) { h = (h ^ b) * 0x100000001B3ull; };
  // Mixes the low byte first whatever the host's byte order: 0x1234 as two bytes mixes 0x34, then
  // 0x12.
  auto mix_le = [&mix](u64 v, int bytes) {
    for (int i = 0; i < bytes; ++i) mix(static_cast<u8>(v >> (8 * i)));
  };
  for (u8 b : regs) mix(b);
  mix(halted ? 1 : 0);
  for (u16 v : timer_reload) mix_le(v, 2);
  for (u16 v : timer_counter) mix_le(v, 2);
  for (u16 v : timer_control) mix_le(v, 2);
  for (u32 v : timer_prescale) mix_le(v, 4);
  for (u32 v : dma_src) mix_le(v, 4);
  for (u32 v : dma_dst) mix_le(v, 4);
  return h;
}

// snprintf returns the length the whole text would have had, so len can pass size once a piece is
// cut. room() and at() then give 0 and null, and the loops stop. For a positive size, a result of
// size or more means the text was truncated.
int GbaIo::cosim_dump(char* buffer, int size) const {
  int len = 0;
  auto room = [&]() -> std::size_t { return len < size ? static_cast<std::size_t>(size - len) : 0; };
  auto at = [&]() { return len < size ? buffer + len : nullptr; };
  auto add = [&](int n) {
    if (n > 0) len += n;
  };
  add(std::snprintf(at(), room(), "ie %04x if %04x ime %d dispstat %04x waitcnt %04x halted %d", ie(), if_reg(),
                    ime() ? 1 : 0, dispstat(), load16(io_reg::kWaitcnt), halted ? 1 : 0));
  for (int t = 0; t < 4 && len < size; ++t)
    add(std::snprintf(at(), room(), " t%d_cnt %04x t%d_rld %04x t%d_ctl %04x t%d_acc %08x", t, timer_counter[t], t,
                      timer_reload[t], t, timer_control[t], t, timer_prescale[t]));
  for (int d = 0; d < 4 && len < size; ++d)
    add(std::snprintf(at(), room(), " d%d_src %08x d%d_dst %08x", d, dma_src[d], d, dma_dst[d]));
  if (len < size) add(std::snprintf(at(), room(), "\n"));
  return len;
}

}  // namespace gba
