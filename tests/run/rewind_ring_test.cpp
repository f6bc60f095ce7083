// The rewind history over a real console state: what a rewind restores is byte for byte the
// state captured then, the ring keeps no more than its size, and requests without an entry
// 60 frames old are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/core/clock.h"
#include "runtime/frontend/rewind_ring.h"

namespace halvern {
namespace {

struct Console {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  u64 steps = 0, cycles = 0, sync = 0;
  // As the run set-up leaves them: no clock, no mapper on this small image.
  Console() {
    static const u8 rom[256] = {};
    bus->matrix.configure(rom, sizeof rom);
    bus->rtc.configure(rom, sizeof rom);
    // The clock's state is its current reading; a host clock would make two saves a second
    // apart differ.
    bus->rtc.set_emulated_clock(1'700'000'000, 0);
  }
  debug::SnapshotContext ctx() {
    debug::SnapshotContext c;
    c.bus = bus.get();
    c.ppu = ppu.get();
    c.rom_sha1 = "";
    c.steps = &steps;
    c.cycles = &cycles;
    c.sync_frames = &sync;
    return c;
  }
  // The game moves on: new frame number, new memory, new registers.
  void play_to(u64 frame) {
    ppu->frame_count = frame;
    bus->ewram[frame % 1000] = static_cast<u8>(frame);
    g_cpu.R[0] = static_cast<u32>(frame * 3);
    steps = frame * 7;
  }
  std::vector<u8> state() {
    std::vector<u8> out;
    std::string error;
    EXPECT_TRUE(debug::save_state_bytes(ctx(), &out, &error)) << error;
    return out;
  }
};

TEST(RewindRing, CapacityCoversTheHistoryPlusOne) {
  const struct {
    u64 seconds, interval, capacity;
  } cases[] = {{0, 15, 0}, {1, 15, 5}, {1, 0, 61}, {1, 1, 61}, {2, 7, 19}, {10, 15, 41}};
  for (const auto& c : cases) {
    RewindRing ring(c.seconds, c.interval, 0);
    EXPECT_EQ(ring.capacity(), c.capacity) << c.seconds << "s/" << c.interval;
    EXPECT_EQ(ring.due(0), c.capacity != 0);
  }
}

TEST(RewindRing, RewindRestoresTheCapturedStateExactlyAndDropsNewerOnes) {
  Console game;
  RewindRing ring(1, 15, 0);
  std::vector<std::vector<u8>> captured(200);
  for (u64 f = 0; f <= 100; ++f) {
    game.play_to(f);
    if (ring.due(f)) {
      ring.capture(game.ctx(), f);
      captured[f] = game.state();
    }
    EXPECT_LE(ring.size(), ring.capacity());
  }
  // Frames 0 .. 90 were captured; five remain.
  ASSERT_EQ(ring.size(), 5u);
  EXPECT_EQ(ring.frame(0), 30u);
  EXPECT_EQ(ring.frame(4), 90u);
  EXPECT_EQ(ring.bytes(0), captured[30]);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(ring.step_back(game.ctx(), 100));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(game.ppu->frame_count, 30u);
  EXPECT_TRUE(game.state() == captured[30]);
  ASSERT_EQ(ring.size(), 1u);
  ring.resume_after(30);
  EXPECT_EQ(ring.next_capture(), 45u);

  // Nothing is 60 frames older than frame 30 any more (0 and 15 went when the ring was full).
  game.play_to(31);
  const std::vector<u8> before = game.state();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ring.step_back(game.ctx(), 31));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[halvern:runtime] rewind history is not ready yet\n");
  EXPECT_EQ(game.state(), before);
}

TEST(RewindRing, EmptyOrClearedHistoryIsNotReady) {
  Console game;
  RewindRing off(0, 15, 0);
  EXPECT_FALSE(off.due(500));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(off.step_back(game.ctx(), 500));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[halvern:runtime] rewind history is not ready yet\n");

  RewindRing ring(1, 15, 10);
  EXPECT_FALSE(ring.due(9));
  game.play_to(10);
  ring.capture(game.ctx(), 10);
  ring.clear(200);
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.next_capture(), 200u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ring.step_back(game.ctx(), 300));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[halvern:runtime] rewind history is not ready yet\n");
}

}  // namespace
}  // namespace halvern
