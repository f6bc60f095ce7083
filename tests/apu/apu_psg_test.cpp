/*
 * Drives a sound unit through register writes and checks the square, wave and noise channels, the
 * mixer and write timing against the samples it yields and some of its internal fields. A typical
 * test builds a fresh Rig, calls psg_full for a known gain, sets a channel up with its trigger
 * written last, then reads samples with produce or steps an exact count with advance. At that gain
 * a lone channel's output of n reads as n x 600, so volume, duty and wave nibble can be recovered
 * from a sample. Expected times are counted in samples derived from sps(), so they follow the bias
 * setting.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apu_rig.h"

using apu_test::measured_hz;
using apu_test::Rig;

namespace {

// The trigger bit, 0x8000, goes in with the frequency and must come last: a trigger looks at the
// envelope already written, and one with volume 0 and decreasing leaves the channel off. The
// length bits stay 0, and length counting is not enabled.
void start_square(Rig& r, int channel, u16 freq, u8 duty, u8 envelope) {
  const u32 base = channel == 1 ? 0x62 : 0x68;
  const u32 freq_reg = channel == 1 ? 0x64 : 0x6C;
  r.w8(base, static_cast<u8>(duty << 6));
  r.w8(base + 1, envelope);
  r.w16(freq_reg, static_cast<u16>(freq | 0x8000));
}

}  // namespace

// Construction leaves a whole event due, so even tick(0) runs it and yields two samples at the
// default 512-cycle period. From then on the wait is counted to the end of the 1024-cycle event,
// not to the next sample slot: after 1000 cycles, 24 remain.
TEST(GbaAudioClock, FirstTickAfterConstructionRunsAnEvent) {
  gba::GbaAudio a;
  EXPECT_EQ(a.cycles_until_next_sample(), 1u);
  a.tick(0);
  s16 out[16];
  EXPECT_EQ(a.drain_samples(out, 16), 2u);
  EXPECT_EQ(a.samples_generated, 2u);
  EXPECT_EQ(a.cycles_until_next_sample(), 1024u);
  a.tick(1000);
  EXPECT_EQ(a.cycles_until_next_sample(), 24u);
}

// The top two bias bits halve the period step by step from 512 cycles, and an event of 1024 cycles
// then holds 1024 / period samples: 0xC3FF has both bits set, giving 64 cycles and 16 samples.
struct PeriodCase {
  u16 bias;
  u32 period;
  u32 per_event;
};

class SamplePeriod : public ::testing::TestWithParam<PeriodCase> {};

// One second of cycles, stepped the way the scheduler steps, yields the stream rate.
TEST_P(SamplePeriod, BiasBitsSetRateAndEventSize) {
  const PeriodCase c = GetParam();
  Rig r;
  r.set_bias(c.bias);
  EXPECT_EQ(r.a->sample_period, c.period);
  EXPECT_EQ(r.a->samples_per_event(), c.per_event);

  u64 drained = 0;
  u64 cycles = 0;
  std::vector<s16> buf(64);
  while (cycles < apu_test::kClock) {
    // The last step is cut so the total lands exactly on one second. Draining after each step
    // keeps the output ring from overflowing, and 64 entries hold more than the 16 samples of the
    // largest event.
    const u32 step = std::min<u64>(r.a->cycles_until_next_sample(), apu_test::kClock - cycles);
    r.a->tick(step);
    cycles += step;
    drained += r.a->drain_samples(buf.data(), buf.size());
  }
  EXPECT_EQ(drained, apu_test::kClock / c.period);
}

INSTANTIATE_TEST_SUITE_P(Bias, SamplePeriod,
                         ::testing::Values(PeriodCase{0x0200, 512, 2}, PeriodCase{0x4200, 256, 4},
                                           PeriodCase{0x8000, 128, 8}, PeriodCase{0xC3FF, 64, 16}));

// Only the low ten bits vary here while the rate bits stay at 256 cycles, so the first level's
// stream serves as the reference for the other two.
TEST(SamplePeriod, BiasLevelBitsAreInaudible) {
  std::vector<s16> ref;
  for (u16 level : {0x000, 0x200, 0x3FF}) {
    Rig r;
    r.set_bias(static_cast<u16>(0x4000 | level));
    r.psg_full(0x11);
    start_square(r, 1, 1800, 2, 0xF0);
    auto s = r.produce(2000);
    if (ref.empty()) {
      ref = s;
    } else {
      EXPECT_EQ(s, ref) << "bias level " << level;
    }
  }
}

struct ToneCase {
  int channel;
  u16 freq;
  u16 bias;
};

class SquareFrequency : public ::testing::TestWithParam<ToneCase> {};

// Counts rising crossings over exactly one second, so the count is itself the frequency. For 1750
// the expected value is 131072 / 298 = 439.8 Hz; the tolerance of just over one allows for the
// fraction and for a crossing lost at either end of the window.
TEST_P(SquareFrequency, ZeroCrossingsMatchTheFrequencyValue) {
  const ToneCase c = GetParam();
  Rig r;
  r.set_bias(c.bias);
  r.psg_full(c.channel == 1 ? 0x11 : 0x22);
  start_square(r, c.channel, c.freq, 2, 0xF0);
  const auto s = r.produce(r.sps());  // one second
  const double want = 131072.0 / (2048 - c.freq);
  EXPECT_NEAR(measured_hz(s, r.sps()), want, 1.01) << "f=" << c.freq;
}

INSTANTIATE_TEST_SUITE_P(Values, SquareFrequency,
                         ::testing::Values(ToneCase{1, 0, 0x0200}, ToneCase{1, 1024, 0x0200},
                                           ToneCase{2, 1536, 0x0200}, ToneCase{1, 1750, 0x4200},
                                           ToneCase{2, 1920, 0x4200}, ToneCase{1, 2000, 0x8200}));

TEST(SquareDuty, HighFractionFollowsDutyCode) {
  const double want[4] = {1.0 / 8, 2.0 / 8, 4.0 / 8, 6.0 / 8};
  for (u8 duty = 0; duty < 4; ++duty) {
    Rig r;
    r.psg_full(0x22);
    start_square(r, 2, 1792, duty, 0xF0);  // 512 Hz: 64 samples a cycle
    // Fifty whole cycles make the fractions exact wherever the window starts in the cycle: duty 0
    // must give 400 high samples out of 3200.
    const auto s = r.produce(64 * 50);
    int high = 0;
    for (s16 v : s) {
      ASSERT_NE(v, 0);
      if (v > 0) ++high;
    }
    EXPECT_DOUBLE_EQ(high / static_cast<double>(s.size()), want[duty]) << "duty " << int(duty);
  }
}

// The fields pack into the envelope byte as initial << 4, 8 for increase, then step: step 2,
// increasing from 4 becomes 0x4A.
struct EnvCase {
  u8 step;
  bool increase;
  u8 initial;
  u16 bias;
};

class Envelope : public ::testing::TestWithParam<EnvCase> {};

// The volume, read back as |sample| / 600, moves one step every step/64 seconds.
TEST_P(Envelope, StepsEveryStepSixtyFourthsOfASecond) {
  const EnvCase c = GetParam();
  Rig r;
  r.set_bias(c.bias);
  r.psg_full(0x11);
  start_square(r, 1, 1024, 2, static_cast<u8>((c.initial << 4) | (c.increase ? 8 : 0) | c.step));
  const u32 interval = r.sps() / 64 * c.step;
  // Eighteen intervals outlast the fifteen changes a full ramp can take, so the run also shows the
  // volume staying at 0 or 15 once it gets there.
  const auto s = r.produce(interval * 18);
  std::vector<size_t> changes;
  int vol = c.initial;
  ASSERT_EQ(std::abs(s[0]) / 600, vol);
  for (size_t i = 1; i < s.size(); ++i) {
    const int v = std::abs(s[i]) / 600;
    if (v != vol) {
      EXPECT_EQ(v, vol + (c.increase ? 1 : -1)) << "sample " << i;
      changes.push_back(i);
      vol = v;
    }
  }
  const size_t expect_changes = c.increase ? 15u - c.initial : c.initial;
  ASSERT_EQ(changes.size(), expect_changes);
  // The sample that completes an interval already carries the new volume. With step 1 at 32768 Hz
  // the interval is 512 samples and the first change sits at index 511.
  EXPECT_EQ(changes[0] + 1, interval);
  for (size_t k = 1; k < changes.size(); ++k) EXPECT_EQ(changes[k] - changes[k - 1], interval);
  EXPECT_EQ(vol, c.increase ? 15 : 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, Envelope,
                         ::testing::Values(EnvCase{1, false, 15, 0x0200}, EnvCase{3, false, 9, 0x0200},
                                           EnvCase{7, true, 0, 0x0200}, EnvCase{2, true, 4, 0x4200}));

// Volume 0 with the increase bit clear could never become audible, so the trigger does not switch
// the channel on, whether the envelope step is 3 or 0. The rising case from 0 in the suite above
// does start.
TEST(Envelope, ZeroInitialDecreasingTriggerLeavesChannelOff) {
  Rig r;
  r.psg_full(0x33);
  start_square(r, 1, 1024, 2, 0x03);
  start_square(r, 2, 1024, 2, 0x00);
  EXPECT_EQ(r.a->ch1.on, 0);
  EXPECT_EQ(r.a->ch2.on, 0);
  r.w8(0x79, 0x00);
  r.w8(0x7D, 0x80);
  EXPECT_EQ(r.a->ch4.on, 0);
}

// Bits 4-6 of reg are the sweep time, bit 3 selects decrease and the low three bits are the shift.
// 0x12 adds freq >> 2 each time: 1024, 1280, 1600, 2000, then 2500, which exceeds 2047 and turns
// the channel off. A -1 must be the last entry, since the test returns there.
struct SweepCase {
  u8 reg;  // SOUND1CNT_L
  u16 start;
  std::vector<int> after_steps;  // frequency after each step, -1 = channel off
};

class Sweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Sweep, StepsAtSweepTimeAndShiftsFrequency) {
  const SweepCase& c = GetParam();
  Rig r;
  r.psg_full(0x11);
  r.w8(0x60, c.reg);
  start_square(r, 1, c.start, 2, 0xF0);
  const u32 time = (c.reg >> 4) & 7;
  const u32 interval = r.sps() / 128 * time;
  int freq = c.start;
  for (int want : c.after_steps) {
    // Stopping one sample short pins the step to an exact sample. That needs advance, because
    // produce moves by whole events and would run past it.
    r.advance(interval - 1);
    EXPECT_EQ(r.a->ch1.frequency, freq) << "one sample before the step";
    r.advance(1);
    if (want < 0) {
      EXPECT_EQ(r.a->ch1.on, 0);
      // advance leaves its samples in the output ring. They must be taken out first, or produce
      // would return the old tone ahead of the silence being checked.
      std::vector<s16> before(gba::GbaAudio::kRingSize);
      r.a->drain_samples(before.data(), before.size());  // the tone before the step
      for (s16 v : r.produce(256)) ASSERT_EQ(v, 0);
      return;
    }
    EXPECT_EQ(r.a->ch1.on, 1);
    EXPECT_EQ(r.a->ch1.frequency, want);
    freq = want;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sweep,
                         ::testing::Values(SweepCase{0x28, 1500, {0, 0}},  // shift 0 down: to zero
                                           SweepCase{0x19, 1024, {512, 256, 128}},
                                           SweepCase{0x12, 1024, {1280, 1600, 2000, -1}},
                                           SweepCase{0x30, 600, {1200, -1}}));

TEST(Sweep, FrequencyZeroAfterSweepPlaysLowestTone) {
  Rig r;
  r.psg_full(0x11);
  r.w8(0x60, 0x18);  // time 1, decrease, shift 0
  start_square(r, 1, 1900, 2, 0xF0);
  // One sweep step at time 1 lasts 1/128 s, 256 samples here. Decreasing with shift 0 subtracts
  // the whole frequency, leaving 0, and 131072 / 2048 = 64 Hz is then the tone expected.
  r.produce(r.sps() / 128);
  ASSERT_EQ(r.a->ch1.frequency, 0);
  EXPECT_NEAR(measured_hz(r.produce(r.sps()), r.sps()), 64.0, 1.01);
}

namespace {

// Bank 0 bytes = lo, bank 1 bytes = hi, written through the bank that is not playing.
void fill_banks(Rig& r, u8 lo, u8 hi) {
  r.w8(0x70, 0x40);  // bank 1 selected: writes reach bank 0
  for (u32 i = 0; i < 16; ++i) r.w8(0x90 + i, lo);
  r.w8(0x70, 0x00);  // bank 0 selected: writes reach bank 1
  for (u32 i = 0; i < 16; ++i) r.w8(0x90 + i, hi);
}

// 1984 steps one wave position per 512-cycle sample.
void start_wave(Rig& r, u8 cnt_l, u8 volume) {
  // The playback bit in cnt_l has to be in place before the trigger at 0x75, because a trigger
  // with playback disabled leaves the channel off.
  r.w8(0x70, cnt_l);
  r.w8(0x73, volume);
  r.w8(0x74, 1984 & 0xFF);
  r.w8(0x75, 0x80 | (1984 >> 8));
}

}  // namespace

TEST(WaveChannel, SelectedBankPlaysFirstThenTheOther) {
  Rig r;
  r.psg_full(0x44);
  ASSERT_EQ(r.a->ch3.wave_ram[0], 0);
  fill_banks(r, 0x10, 0xFE);
  EXPECT_EQ(r.a->ch3.wave_ram[0], 0x10);
  EXPECT_EQ(r.a->ch3.wave_ram[31], 0xFE);
  start_wave(r, 0xE0, 0x20);  // playback, bank 1 first, two banks, volume 1/1
  const auto s = r.produce(128);
  // The first sample already stands one position in; positions 0-31 are bank 1 (nibbles
  // 15, 14), 32-63 bank 0 (nibbles 1, 0), high nibble first.
  for (size_t k = 0; k < s.size(); ++k) {
    // Nibble n comes out as 2n - 15, so 15 gives 15 and 0 gives -15. The 128 samples cover the 64
    // positions twice, which checks the wrap back to bank 1 as well.
    const size_t p = (k + 1) % 64;
    const int nibble = p < 32 ? (p % 2 == 0 ? 15 : 14) : (p % 2 == 0 ? 1 : 0);
    EXPECT_EQ(s[k], (2 * nibble - 15) * 600) << "sample " << k;
  }
}

TEST(WaveChannel, SingleBankLoopsOverTheSelectedBank) {
  Rig r;
  r.psg_full(0x44);
  fill_banks(r, 0x10, 0xFE);
  start_wave(r, 0x80, 0x20);  // bank 0 only
  // Bank 0 holds nibbles 1 and 0, outputs -13 and -15, while bank 1 would give 13 and 15. A single
  // positive sample in these three loops would mean the wrong bank was played.
  for (s16 v : r.produce(96)) ASSERT_LT(v, 0);
  // A write while bank 0 plays lands in bank 1 and is not heard.
  r.w8(0x90, 0xFF);
  EXPECT_EQ(r.a->ch3.wave_ram[16], 0xFF);
  EXPECT_EQ(r.a->ch3.wave_ram[0], 0x10);
}

// Wave RAM starts zeroed, so the input is -15. Half is -7.5 and becomes -7, a quarter becomes -3
// and three quarters -11; an arithmetic right shift would round down to -8 and -4 instead. Bit 7
// selects three quarters whatever the two bits below it say, hence the same result for 0x80 and
// 0xE0.
TEST(WaveChannel, VolumeCodesScaleTowardZero) {
  struct {
    u8 reg;
    s16 want;  // nibble 0
  } cases[] = {{0x00, 0}, {0x20, -15 * 600}, {0x40, -7 * 600}, {0x60, -3 * 600}, {0x80, -11 * 600}, {0xE0, -11 * 600}};
  for (auto c : cases) {
    Rig r;
    r.psg_full(0x44);
    start_wave(r, 0x80, c.reg);
    EXPECT_EQ(r.produce(1)[0], c.want) << "SOUND3CNT_H high byte " << int(c.reg);
  }
}

// Clearing the playback bit also stops a channel that is already running, as the last write shows.
TEST(WaveChannel, TriggerWithPlaybackDisabledStaysOff) {
  Rig r;
  r.psg_full(0x44);
  start_wave(r, 0x00, 0x20);
  EXPECT_EQ(r.a->ch3.on, 0);
  start_wave(r, 0x80, 0x20);
  EXPECT_EQ(r.a->ch3.on, 1);
  r.w8(0x70, 0x00);
  EXPECT_EQ(r.a->ch3.on, 0);
}

namespace {

// Output signs of the noise channel, one LFSR step per sample: '1' where the output is low.
std::string noise_bits(bool seven, size_t n) {
  Rig r;
  r.psg_full(0x88);
  // Volume 15 with envelope step 0 stays constant, so the sign alone carries the register's bit.
  r.w8(0x79, 0xF0);
  r.w8(0x7C, static_cast<u8>(0x31 | (seven ? 0x08 : 0)));  // r=1, s=3: 512 cycles a step
  r.w8(0x7D, 0x80);
  std::string bits;
  for (s16 v : r.produce(n)) {
    EXPECT_EQ(std::abs(v), 15 * 600);
    bits.push_back(v < 0 ? '1' : '0');
  }
  return bits;
}

}  // namespace

TEST(NoiseChannel, FifteenBitSequence) {
  const std::string bits = noise_bits(false, 2 * 32767 + 64);
  EXPECT_EQ(bits.substr(0, 64), "1111111111111100000000000000100000000000001100000000000010100000");
  EXPECT_EQ(bits.substr(32767, 32767), bits.substr(0, 32767));
  // 32767 is 7 x 31 x 151, so a shorter period dividing it would also divide one of these three
  // quotients: 4681, 1057 or 217. Showing that none of them is a period rules out all the shorter
  // ones.
  for (size_t p : {32767u / 7, 32767u / 31, 32767u / 151}) {
    EXPECT_NE(bits.substr(p, 4096), bits.substr(0, 4096)) << "period " << p;
  }
}

TEST(NoiseChannel, SevenBitSequence) {
  const std::string bits = noise_bits(true, 127 * 3);
  EXPECT_EQ(bits.substr(0, 64), "1111110000001000001100001010001111001000101100111010100111110100");
  // The run repeats after 127 steps, and this loop tries each smaller shift to show that 127 is
  // the shortest period.
  for (size_t p = 1; p < 127; ++p) EXPECT_NE(bits.substr(p, 127), bits.substr(0, 127)) << p;
  EXPECT_EQ(bits.substr(127, 254), bits.substr(0, 254));
}

TEST(NoiseChannel, ShiftAndDivisorSetTheClock) {
  // r = 0, s = 0 is 32 cycles a step: sixteen steps in one 512-cycle sample.
  Rig r;
  r.psg_full(0x88);
  r.w8(0x79, 0xF0);
  r.w8(0x7C, 0x00);
  r.w8(0x7D, 0x80);
  r.advance(1);
  // From 0x7FFF the first 14 steps feed zeros, the 15th feeds a one at bit 14, the 16th a zero.
  EXPECT_EQ(r.a->ch4.lfsr, 0x2000);
}

// Settings and triggers written while the master is off still take hold, but the channels do not
// advance. Phase, duty position and envelope counter are still 0 after 512 samples, and the noise
// register keeps its start value.
TEST(MasterEnable, OffGivesSilenceAndFreezesChannels) {
  Rig r;
  r.w8(0x80, 0x77);
  r.w8(0x81, 0xFF);
  r.w8(0x82, 0x0E);
  r.w8(0x83, 0x33);
  start_square(r, 1, 1500, 2, 0xF0);
  start_square(r, 2, 1700, 1, 0xF0);
  r.w8(0x79, 0xF0);
  r.w8(0x7D, 0x80);
  r.w32(0xA0, 0x7F7F7F7F);
  r.a->timer_overflow(0);
  for (s16 v : r.produce(512)) ASSERT_EQ(v, 0);
  EXPECT_EQ(r.a->ch1.phase, 0u);
  EXPECT_EQ(r.a->ch1.duty_pos, 0);
  EXPECT_EQ(r.a->ch1.env_counter, 0u);
  EXPECT_EQ(r.a->ch4.lfsr, 0x7FFF);

  r.w8(0x84, 0x80);
  const auto on = r.produce(64);
  EXPECT_NE(on[0], 0);

  // Clearing the master turns the tone channels off: enabling again stays quiet until a trigger.
  r.w8(0x84, 0x00);
  EXPECT_EQ(r.a->ch1.on + r.a->ch2.on + r.a->ch4.on, 0);
  // With no FIFO routed, the silence check that follows depends on the tone channels alone.
  r.w8(0x83, 0x00);
  r.w8(0x84, 0x80);
  for (s16 v : r.produce(64)) ASSERT_EQ(v, 0);
}

TEST(Mixer, RatioThreeSilencesPsgButNotDirectSound) {
  Rig r;
  r.psg_full(0x11);
  start_square(r, 1, 1500, 2, 0xF0);
  r.w8(0x82, 0x07);  // ratio 3, FIFO A full volume
  r.w8(0x83, 0x01);  // A right
  r.w32(0xA0, 0x00000050);
  r.a->timer_overflow(0);
  // Level 0x50 times 4 for full volume times 24, on one side, gives 7680; any leak from the square
  // would shift it.
  for (s16 v : r.produce(32)) ASSERT_EQ(v, 0x50 * 4 * 24);
}

// Each FIFO at 127, full volume and both sides gives 127 x 4 x 24 x 2 = 24384, which fits; the two
// together reach 48768 and clamp. The lower limit is -32767, not -32768.
TEST(Mixer, DirectSoundAtFullScaleClamps) {
  for (auto [word, want] : {std::pair<u32, s16>{0x7F7F7F7F, 32767}, {0x80808080, -32767}}) {
    Rig r;
    r.w8(0x84, 0x80);
    r.w8(0x82, 0x0C);
    r.w8(0x83, 0x33);
    r.w32(0xA0, word);
    r.w32(0xA4, word);
    r.a->timer_overflow(0);
    for (s16 v : r.produce(8)) ASSERT_EQ(v, want);
  }
}

// Unlike a FIFO, whose level is added once per side, a PSG channel sent to both sides gives the
// same samples as one sent left only when both masters are 7.
TEST(Mixer, ChannelRoutedBothSidesCountsOnce) {
  Rig left, both;
  left.psg_full(0x10);
  both.psg_full(0x11);
  start_square(left, 1, 1500, 2, 0xF0);
  start_square(both, 1, 1500, 2, 0xF0);
  EXPECT_EQ(left.produce(200), both.produce(200));
}

// The two masters add up and are divided by 14, then the ratio divides by 1, 2 or 4, dropping the
// fraction before the gain of 600. For 0x30 that is 3 x 15 / 14 = 3, and at half ratio 15 / 2 = 7.
TEST(Mixer, MasterVolumesAndRatioScaleThePsgSum) {
  struct {
    u8 volumes, ratio;
    s16 want;  // channel 1 at volume 15, high
  } cases[] = {{0x77, 2, 15 * 600}, {0x77, 1, 7 * 600}, {0x77, 0, 3 * 600}, {0x30, 2, (3 * 15 / 14) * 600},
               {0x00, 2, 0}};
  for (auto c : cases) {
    Rig r;
    r.psg_full(0x11);
    r.w8(0x80, c.volumes);
    r.w8(0x82, c.ratio);
    start_square(r, 1, 0, 3, 0xF0);  // duty 3 starts low for 512 samples
    EXPECT_EQ(r.produce(1)[0], -c.want) << int(c.volumes) << "/" << int(c.ratio);
  }
}

TEST(RegisterWrites, ElapsedSlotsMixWithOldSettingsExceptSoundcntH) {
  Rig r;
  r.set_bias(0xC200);  // 16 slots of 64 cycles
  r.psg_full(0x11);
  start_square(r, 1, 0, 3, 0xF0);  // constant low output for many events
  r.a->tick(512);                 // 8 slots elapsed
  r.w8(0x80, 0x33);               // masters 3/3: catches up first
  r.a->tick(512);
  r.pull();
  ASSERT_EQ(r.pending.size(), 16u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(r.pending[k], -15 * 600) << k;
  for (int k = 8; k < 16; ++k) EXPECT_EQ(r.pending[k], -(6 * 15 / 14) * 600) << k;

  // Catch-up slots carry their sample in the output ring but stay zero in the capture.
  gba::GbaAudio::CapSample cap[16];
  u64 first = 0;
  ASSERT_EQ(r.a->query_capture(r.a->samples_generated - 16, 16, cap, first), 16u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(cap[k].sample, 0) << k;
  for (int k = 8; k < 16; ++k) {
    EXPECT_EQ(cap[k].sample, r.pending[k]) << k;
    EXPECT_EQ(cap[k].tap.ch1, -15) << k;
  }
  // The second half expects exactly one event's 16 samples, so the first event's must go.
  r.pending.clear();

  r.a->tick(512);
  r.w8(0x82, 0x00);  // ratio 1/4 applies to the whole event, elapsed slots too
  r.a->tick(512);
  r.pull();
  ASSERT_EQ(r.pending.size(), 16u);
  // The channel sum 6 x 15 / 14 = 6 is divided by 4 to give 1, so all 16 slots read -600,
  // including the eight that had elapsed before the write.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(r.pending[k], -(6 * 15 / 14) / 4 * 600) << k;
}

TEST(RegisterWrites, UnhandledOffsetsChangeNothingAndDoNotCatchUp) {
  Rig r;
  r.psg_full(0x11);
  start_square(r, 1, 1024, 2, 0xF0);
  // 600 cycles complete one 512-cycle slot, so a catch-up would have something to produce. The
  // handled write to 0x80 at the end proves it by raising event_produced to 1.
  r.a->tick(600);
  for (u32 off : {0x061u, 0x066u, 0x07Au, 0x085u, 0x08Cu, 0x0A0u, 0x0A8u}) r.w8(off, 0xFF);
  r.w16(0x0A4, 0xFFFF);
  EXPECT_EQ(r.a->event_produced, 0u);
  EXPECT_EQ(r.a->fifo[0].count + r.a->fifo[1].count, 0);
  r.w8(0x80, 0x77);
  EXPECT_EQ(r.a->event_produced, 1u);
}

TEST(RegisterWrites, ResetValues) {
  gba::GbaAudio a;
  EXPECT_EQ(a.ch1.duty, 2);
  EXPECT_EQ(a.ch1.length, 64);
  EXPECT_EQ(a.ch2.duty, 2);
  EXPECT_EQ(a.ch3.length, 256);
  EXPECT_EQ(a.ch4.length, 64);
  EXPECT_EQ(a.ch4.lfsr, 0x7FFF);
  EXPECT_FALSE(a.master_enable);
  EXPECT_EQ(a.psg_master_left, 7);
  EXPECT_EQ(a.psg_master_right, 7);
  EXPECT_EQ(a.psg_ratio, 1);
  EXPECT_EQ(a.soundbias, 0x200);
  EXPECT_EQ(a.sample_period, 512u);
  // A full event's worth of cycles is already accumulated, which is why the first tick runs an
  // event.
  EXPECT_EQ(a.cycle_accum, 1024u);
}

TEST(LengthCounter, StopsChannelAfterLengthSteps) {
  // Length 64 - 60 = 4 steps of 1/256 s.
  Rig r;
  r.psg_full(0x11);
  r.w8(0x62, 0x80 | 60);
  r.w8(0x63, 0xF0);
  // 0xC000 sets the trigger together with the length enable bit; without the latter the tone would
  // go on past its length.
  r.w16(0x64, 0xC000 | 1024);
  const u32 step = r.sps() / 256;
  const auto s = r.produce(step * 5);
  // A length step is 128 samples, and the sample completing the fourth step is already silent:
  // index 510 is the last one heard and 511 the first zero.
  for (u32 i = 0; i < step * 4 - 1; ++i) ASSERT_NE(s[i], 0) << i;
  for (u32 i = step * 4 - 1; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
  EXPECT_EQ(r.a->ch1.on, 0);
}
