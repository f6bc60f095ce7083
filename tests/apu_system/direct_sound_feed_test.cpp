// Direct Sound through the whole console: a timer's overflows play a FIFO byte by byte
// while the sound DMA refills it from EWRAM, all stepped by the device scheduler.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "sched/console.h"

namespace {

using sched_test::Console;

constexpr u32 kBuffer = 0x02000000;
constexpr u32 kBufferBytes = 2048;

// The stream: signed bytes of both signs.
s8 stream_byte(u32 i) { return static_cast<s8>(static_cast<int>((i * 37 + 11) % 255) - 127); }

// Records each four-word burst into a FIFO: the device time it came at and the words the
// FIFO held just before it.
struct BurstRecorder : gba::BusWriteObserver {
  bool on_bus_write(u8, u32, u32 address, u8 width, u32, u32) override {
    if (address != fifo_address) return false;
    EXPECT_EQ(width, 4u);
    if (writes++ % 4 == 0) {
      const u32 n = audio->samples_per_event();
      times.push_back((audio->samples_generated / n - 1) * gba::GbaAudio::kCyclesPerEvent + audio->cycle_accum);
      counts.push_back(audio->debug_fifo_state(fifo).count);
    }
    return false;
  }
  gba::GbaAudio* audio = nullptr;
  u32 fifo_address = 0;
  int fifo = 0;
  u32 writes = 0;
  std::vector<u64> times;
  std::vector<u8> counts;
};

struct FeedCase {
  const char* name;
  u16 soundbias;
  int fifo;         // 0 A, 1 B
  int timer;        // 0 or 1
  u32 timer_period; // cycles per overflow
  bool full_volume;
  bool left;
  bool right;
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class DirectSoundFeedTest : public ::testing::TestWithParam<FeedCase> {};

TEST_P(DirectSoundFeedTest, EachSampleHoldsTheLastByteDueAndRefillsComeBelowFourWords) {
  const FeedCase& c = GetParam();
  Console console;
  gba::GbaBus& bus = *console.bus;
  BurstRecorder rec;
  rec.audio = &bus.audio;
  rec.fifo = c.fifo;
  rec.fifo_address = c.fifo == 0 ? 0x040000A0 : 0x040000A4;
  bus.write_observer = &rec;

  for (u32 i = 0; i < kBufferBytes; ++i) bus_write_u8(kBuffer + i, static_cast<u8>(stream_byte(i)));

  bus_write_u16(0x04000084, 0x0080);
  bus_write_u16(0x04000088, c.soundbias);
  const u16 shift = c.fifo == 0 ? 0 : 4;
  // Routing, timer select and a queue reset in the FIFO's nibble of the high byte.
  u16 cnt_h = static_cast<u16>(((c.right ? 1 : 0) | (c.left ? 2 : 0) | (c.timer << 2) | 0x8) << (8 + shift));
  if (c.full_volume) cnt_h |= static_cast<u16>(c.fifo == 0 ? 0x4 : 0x8);
  bus_write_u16(0x04000082, cnt_h);
  // Sound DMA: channel 1 feeds A, channel 2 feeds B.
  const u32 dma = 0x040000B0 + 12 * static_cast<u32>(c.fifo + 1);
  bus_write_u32(dma, kBuffer);
  bus_write_u32(dma + 4, rec.fifo_address);
  bus_write_u16(dma + 10, 0xB640);
  const u32 timer = 0x04000100 + 4 * static_cast<u32>(c.timer);
  bus_write_u16(timer, static_cast<u16>(0x10000u - c.timer_period));
  bus_write_u16(timer + 2, 0x0080);

  // Instruction-sized steps, as translated code charges them.
  while (g_runtime_cycles < 120000) runtime_tick(3);

  std::vector<s16> out(gba::GbaAudio::kRingSize);
  const u64 drained = bus.audio.drain_samples(out.data(), out.size());
  ASSERT_EQ(drained, bus.audio.samples_generated);
  out.resize(drained);
  std::vector<gba::GbaAudio::CapSample> cap(drained);
  u64 first = 0;
  ASSERT_EQ(bus.audio.query_capture(0, drained, cap.data(), first), drained);

  const u32 period = 512u >> (c.soundbias >> 14);
  const u32 n = 1024 / period;
  // Overflow m comes at m periods; the first finds the FIFO empty and plays silence, so
  // overflow m plays stream byte m - 2. Sample g of event k, slot j, spans device time
  // [1024 (k - 1) + period j, + period) and keeps the byte of the last overflow before its end.
  const int sides = (c.left ? 1 : 0) + (c.right ? 1 : 0);
  u64 bytes_played = 0;
  for (u64 g = n; g < drained; ++g) {
    const u64 end = period * (g - n + 1);
    const u64 m = (end - 1) / c.timer_period;
    const s32 level = m >= 2 ? stream_byte(static_cast<u32>(m - 2)) : 0;
    if (m >= 2) bytes_played = m - 1;
    const s32 expected = 24 * level * (c.full_volume ? 4 : 2) * sides;
    ASSERT_EQ(out[g], expected) << "sample " << g;
    const s16 tap = c.fifo == 0 ? cap[g].tap.direct_a : cap[g].tap.direct_b;
    const s16 other = c.fifo == 0 ? cap[g].tap.direct_b : cap[g].tap.direct_a;
    ASSERT_EQ(tap, level) << "sample " << g;
    ASSERT_EQ(other, 0) << "sample " << g;
  }
  ASSERT_GT(bytes_played, 100u);

  // The first overflow finds it empty; the second takes a word and leaves three, so the
  // third refills; from then on every fourth word taken leaves three and the overflow
  // after it refills: overflows 1, 3, 19, 35, ...
  ASSERT_GE(rec.times.size(), 4u);
  std::vector<u64> due;
  for (size_t i = 0; i < rec.times.size(); ++i) due.push_back((i == 0 ? 1 : 3 + 16 * (i - 1)) * c.timer_period);
  EXPECT_EQ(rec.times, due) << "device times of the bursts";
  for (size_t i = 0; i < rec.counts.size(); ++i) EXPECT_LT(rec.counts[i], 4u) << "burst " << i;
  const int channel = c.fifo + 1;
  EXPECT_EQ(bus.io.dma_runs[channel], rec.times.size());
  EXPECT_EQ(bus.io.dma_runs[3 - channel], 0u);
  EXPECT_EQ(bus.io.dma_src[channel], kBuffer + 16 * rec.times.size());
  EXPECT_LE(16 * rec.times.size(), bytes_played + 32 + 16);
  bus.write_observer = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, DirectSoundFeedTest,
    ::testing::Values(
        // One byte per sample.
        FeedCase{"AOnTimer0ByteEverySample", 0x4200, 0, 0, 256, true, true, true},
        // Bytes longer than a sample: some hold two samples.
        FeedCase{"AOnTimer1HalfVolumeLeft", 0x4200, 0, 1, 300, false, true, false},
        // Bytes shorter than a sample: the last overflow in a slot wins.
        FeedCase{"BOnTimer1FullRight", 0x4200, 1, 1, 200, true, false, true},
        FeedCase{"BOnTimer0At512CycleSamples", 0x0200, 1, 0, 700, false, true, true}),
    [](const ::testing::TestParamInfo<FeedCase>& i) { return std::string(i.param.name); });

}  // namespace
