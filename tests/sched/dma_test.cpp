// DMA paths beyond the immediate start: VBlank and HBlank transfers, the sound FIFO refill,
// the address-control table of each path, repeat, end interrupts and the destination watch.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gba/bus/gba_bus.h"

namespace sched_test {
namespace {

using gba::GbaBus;

u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

class DmaPathTest : public ::testing::Test {
 protected:
  DmaPathTest() : bus(std::make_unique<GbaBus>()) {
    bus->io.bus = bus.get();
    for (u32 i = 0; i < 0x400; ++i) bus->ewram[i] = static_cast<u8>(i * 3 + 1);
  }

  void program(int c, u32 sad, u32 dad, u16 count, u16 control) {
    const u32 base = 0x0B0 + 12 * static_cast<u32>(c);
    bus->io.write32(base, sad);
    bus->io.write32(base + 4, dad);
    bus->io.write16(base + 8, count);
    bus->io.write16(base + 10, control);
  }
  u16 control(int c) { return bus->io.read16(0x0BA + 12 * static_cast<u32>(c)); }
  u32 src_word(u32 offset) { return le32(bus->ewram + offset); }
  u32 src_half(u32 offset) { return static_cast<u32>(bus->ewram[offset] | (bus->ewram[offset + 1] << 8)); }
  u32 dst_word(u32 offset) { return le32(bus->iwram + offset); }
  u32 dst_half(u32 offset) { return static_cast<u32>(bus->iwram[offset] | (bus->iwram[offset + 1] << 8)); }

  std::unique_ptr<GbaBus> bus;
};

// The timed column of the address-control table, for both unit sizes.
TEST_F(DmaPathTest, TimedTransferFollowsTheAddressControlTable) {
  struct Case {
    const char* what;
    u16 control;      // start timing, repeat, size and address controls (enable added)
    u32 sad, dad;     // EWRAM source offset, IWRAM destination offset
    u32 src_after;    // dma_src offset afterwards
    u32 dst_after;    // dma_dst offset afterwards
    u32 written[4];   // IWRAM offsets of units 0..3 (all the same when fixed)
    u32 read[4];      // EWRAM offsets they came from
  };
  const Case cases[] = {
      {"word, both increment", 0x1400, 0x10, 0x40, 0x20, 0x50, {0x40, 0x44, 0x48, 0x4C}, {0x10, 0x14, 0x18, 0x1C}},
      {"word, both decrement", 0x14A0, 0x1C, 0x4C, 0x0C, 0x3C, {0x4C, 0x48, 0x44, 0x40}, {0x1C, 0x18, 0x14, 0x10}},
      {"word, fixed source", 0x1500, 0x10, 0x40, 0x10, 0x50, {0x40, 0x44, 0x48, 0x4C}, {0x10, 0x10, 0x10, 0x10}},
      {"word, source control 3 is fixed here", 0x1580, 0x10, 0x40, 0x10, 0x50, {0x40, 0x44, 0x48, 0x4C},
       {0x10, 0x10, 0x10, 0x10}},
      {"word, fixed destination", 0x1440, 0x10, 0x40, 0x20, 0x40, {0x40, 0x40, 0x40, 0x40}, {0x1C, 0x1C, 0x1C, 0x1C}},
      {"half, both increment", 0x1000, 0x10, 0x40, 0x18, 0x48, {0x40, 0x42, 0x44, 0x46}, {0x10, 0x12, 0x14, 0x16}},
      {"half, decrement source, destination control 3", 0x10E0, 0x16, 0x40, 0x0E, 0x48, {0x40, 0x42, 0x44, 0x46},
       {0x16, 0x14, 0x12, 0x10}},
      {"half, misaligned addresses round down", 0x1000, 0x11, 0x41, 0x18, 0x48, {0x40, 0x42, 0x44, 0x46},
       {0x10, 0x12, 0x14, 0x16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(bus->iwram, 0, 0x100);
    const bool word = (c.control & 0x0400) != 0;
    program(0, 0x02000000 + c.sad, 0x03000000 + c.dad, 4, static_cast<u16>(0x8000 | c.control));
    EXPECT_EQ(bus->io.dma_runs[0], 0u);
    const u64 runs = bus->io.dma_runs[0];
    bus->io.run_timed_dma(2);  // HBlank does not match VBlank timing
    EXPECT_EQ(bus->io.dma_runs[0], runs);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->io.dma_runs[0], runs + 1);
    EXPECT_EQ(bus->io.dma_units[0], 4u);
    for (int i = 0; i < 4; ++i) {
      if (c.written[i] == c.written[3] && i < 3) continue;  // fixed: only the last unit stays
      EXPECT_EQ(word ? dst_word(c.written[i]) : dst_half(c.written[i]),
                word ? src_word(c.read[i]) : src_half(c.read[i]))
          << "unit " << i;
    }
    EXPECT_EQ(bus->io.dma_src[0], 0x02000000 + c.src_after);
    EXPECT_EQ(bus->io.dma_dst[0], 0x03000000 + c.dst_after);
    // Without repeat the channel ends after one transfer.
    EXPECT_EQ(control(0) & 0x8000, 0);
    bus->io.run_timed_dma(1);
    EXPECT_EQ(bus->io.dma_runs[0], runs + 1);
    bus->io.dma_runs[0] = 0;
    bus->io.dma_units[0] = 0;
  }
}

TEST_F(DmaPathTest, RepeatingHblankChannelReloadsOnlyWithDestinationControlThree) {
  // Destination control 3: every HBlank writes from the starting destination again.
  program(0, 0x02000000, 0x03000001, 2, 0xA260);
  for (int line = 0; line < 3; ++line) bus->io.run_timed_dma(2);
  EXPECT_EQ(bus->io.dma_runs[0], 3u);
  EXPECT_EQ(control(0), 0xA260);
  EXPECT_EQ(bus->io.dma_dst[0], 0x03000001u);  // reloaded as DAD & 0x0FFFFFFF
  EXPECT_EQ(dst_half(0), src_half(8));         // third run: source continued to 8..11
  EXPECT_EQ(dst_half(2), src_half(10));
  EXPECT_EQ(dst_half(4), 0u);
  EXPECT_EQ(bus->io.dma_src[0], 0x0200000Cu);

  // Destination control 0: each HBlank continues where the previous one stopped.
  program(1, 0x02000000, 0x03000100, 2, 0xA200);
  for (int line = 0; line < 3; ++line) bus->io.run_timed_dma(2);
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(dst_half(0x100 + 2 * i), src_half(2 * i)) << i;
  EXPECT_EQ(bus->io.dma_dst[1], 0x0300010Cu);
}

TEST_F(DmaPathTest, TimedChannelsRunInChannelOrderWithTheirCostAndEndInterrupts) {
  // Channel 2 then channel 0 into the same word: channel order decides the last value.
  program(2, 0x02000010, 0x03000000, 1, 0xD400);
  program(0, 0x02000020, 0x03000000, 1, 0xD400);
  program(3, 0x02000030, 0x02010000, 0, 0x9000);  // count 0 on channel 3: 0x10000 halfwords
  bus->io.write16(0x202, 0xFFFF);
  bus->io.run_timed_dma(1);
  EXPECT_EQ(dst_word(0), src_word(0x10));  // channel 0 ran first, channel 2 wrote last
  EXPECT_EQ(bus->io.if_reg(), 0x0100 | 0x0400);
  EXPECT_EQ(bus->io.dma_units[3], 0x10000u);
  const u32 expected = bus->io.dma_transfer_cost(0x02000020, 0x03000000, true, 1) +
                       bus->io.dma_transfer_cost(0x02000010, 0x03000000, true, 1) +
                       bus->io.dma_transfer_cost(0x02000030, 0x02010000, false, 0x10000);
  EXPECT_EQ(bus->io.dma_cycles, expected);
  // Count 0 on channels 0-2 means 0x4000 units.
  program(1, 0x02000000, 0x03000000, 0, 0x9000);
  bus->io.run_timed_dma(1);
  EXPECT_EQ(bus->io.dma_units[1], 0x4000u);
  // Special timing is never run by the scheduler's two calls.
  program(0, 0x02000000, 0x03000000, 1, 0xB000);
  bus->io.run_timed_dma(1);
  bus->io.run_timed_dma(2);
  EXPECT_EQ(bus->io.dma_runs[0], 1u);
}

TEST_F(DmaPathTest, SoundFifoRefillMovesFourWordsToAFixedDestination) {
  struct Case {
    const char* what;
    int channel;
    u16 control;
    u64 runs;
    u32 src_after;  // relative to the start
    u32 last_word;  // relative to the start
  };
  // The destination is IWRAM here so the words can be read back; real use points it at a FIFO.
  const Case cases[] = {
      {"channel 1, source up", 1, 0xF640, 1, 0x10, 0x0C},
      {"channel 2, source control 3 goes up", 2, 0xF7C0, 1, 0x10, 0x0C},
      {"channel 1, source down", 1, 0xF6C0, 1, 0xFFFFFFF0u, 0xFFFFFFF4u},
      {"channel 2, source fixed", 2, 0xF740, 1, 0x00, 0x00},
      {"destination control is ignored", 1, 0xF600, 1, 0x10, 0x0C},
      {"16-bit units are never serviced", 1, 0xF240, 0, 0x00, 0},
      {"not special timing", 2, 0xD640, 0, 0x00, 0},
      {"channel disabled", 1, 0x7640, 0, 0x00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bus = std::make_unique<GbaBus>();
    bus->io.bus = bus.get();
    for (u32 i = 0; i < 0x40; ++i) bus->ewram[0x100 + i] = static_cast<u8>(i + 7);
    for (u32 i = 0; i < 0x10; ++i) bus->ewram[0xF0 + i] = static_cast<u8>(0xA0 + i);
    program(c.channel, 0x02000100, 0x03000040, 0, c.control);
    bus->io.run_sound_fifo_dma(c.channel);
    bus->io.run_sound_fifo_dma(c.channel == 1 ? 0 : 3);  // only channels 1 and 2 refill
    EXPECT_EQ(bus->io.dma_runs[c.channel], c.runs);
    if (c.runs == 0) {
      EXPECT_EQ(dst_word(0x40), 0u);
      continue;
    }
    EXPECT_EQ(bus->io.dma_units[c.channel], 4u);
    // All four words went to the same fixed word; the last one stays there.
    EXPECT_EQ(dst_word(0x40), src_word(0x100 + c.last_word));
    EXPECT_EQ(dst_word(0x44), 0u);
    EXPECT_EQ(bus->io.dma_src[c.channel], 0x02000100u + c.src_after);
    EXPECT_EQ(bus->io.dma_dst[c.channel], 0x03000040u);
    EXPECT_EQ(bus->io.dma_cycles, bus->io.dma_transfer_cost(0x02000100, 0x03000040, true, 4));
    EXPECT_EQ(bus->io.if_reg(), 0x0100 << c.channel);
    EXPECT_EQ(control(c.channel) & 0x8000, 0x8000);  // stays enabled
  }
}

TEST_F(DmaPathTest, SoundFifoRefillStartsFromTheRegistersWhenNeverLoaded) {
  // A zero internal source or destination falls back to SAD and DAD.
  bus->io.write32(0x0BC, 0x02000100);
  bus->io.write32(0x0C0, 0x03000040);
  bus->io.write16(0x0C6, 0xB600);
  bus->io.dma_src[1] = 0;
  bus->io.dma_dst[1] = 0;
  bus->io.run_sound_fifo_dma(1);
  EXPECT_EQ(bus->io.dma_src[1], 0x02000110u);
  EXPECT_EQ(bus->io.dma_dst[1], 0x03000040u);
  // Later refills continue from the internal source.
  bus->io.run_sound_fifo_dma(1);
  EXPECT_EQ(bus->io.dma_src[1], 0x02000120u);
  EXPECT_EQ(dst_word(0x40), src_word(0x11C));
}

TEST_F(DmaPathTest, NothingRunsWithoutABus) {
  program(0, 0x02000000, 0x03000000, 1, 0x9000);
  bus->io.bus = nullptr;
  bus->io.run_timed_dma(1);
  bus->io.run_sound_fifo_dma(1);
  EXPECT_EQ(bus->io.dma_runs[0] + bus->io.dma_runs[1], 0u);
}

TEST(DmaWatchDeathTest, PrintsEveryWriteToTheWatchedDestination) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("HALVERN_DMA_WATCH_ADDR", "0x03000000", 1);
        auto bus = std::make_unique<GbaBus>();
        bus->io.bus = bus.get();
        bus->ewram[0] = 0x34;
        bus->ewram[1] = 0x12;
        bus->ewram[2] = 0x78;
        bus->ewram[3] = 0x56;
        // Immediate: two halfwords to a fixed destination, both hit.
        bus->io.write32(0x0D4, 0x02000000);
        bus->io.write32(0x0D8, 0x03000000);
        bus->io.write16(0x0DC, 2);
        bus->io.write16(0x0DE, 0x8040);
        // VBlank: one word, the destination is hit once.
        bus->io.write32(0x0B0, 0x02000000);
        bus->io.write32(0x0B4, 0x03000000);
        bus->io.write16(0x0B8, 2);
        bus->io.write16(0x0BA, 0x9400);
        bus->io.run_timed_dma(1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "\\[dma-watch\\] ch=3 dad=0x03000000 \\(hit 0x03000000\\) src=0x02000000 val=0x00001234 size=2 word=0/2 "
      "cnt_h=0x8040\n"
      "\\[dma-watch\\] ch=3 dad=0x03000000 \\(hit 0x03000000\\) src=0x02000002 val=0x00005678 size=2 word=1/2 "
      "cnt_h=0x8040\n"
      "\\[dma-watch:timed\\] mode=1 ch=0 dad=0x03000000 src=0x02000000 val=0x56781234 size=4 word=0/2 "
      "cnt_h=0x9400\n$");
}

}  // namespace
}  // namespace sched_test
