/*
 * Checks the timing log kept for screen presents. After enable sets the output path and tick
 * frequency, each record call stores the gap since the previous present and the time spent
 * blocked, and every 360th call returns a summary line of that window while the others return an
 * empty string. write_csv dumps the samples still held in the ring. Expected texts are compared
 * exactly, so any change of format or rounding shows up here.
 */
#include "host/present_cadence.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host_test_support.h"

namespace halvern {
namespace {

// A 1 MHz counter so ticks are microseconds.
constexpr u64 kFreq = 1000000;

TEST(PresentCadenceSummary, PercentileIndexIsFloorOfNMinusOneTimesQ) {
  EXPECT_EQ(summarize({}, 0.5), 0u);
  EXPECT_EQ(summarize({7}, 0.95), 7u);
  // The samples arrive unsorted, so summarize has to order them before it picks an index.
  EXPECT_EQ(summarize({5, 1, 4, 2, 3}, 0.5), 3u);
  EXPECT_EQ(summarize({5, 1, 4, 2, 3}, 0.95), 4u);  // floor(4 x 0.95) = 3
  EXPECT_EQ(summarize({10, 40, 20, 30}, 0.5), 20u);  // floor(3 x 0.5) = 1
}

TEST(PresentCadenceSummary, EveryThreeHundredSixtyPresentsOverTheLastWindow) {
  PresentCadence pc;
  pc.enable("unused.csv", kFreq);
  u64 t = 1000;
  std::string line;
  for (int i = 0; i < 359; ++i) {
    ASSERT_EQ(pc.record(t, t + 100, false), "");
    t += 16000;
  }
  // The 360th present closes the window. Its 359 real gaps of 16 ms add up to 5.744 s, and 359 /
  // 5.744 is 62.50 fps.
  line = pc.record(t, t + 100, false);
  t += 16000;
  EXPECT_EQ(line,
            "[present-cadence] n=360 fps=62.50 block_us p50=100 p95=100 max=100 gap_us p50=16000 "
            "rdel{0:0 1:0 2:0 3:0 4:0 5+:0 na:360} dwm_hz=0.00 fs=0/360\n");
  // Second window: slower presents with longer blocks, 100 of them in full screen; its first gap
  // still reaches back into the first window (16 ms), so fps is 360 / (359 x 20 ms + 16 ms).
  for (int i = 0; i < 360; ++i) {
    // One outlier in 360 moves max but not p95, whose index is floor(359 x 0.95) = 341 while the
    // 9000 sorts last at 359.
    const u32 block = i == 200 ? 9000 : 2000;
    line = pc.record(t, t + block, i < 100);
    t += 20000;
    if (i < 359) {
      ASSERT_EQ(line, "");
    }
  }
  EXPECT_EQ(line,
            "[present-cadence] n=720 fps=50.03 block_us p50=2000 p95=2000 max=9000 gap_us p50=20000 "
            "rdel{0:0 1:0 2:0 3:0 4:0 5+:0 na:360} dwm_hz=0.00 fs=100/360\n");
}

TEST(PresentCadenceSummary, FirstGapIsZeroAndLeftOutOfFps) {
  PresentCadence pc;
  pc.enable("unused.csv", kFreq);
  pc.record(5000000, 5000010, false);
  EXPECT_EQ(pc.ring[0].gap_us, 0u);
  pc.record(5010000, 5010010, false);
  EXPECT_EQ(pc.ring[1].gap_us, 10000u);
  // Two presents have one real gap, 1 / 10 ms = 100 fps. Counting the first present's zero gap as
  // well would give 200.
  EXPECT_NE(pc.summary_line().find("fps=100.00"), std::string::npos);
  // Saturation and a zero frequency.
  pc.record(5010000 + 0x1FFFFFFFFull, 5010000 + 0x1FFFFFFFFull + 1, false);
  // The gap is wider than 32 bits, so it must stick at the maximum; plain truncation happens to
  // give the same value only because the low bits are all ones.
  EXPECT_EQ(pc.ring[2].gap_us, 0xFFFFFFFFu);
  PresentCadence z;
  // With no frequency, ticks cannot be turned into time, so gaps and blocks become 0 instead of
  // dividing by zero.
  z.enable("unused.csv", 0);
  z.record(10, 20, false);
  z.record(30, 40, false);
  EXPECT_EQ(z.ring[1].gap_us, 0u);
  EXPECT_EQ(z.ring[1].block_us, 0u);
}

TEST(PresentCadenceSummary, RefreshDeltasChainAndBreakOnMissingCounts) {
  PresentCadence pc;
  pc.enable("unused.csv", kFreq);
  const u64 refresh[] = {0, 10, 11, 13, 13, 0, 20, 30};  // buckets: 1, 2, 0, (break), 5+
  // 352 presents without a refresh count plus the 8 below make 360, so the last call returns the
  // line. The two zeros in the list bring na to 354; 10 and 20 have no count directly before them
  // and enter no bucket.
  for (int i = 0; i < 352; ++i) pc.record(1000 + i * 100, 1010 + i * 100, false, 0);
  std::string line;
  for (int i = 0; i < 8; ++i) line = pc.record(100000 + i * 100, 100010 + i * 100, false, refresh[i]);
  EXPECT_NE(line.find("rdel{0:1 1:1 2:1 3:0 4:0 5+:1 na:354}"), std::string::npos) << line;
}

TEST(PresentCadenceFile, KeepsTheNewestRingOfSamples) {
  const auto dir = host_test::fresh_dir("cadence");
  PresentCadence pc;
  pc.enable((dir / "cad.csv").string(), kFreq);
  for (u64 i = 0; i < 20000; ++i) pc.record(1000 + i * 16667, 1000 + i * 16667 + 250, i % 2 == 1);
  EXPECT_EQ(pc.write_csv(), 16384);
  std::istringstream in(host_test::read_file(dir / "cad.csv"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen");
  std::getline(in, line);
  // 20000 - 16384 = 3616 is the oldest sample left. Time restarts at 0 from that row, yet its gap
  // is still 16667 because gaps are stored when recorded.
  EXPECT_EQ(line, "3616,0.000,16667,250,0,-1,0");
  std::getline(in, line);
  EXPECT_EQ(line, "3617,16.667,16667,250,0,-1,1");
  // Two data rows have been read already, and the header is not counted.
  size_t rows = 2;
  std::string last;
  while (std::getline(in, line)) {
    last = line;
    ++rows;
  }
  EXPECT_EQ(rows, 16384u);
  EXPECT_EQ(last, "19999,273055.461,16667,250,0,-1,1");
  std::filesystem::remove_all(dir);
}

TEST(PresentCadenceFile, RefreshDeltaColumnAndUnwritablePath) {
  const auto dir = host_test::fresh_dir("cadence");
  PresentCadence pc;
  pc.enable((dir / "cad.csv").string(), kFreq);
  pc.record(100, 101, false, 7);
  pc.record(110, 111, false, 0);
  pc.record(120, 121, false, 9);
  ASSERT_EQ(pc.write_csv(), 3);
  // The row without a count gets -1, and the next delta reaches back over it: 9 - 7 = 2. The
  // summary's chain breaks there instead.
  EXPECT_EQ(host_test::read_file(dir / "cad.csv"),
            "idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n"
            "0,0.000,0,1,7,-1,0\n"
            "1,0.010,10,1,0,-1,0\n"
            "2,0.020,10,1,9,2,0\n");
  PresentCadence bad;
  bad.enable((dir / "missing" / "x.csv").string(), kFreq);
  bad.record(0, 1, false);
  EXPECT_EQ(bad.write_csv(), -1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace halvern
