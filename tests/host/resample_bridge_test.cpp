/*
 * Checks the audio bridge that carries samples from a producer at one rate to a device at another.
 * rab_push fills a ring, and rab_pull reads it through an interpolating filter while nudging the
 * read step to hold the fill near a target. Output stays silent until enough input is queued, and
 * when input runs out it is stretched for a limited time and then faded. The tests read the
 * counters from rab_get_stats and also look directly at fields of rab_bridge.
 */
#include "host/resample_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

rab_config host_config(double out_rate) {
  rab_config c;
  rab_config_defaults(&c);
  c.channels = 1;
  c.in_rate = 65536;
  c.out_rate = out_rate;
  c.target_ms = 60;
  c.prime_ms = 250;
  return c;
}

struct Bridge {
  // The destructor runs even when rab_init fails, so rab_free has to accept the zeroed bridge that
  // a failed init leaves behind.
  explicit Bridge(const rab_config& c) { ok = rab_init(&b, &c) == 0; }
  ~Bridge() { rab_free(&b); }
  rab_stats stats() const {
    rab_stats s;
    rab_get_stats(&b, &s);
    return s;
  }
  rab_bridge b{};
  bool ok = false;
};

// phase0 is the index of the first sample in a longer wave, so blocks made one after another join
// without a jump.
std::vector<s16> sine(size_t n, double hz, double amp, double rate, size_t phase0 = 0) {
  std::vector<s16> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<s16>(std::lrint(amp * std::sin(2 * M_PI * hz * (i + phase0) / rate)));
  return v;
}

// Checks run in the order arguments, channels, taps, phases, rates, and the first failure decides
// the code. The last case breaks both channels and taps and must report 2. One bridge serves all
// the cases because a failed init leaves it untouched.
TEST(ResampleBridge, InitChecksArgumentsInOrder) {
  rab_config c;
  rab_config_defaults(&c);
  rab_bridge b{};
  const struct {
    const char* what;
    void (*edit)(rab_config&);
    int code;
  } cases[] = {
      {"channels 3", [](rab_config& x) { x.channels = 3; }, 2},
      {"odd taps", [](rab_config& x) { x.taps = 31; }, 3},
      {"too few taps", [](rab_config& x) { x.taps = 2; }, 3},
      {"phases 8", [](rab_config& x) { x.phases = 8; }, 4},
      {"out rate 0", [](rab_config& x) { x.out_rate = 0; }, 5},
      {"in rate negative", [](rab_config& x) { x.in_rate = -1; }, 5},
      {"channels before taps", [](rab_config& x) { x.channels = 0; x.taps = 3; }, 2},
  };
  for (const auto& t : cases) {
    rab_config x = c;
    t.edit(x);
    EXPECT_EQ(rab_init(&b, &x), t.code) << t.what;
    EXPECT_EQ(b.filter, nullptr) << t.what;  // nothing changed on failure
  }
  EXPECT_EQ(rab_init(&b, nullptr), 1);
  EXPECT_EQ(rab_init(nullptr, &c), 1);
}

TEST(ResampleBridge, HostConfigurationSizesAndFilterRowsSumToOne) {
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  EXPECT_EQ(br.b.ring_frames, 19039);
  EXPECT_EQ(br.b.start_threshold_ms, 250);
  // Reading starts 15 frames in, the filter's lead-in, so fill is counted from there: 3947 pushed
  // frames leave 3932.
  EXPECT_EQ(br.b.read_pos, 15);
  for (int p = 0; p < br.b.cfg.phases; p += 37) {
    double sum = 0;
    // Each phase has its own row of taps. A row that sums to 1 passes a constant signal at its own
    // level; any other sum would make loudness vary with the read position.
    for (int t = 0; t < br.b.cfg.taps; ++t) sum += br.b.filter[p * br.b.cfg.taps + t];
    EXPECT_NEAR(sum, 1.0, 1e-5) << p;
  }
}

TEST(ResampleBridge, SilentUntilPrimedThenFadesInOver3Ms) {
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  // The 123 filler shows that an unprimed pull writes zeros and does not just leave the buffer
  // alone.
  std::vector<s16> out(512, 123);
  rab_pull(&br.b, out.data(), 512);
  for (s16 v : out) ASSERT_EQ(v, 0);

  // 250 ms of input beyond the filter's lead-in: just short, then enough.
  const std::vector<s16> dc(16384 + 15, 16384);
  // 250 ms at 65536 Hz is 16384 frames, and the lead-in adds 15. This push stops one frame short,
  // so the single frame pushed later is what starts playback.
  rab_push(&br.b, dc.data(), 16384 + 14);
  rab_pull(&br.b, out.data(), 64);
  EXPECT_FALSE(br.b.started);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 0);
  rab_push(&br.b, dc.data(), 1);
  rab_pull(&br.b, out.data(), 512);
  EXPECT_TRUE(br.b.started);
  EXPECT_LT(out[0], 16384 / 100);
  for (int i = 1; i < 512; ++i) ASSERT_GE(out[i], out[i - 1]) << i;
  EXPECT_LT(out[140], 16384);
  EXPECT_NEAR(out[144], 16384, 2);  // 3 ms at 48 kHz
  EXPECT_NEAR(out[511], 16384, 2);
}

TEST(ResampleBridge, OverflowDropsOldestFramesOneByOne) {
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  const s64 ring = br.b.ring_frames;
  const size_t n = static_cast<size_t>(ring) + 1000;
  std::vector<s16> in(n, 1000);
  for (size_t i = n - 4000; i < n; ++i) in[i] = -8000;  // newest data differs
  rab_push(&br.b, in.data(), static_cast<int>(n));
  const rab_stats s = br.stats();
  EXPECT_EQ(s.frames_pushed, n);
  // With ring = 19039, n is 20039 and 986 frames are dropped. The read position moves from 15 to
  // 1001, which leaves 19038 frames, one fewer than the ring holds.
  EXPECT_EQ(s.overflow_drops, n - static_cast<u64>(ring) - 14);
  EXPECT_NEAR(rab_fill_ms(&br.b), (ring - 1) * 1000.0 / 65536, 1e-9);
  // Playback resumes at the oldest kept frame; the newest frames come out last.
  std::vector<s16> out(static_cast<size_t>(ring));
  rab_pull(&br.b, out.data(), 2000);
  // 2000 output frames use about 2731 input frames, well before the last 4000 that hold -8000, so
  // this still hears the oldest data kept.
  EXPECT_NEAR(out[1999], 1000, 2);
}

TEST(ResampleBridge, NegativeCountsChangeNothing) {
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  s16 x = 5;
  rab_push(&br.b, &x, -100);
  EXPECT_EQ(br.b.write_pos, 0u);
  EXPECT_EQ(br.stats().frames_pushed, 0u);
  rab_pull(&br.b, &x, -7);
  EXPECT_EQ(br.stats().frames_pulled, 0u);
}

TEST(ResampleBridge, ZeroCountPullStillSteersAndDeadBandDecaysSlowly) {
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  const std::vector<s16> in(3947, 0);  // fill = 3932 frames = 59.997 ms, inside target +- 1 ms
  rab_push(&br.b, in.data(), static_cast<int>(in.size()));
  // Set by hand so that the decay can be seen. Inside the dead band each call moves the correction
  // 0.00009 towards zero, so 0.003 is gone after 34 calls and the 41 made here are enough.
  br.b.correction = 0.003;
  rab_pull(&br.b, nullptr, 0);
  rab_stats s = br.stats();
  EXPECT_NEAR(s.fill_ms, 3932 * 1000.0 / 65536, 1e-9);
  EXPECT_NEAR(s.correction, 0.003 - 0.00009, 1e-12);
  EXPECT_NEAR(br.b.step, 65536.0 / 48000 * (1 + s.correction), 1e-12);
  for (int i = 0; i < 40; ++i) rab_pull(&br.b, nullptr, 0);
  EXPECT_NEAR(br.stats().correction, 0.0, 1e-12);
  EXPECT_EQ(br.stats().frames_pulled, 0u);

  // Far from target the correction is bounded by the slew per call and by 0.5 % overall.
  Bridge low(host_config(48000));
  // An empty ring is below target, so the correction goes negative and slows reading. Steering
  // already runs here, although playback has not started.
  for (int i = 0; i < 5; ++i) rab_pull(&low.b, nullptr, 0);
  EXPECT_NEAR(low.stats().correction, -5 * 0.00009, 1e-12);
  for (int i = 0; i < 500; ++i) rab_pull(&low.b, nullptr, 0);
  EXPECT_NEAR(low.stats().correction, -0.005, 1e-12);
}

// Producer at the nominal 65536 Hz, device clock 0.3 % fast: the rate control must hold the ring
// level without underruns or drops, pulling 512-frame callbacks as a device would.
TEST(ResampleBridge, SteadyRingLevelWithMismatchedClocks) {
  const double device = 48000 * 1.003;
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  std::vector<s16> out(512);
  double owed = 0;
  size_t phase = 0;
  double fill_sum = 0, fill_min = 1e9, fill_max = 0;
  int measured = 0;
  const int callbacks = static_cast<int>(90 * device / 512);  // 90 s
  for (int cb = 0; cb < callbacks; ++cb) {
    // Each callback is worth about 696.96 input frames. Carrying the fraction over keeps the
    // producer at exactly 65536 Hz on average; dropping it would add a drift of its own.
    owed += 65536.0 * 512 / device;
    const int n = static_cast<int>(owed);
    owed -= n;
    const std::vector<s16> in = sine(static_cast<size_t>(n), 440, 8000, 65536, phase);
    phase += static_cast<size_t>(n);
    rab_push(&br.b, in.data(), n);
    rab_pull(&br.b, out.data(), 512);
    // Only the last third is measured, after about 60 s for the level to settle.
    if (cb > callbacks * 2 / 3) {
      const double f = br.stats().fill_ms;
      fill_sum += f;
      fill_min = std::min(fill_min, f);
      fill_max = std::max(fill_max, f);
      ++measured;
    }
  }
  const rab_stats s = br.stats();
  EXPECT_EQ(s.underrun_frames, 0u);
  EXPECT_EQ(s.overflow_drops, 0u);
  EXPECT_EQ(s.stretch_events, 0u);
  const double mean = fill_sum / measured;
  EXPECT_GT(mean, 40.0);
  // The fill settles below the 60 ms target, because a lasting negative correction needs a level
  // under the dead band; inside it the correction would decay to zero.
  EXPECT_LT(mean, 62.0);
  EXPECT_LT(fill_max - fill_min, 15.0);
  // 48000 / 48144 - 1 is about -0.003, the slowdown that cancels the fast device clock.
  EXPECT_NEAR(s.correction, 48000 / device - 1, 0.0004);
}

TEST(ResampleBridge, SineKeepsPitchAndLevelThroughTheFilter) {
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  const std::vector<s16> in = sine(3 * 65536, 1000, 10000, 65536);
  size_t pushed = 16384 + 15;
  rab_push(&br.b, in.data(), static_cast<int>(pushed));
  std::vector<s16> out;
  std::vector<s16> chunk(800);
  // 800 output frames need about 1092.3 input frames, so 1092 per round nearly balances the ring
  // and neither underruns nor drops occur.
  while (pushed + 1092 <= in.size()) {
    rab_push(&br.b, in.data() + pushed, 1092);
    pushed += 1092;
    rab_pull(&br.b, chunk.data(), 800);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  ASSERT_EQ(br.stats().underrun_frames, 0u);
  ASSERT_EQ(br.stats().overflow_drops, 0u);
  int crossings = 0, peak = 0;
  const size_t from = 4800, to = from + 96000;  // two seconds after the fade-in
  ASSERT_LE(to, out.size());
  for (size_t i = from + 1; i < to; ++i) {
    if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(out[i])));
  }
  // 1000 Hz for two seconds is 4000 crossings; the rate control moves pitch by at most 0.5 %.
  EXPECT_GE(crossings, 3980);
  EXPECT_LE(crossings, 4020);
  EXPECT_NEAR(peak, 10000, 300);
}

TEST(ResampleBridge, UnderrunStretchesWithinBudgetThenFadesAndRecovers) {
  Bridge br(host_config(48000));
  ASSERT_TRUE(br.ok);
  std::vector<s16> in = sine(16384 + 2000, 500, 12000, 65536);
  rab_push(&br.b, in.data(), static_cast<int>(in.size()));
  std::vector<s16> out(48000);
  // Drain everything: steady playback, then the input runs out.
  rab_pull(&br.b, out.data(), 13000);
  rab_stats s = br.stats();
  EXPECT_EQ(s.stretch_events, 0u);
  rab_pull(&br.b, out.data(), 8000);
  s = br.stats();
  EXPECT_EQ(s.stretch_events, 1u);
  EXPECT_EQ(s.stretched_frames, 3840u);  // 80 ms of output
  EXPECT_GT(s.underrun_frames, 0u);
  // The replayed period keeps the tone going: no long run of near-silence inside the stretch.
  const size_t stretch_begin = 8000 - 3840 - s.underrun_frames;
  int quiet = 0, longest_quiet = 0;
  for (size_t i = stretch_begin; i < stretch_begin + 3840; ++i) {
    quiet = std::abs(out[i]) < 200 ? quiet + 1 : 0;
    longest_quiet = std::max(longest_quiet, quiet);
  }
  // A 500 Hz tone has 96 output samples per period and crosses zero quickly, so 20 quiet samples
  // in a row would mean a hole in the replayed sound.
  EXPECT_LT(longest_quiet, 20);
  // Then the held sample fades to silence.
  for (int i = 7800; i < 8000; ++i) ASSERT_EQ(out[i], 0) << i;

  // Input returns: output fades back in, the underrun count stops, a new stretch gets a fresh budget.
  const u64 under = s.underrun_frames;
  in = sine(4000, 500, 12000, 65536);
  // 4000 frames are only about 61 ms, far short of the 250 ms needed at first start, yet playback
  // must resume.
  rab_push(&br.b, in.data(), 4000);
  rab_pull(&br.b, out.data(), 2000);
  EXPECT_EQ(br.stats().underrun_frames, under);
  int peak = 0;
  for (int i = 500; i < 2000; ++i) peak = std::max(peak, std::abs(static_cast<int>(out[i])));
  EXPECT_GT(peak, 10000);
  rab_pull(&br.b, out.data(), 8000);
  // About 1270 input frames remain for 8000 output frames, so a second stretch begins. The counter
  // adds up across stretches, hence twice 3840.
  EXPECT_EQ(br.stats().stretch_events, 2u);
  EXPECT_EQ(br.stats().stretched_frames, 2u * 3840u);
}

}  // namespace
