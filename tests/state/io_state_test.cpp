/*
 * Checks how the GBA I/O register file is saved, restored, hashed and dumped, and how writes to it
 * are captured. The payload tests fill a GbaIo from a seed with scribble, turn it into bytes with
 * payload, and compare those bytes, or a second object loaded from them, with the first. The
 * capture tests share one process-wide log, so each notes the running total first and measures
 * from that base.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "common/snapshot.h"
#include "gba/io/gba_io.h"

namespace {

using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

// Values depend on both seed and index, so a swapped or skipped element shows up. The parity of
// the seed decides halted and sio_active: tests that load one object into another use seeds of
// opposite parity (3 and 8, 4 and 9) so that these flags differ beforehand.
void scribble(gba::GbaIo& io, u32 seed) {
  for (u32 i = 0; i < gba::GbaIo::kSize; ++i) io.regs[i] = static_cast<u8>(i * 7 + seed);
  io.halted = seed & 1;
  io.io_unhandled = 0x1111111111ull * seed;
  for (int i = 0; i < 4; ++i) {
    io.dma_runs[i] = seed * 100 + i;
    // Wider than 32 bits, so saving only the low word would be noticed.
    io.dma_units[i] = 0xABCDEF00000ull + seed + i;
    io.timer_reload[i] = static_cast<u16>(0x1000 * i + seed);
    io.timer_counter[i] = static_cast<u16>(0x2000 * i + seed);
    io.timer_control[i] = static_cast<u16>(0x00C0 + i + seed);
    // Kept below 1024, because payload_acceptable refuses larger accumulators.
    io.timer_prescale[i] = (seed * 37 + i) % 1024;
    io.dma_src[i] = 0x02000000u + seed + i;
    io.dma_dst[i] = 0x06000000u + seed + i;
  }
  io.host_keys = static_cast<u16>(0x3F0 + seed % 16);
  io.synthesized_keys = static_cast<u16>(0x30F + seed % 16);
  io.sio_active = seed & 1;
  io.sio_remaining = seed;
  io.dma_cycles = seed * 3;
}

std::vector<u8> payload(const gba::GbaIo& io) {
  SnapshotWriter w;
  io.serialize(w);
  return w.buffer;
}

TEST(IoPayload, RoundTripKeepsTheRunsOwnParts) {
  gba::GbaIo a, b;
  scribble(a, 3);
  scribble(b, 8);
  const std::vector<u8> bytes = payload(a);
  // 1024 registers, 1 for halted, 8 for io_unhandled, 64 for the DMA counts, 24 for reload,
  // counter and control, and 48 for prescale, source and destination.
  ASSERT_EQ(bytes.size(), 1169u);
  EXPECT_EQ(gba::GbaIo::kPayloadBytes, 1169u);
  SnapshotReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(gba::GbaIo::payload_acceptable(r));
  b.deserialize(r);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  // Saving b again compares every saved field at once, including those with no check of their own.
  EXPECT_EQ(payload(b), bytes);
  EXPECT_EQ(b.cosim_hash(), a.cosim_hash());
  // Keys, the serial transfer and pending DMA time stay with the run.
  EXPECT_EQ(b.host_keys, 0x3F0 + 8);
  EXPECT_EQ(b.synthesized_keys, 0x30F + 8);
  // Seed 3 set this flag in a and seed 8 cleared it in b, so a loaded value would show as true.
  EXPECT_FALSE(b.sio_active);
  EXPECT_EQ(b.sio_remaining, 8u);
  EXPECT_EQ(b.dma_cycles, 24u);
}

// A round trip would still pass if saving and loading changed their order together; fixed offsets
// catch that.
TEST(IoPayload, FieldOffsets) {
  gba::GbaIo io;
  scribble(io, 5);
  const std::vector<u8> bytes = payload(io);
  // memcpy is needed because offsets such as 1025 are not aligned for the type read.
  auto at64 = [&](std::size_t o) {
    u64 v;
    std::memcpy(&v, &bytes[o], 8);
    return v;
  };
  auto at32 = [&](std::size_t o) {
    u32 v;
    std::memcpy(&v, &bytes[o], 4);
    return v;
  };
  auto at16 = [&](std::size_t o) {
    u16 v;
    std::memcpy(&v, &bytes[o], 2);
    return v;
  };
  EXPECT_EQ(bytes[1024], 1);
  EXPECT_EQ(at64(1025), io.io_unhandled);
  EXPECT_EQ(at64(1033 + 8 * 3), io.dma_runs[3]);
  EXPECT_EQ(at64(1065 + 8 * 1), io.dma_units[1]);
  EXPECT_EQ(at16(1097 + 2 * 2), io.timer_reload[2]);
  EXPECT_EQ(at16(1105 + 2 * 3), io.timer_counter[3]);
  EXPECT_EQ(at16(1113), io.timer_control[0]);
  EXPECT_EQ(at32(1121 + 4 * 2), io.timer_prescale[2]);
  EXPECT_EQ(at32(1137 + 4 * 1), io.dma_src[1]);
  EXPECT_EQ(at32(1153 + 4 * 3), io.dma_dst[3]);
}

TEST(IoPayload, AcceptanceChecksSizeAndTimerAccumulators) {
  gba::GbaIo io;
  scribble(io, 2);
  std::vector<u8> bytes = payload(io);
  EXPECT_FALSE(gba::GbaIo::payload_acceptable(SnapshotReader(bytes.data(), 1168)));
  EXPECT_FALSE(gba::GbaIo::payload_acceptable(SnapshotReader(bytes.data(), 1024)));
  EXPECT_FALSE(gba::GbaIo::payload_acceptable(SnapshotReader()));
  bytes[1121 + 4 * 3] = 0xFF;
  bytes[1121 + 4 * 3 + 1] = 0x03;  // 1023 still fits
  EXPECT_TRUE(gba::GbaIo::payload_acceptable(SnapshotReader(bytes.data(), bytes.size())));
  // The field becomes 0x0400, or 1024, the first value refused. Its two upper bytes are already
  // zero, since scribble stored 77 there.
  bytes[1121 + 4 * 3] = 0x00;
  bytes[1121 + 4 * 3 + 1] = 0x04;
  EXPECT_FALSE(gba::GbaIo::payload_acceptable(SnapshotReader(bytes.data(), bytes.size())));
}

TEST(IoPayload, ShortPayloadLoadsWhatItHolds) {
  gba::GbaIo a, b;
  scribble(a, 4);
  scribble(b, 9);
  const std::vector<u8> bytes = payload(a);
  // Only the register block is offered, so every later field runs past the end.
  SnapshotReader r(bytes.data(), 1024);
  b.deserialize(r);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(std::memcmp(b.regs, a.regs, 1024), 0);
  // Seed 9 had set halted and left the fields below non-zero, so the zeros come from the load
  // itself.
  EXPECT_FALSE(b.halted);
  EXPECT_EQ(b.io_unhandled, 0u);
  EXPECT_EQ(b.timer_prescale[3], 0u);
  EXPECT_EQ(b.dma_dst[0], 0u);
}

TEST(IoCosim, HashAndDump) {
  gba::GbaIo io;
  std::memset(io.regs, 0, sizeof io.regs);
  u64 h = 1469598103934665603ull;
  // A zero byte leaves the xor without effect, but each one still multiplies, so the number of
  // bytes hashed matters. The 72 equals the size of the three 16-bit timer arrays plus prescale,
  // source and destination.
  for (int i = 0; i < 1024 + 1 + 72; ++i) h = (h ^ 0) * 0x100000001B3ull;
  EXPECT_EQ(io.cosim_hash(), h);
  io.timer_prescale[1] = 1;
  EXPECT_NE(io.cosim_hash(), h);

  io.regs[0x200] = 0x01;
  io.regs[0x208] = 0x01;
  io.halted = true;
  char buf[512];
  const int n = io.cosim_dump(buf, sizeof buf);
  const std::string text(buf);
  EXPECT_EQ(n, static_cast<int>(text.size()));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(text.rfind("ie 0001 if 0000 ime 1 dispstat 0000 waitcnt 0000 "
                       "halted 1 t0_cnt 0000",
                       0),
            0u);
  EXPECT_NE(text.find(" t1_acc 00000001"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // Room for seven characters and the terminator, yet the result is 57, the full length of the
  // first piece of text.
  char small[8];
  // Once the text passes the size nothing further is formatted.
  EXPECT_EQ(io.cosim_dump(small, sizeof small), static_cast<int>(text.find(" t0_cnt")));
  EXPECT_EQ(std::string(small), "ie 0001");
}

// The capture switch is read once per process, so this executable turns it on
// before the first write; no other test here depends on capture being off.
const bool g_capture_on = [] {
  // This runs during static initialisation, before any test body; the last argument replaces an
  // inherited value.
  setenv("HALVERN_MMIO_CAP", "1", 1);
  return true;
}();

TEST(IoCapture, EveryAcceptedWriteOnceBeforeItTakesEffect) {
  ASSERT_TRUE(g_capture_on);
  ASSERT_TRUE(gba::gba_mmio_cap_enabled());
  gba::GbaIo io;
  const u64 base = gba::gba_mmio_cap_total();
  io.write32(0x0B8, 0x12345678);  // one word entry, though it is split in halves
  io.write16(0x200, 0x0003);
  io.write8(0x410, 0x5A);  // capture only
  io.write8(0x500, 1);     // outside the file: not captured
  io.write16(0x3FF, 1);
  ASSERT_EQ(gba::gba_mmio_cap_total(), base + 3);
  gba::MmioCapEntry out[4];
  u64 first = 0;
  ASSERT_EQ(gba::gba_mmio_cap_query(base, 4, out, first), 3u);
  EXPECT_EQ(first, base);
  EXPECT_EQ(out[0].addr, 0x040000B8u);
  EXPECT_EQ(out[0].value, 0x12345678u);
  EXPECT_EQ(out[0].size, 4u);
  EXPECT_EQ(out[1].addr, 0x04000200u);
  EXPECT_EQ(out[1].size, 2u);
  EXPECT_EQ(out[2].addr, 0x04000410u);
  EXPECT_EQ(out[2].value, 0x5Au);
  EXPECT_EQ(out[2].size, 1u);
  EXPECT_EQ(io.regs[0x410 & 0x3FF],
            0);  // the capture-only address changes nothing
  // Asking for no entries yields none; starting at the total also yields none and reports that
  // position in first.
  EXPECT_EQ(gba::gba_mmio_cap_query(base, 0, out, first), 0u);
  EXPECT_EQ(gba::gba_mmio_cap_query(base + 3, 4, out, first), 0u);
  EXPECT_EQ(first, base + 3);
}

TEST(IoCapture, RingKeepsTheNewest) {
  gba::GbaIo io;
  const u64 base = gba::gba_mmio_cap_total();
  for (u32 i = 0; i < 300000; ++i) io.write16(0x010, static_cast<u16>(i));
  const u64 total = gba::gba_mmio_cap_total();
  ASSERT_EQ(total, base + 300000);
  EXPECT_EQ(gba::gba_mmio_cap_oldest(), total - 262144);
  gba::MmioCapEntry out[10];
  u64 first = 0;
  // Entry 0 has been overwritten, so the query moves its start up to the oldest one kept, base +
  // 37856. The value written there was the loop index, 37856.
  ASSERT_EQ(gba::gba_mmio_cap_query(0, 10, out, first), 10u);
  EXPECT_EQ(first, total - 262144);
  EXPECT_EQ(out[0].value, static_cast<u32>(static_cast<u16>(first - base)));
  EXPECT_EQ(out[9].value, static_cast<u32>(static_cast<u16>(first - base + 9)));
}

}  // namespace
