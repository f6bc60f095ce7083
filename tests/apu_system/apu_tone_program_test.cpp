// The guest sound program, translated at build time, run headless from the test BIOS's
// reset vector: its square tone and its Direct Sound sample come out of the output ring.
#include <gtest/gtest.h>

#include <vector>

#include "sched/console.h"
#include "support/guest_image.h"

namespace {

using namespace halvern::test;

struct ProgramRun {
  std::vector<s16> samples;
  u32 results = 0;
  u32 sample_data = 0;
  u32 sample_bytes = 0;
};

// Runs the program to its exit, draining the ring after every step as a front end would.
void run_program(sched_test::Console& console, ProgramRun& run) {
  const std::string name = "apu_tone";
  const GuestSymbols syms(name);
  run.results = syms.at("guest_results");
  run.sample_data = syms.at("sample_data");
  run.sample_bytes = syms.get("sample_data").size;
  const u32 exit_pc = syms.at("__guest_exit");
  console.boot_from_reset();
  std::vector<s16> chunk(2048);
  while (g_cpu.R[15] != exit_pc && g_runtime_cycles < 30ull * sched_test::kFrameCycles &&
         !::testing::Test::HasFailure()) {
    console.step();
    for (u64 n; (n = console.bus->audio.drain_samples(chunk.data(), chunk.size())) != 0;)
      run.samples.insert(run.samples.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
  }
  ASSERT_EQ(g_cpu.R[15], exit_pc) << "stopped at 0x" << std::hex << g_cpu.R[15];
  EXPECT_EQ(sched_test::g_interpreted, 0u)
      << "guest code ran outside the translation, last at 0x" << std::hex << sched_test::g_last_miss;
  EXPECT_EQ(bus_read_u32(run.results), 0x600D0000u);
}

// Lengths of the runs of one sign in samples[begin, end).
std::vector<u64> sign_runs(const std::vector<s16>& s, u64 begin, u64 end) {
  std::vector<u64> runs;
  u64 start = begin;
  for (u64 i = begin + 1; i <= end; ++i) {
    if (i == end || (s[i] > 0) != (s[start] > 0)) {
      runs.push_back(i - start);
      start = i;
    }
  }
  return runs;
}

TEST(ApuToneProgram, PlaysTheToneAtItsFrequencyThenTheSampleLevels) {
  sched_test::Console console(load_guest_rom("apu_tone"));
  ProgramRun run;
  run_program(console, run);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<s16>& s = run.samples;
  const u32 frequency_value = bus_read_u32(run.results + 8);
  const u32 reload = bus_read_u32(run.results + 12);
  ASSERT_EQ(frequency_value, 1792u);
  // 65536 samples a second: a frame is 280896 / 256 samples.
  constexpr double kFrameSamples = 280896.0 / 256.0;

  // Silence until the tone; the tone is volume 15 through the full PSG ratio: 15 x 600.
  constexpr s16 kTone = 9000;
  u64 tone_begin = 0;
  while (tone_begin < s.size() && s[tone_begin] == 0) ++tone_begin;
  ASSERT_LT(tone_begin, s.size()) << "nothing but silence";
  u64 tone_end = tone_begin;
  while (tone_end < s.size() && (s[tone_end] == kTone || s[tone_end] == -kTone)) ++tone_end;
  const double tone_frames = static_cast<double>(tone_end - tone_begin) / kFrameSamples;
  EXPECT_NEAR(tone_frames, 3.0, 0.1) << "the tone played for three frames";

  // 131072 / (2048 - value) Hz: each half period is 65536 / (2 Hz) samples, here 64.
  const u64 half_period = (2048 - frequency_value) / 4;
  const std::vector<u64> runs = sign_runs(s, tone_begin, tone_end);
  ASSERT_GT(runs.size(), 40u);
  for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], half_period) << "half period " << i;
  const double crossings = static_cast<double>(runs.size() - 1);
  const double hz = crossings / 2.0 * 65536.0 / static_cast<double>(tone_end - tone_begin);
  EXPECT_NEAR(hz, 131072.0 / (2048 - frequency_value), 10.0);

  // Silence for a frame, then the sample: full volume on both sides is 24 x 4 x 2 per
  // step of level, each byte held for (0x10000 - reload) / 256 samples.
  u64 ds_begin = tone_end;
  while (ds_begin < s.size() && s[ds_begin] == 0) ++ds_begin;
  ASSERT_LT(ds_begin, s.size()) << "the sample never played";
  EXPECT_NEAR(static_cast<double>(ds_begin - tone_end) / kFrameSamples, 1.0, 0.1);
  const u64 hold = (0x10000u - reload) / 256;
  ASSERT_EQ(hold, 2u);
  u64 bytes = 0;
  for (; bytes < run.sample_bytes; ++bytes) {
    const s32 level = static_cast<s8>(bus_read_u8(run.sample_data + static_cast<u32>(bytes)));
    const u64 at = ds_begin + hold * bytes;
    if (at + hold > s.size()) break;
    bool same = true;
    for (u64 k = 0; k < hold; ++k) same = same && s[at + k] == 192 * level;
    if (!same) break;
  }
  const double sample_frames = static_cast<double>(bytes * hold) / kFrameSamples;
  EXPECT_NEAR(sample_frames, 3.0, 0.1) << bytes << " bytes matched";

  // Then the sound unit is switched off: silence to the end, after at most one byte more.
  u64 quiet = ds_begin + hold * bytes;
  u64 extra = 0;
  while (quiet < s.size() && s[quiet] != 0) ++quiet, ++extra;
  EXPECT_LE(extra, hold);
  u64 loud_after = 0;
  for (u64 i = quiet; i < s.size(); ++i) loud_after += s[i] != 0;
  EXPECT_EQ(loud_after, 0u);
  EXPECT_GT(s.size() - quiet, static_cast<u64>(kFrameSamples / 2));
}

}  // namespace

// The console's yield test stands in for the core's yield points, so the idle-loop
// skipper beside them stays out too: running idle loops turn by turn is always correct.
extern "C" void runtime_idle_backedge(u32) {}
