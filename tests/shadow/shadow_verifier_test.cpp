// The shadow verifier fed whole windows of 65536 samples: hardware FIFO levels against a
// canonical mix of a chosen shape and level.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gba/apu/mp2k/audio_shadow.h"

namespace {

using gba::ShadowVerifier;

constexpr u32 kWindowSamples = gba::ShadowSelfCheck::kWindow * gba::ShadowSelfCheck::kDecimation;

// Hardware loudness that steps between 0.1 and 0.5 every 8192 samples.
float level(u64 i) { return (i / 8192) % 2 ? 0.5f : 0.1f; }

struct Feed {
  ShadowVerifier v;
  u64 t = 0;

  // One window; returns the verdict at its close. The canonical side is canon(t).
  int window(const std::function<float(u64)>& hw, const std::function<float(u64)>& canon) {
    int verdict = ShadowVerifier::kNone;
    for (u32 k = 0; k < kWindowSamples; ++k, ++t) verdict = v.judge(hw(t), hw(t), canon(t), canon(t));
    return verdict;
  }
  // Canonical = ratio x the hardware, 1024 samples early (the shadow leads the DMA'd PCM).
  int follows(float ratio) {
    return window(level, [ratio](u64 i) { return ratio * level(i + 1024); });
  }
  // Same mean level, opposite phase: no delay in reach lines them up.
  int opposes() {
    return window(level, [](u64 i) { return 0.6f - level(i); });
  }
};

TEST(ShadowVerifier, SilentHardwareNeverJudges) {
  Feed f;
  for (int w = 0; w < 3; ++w) {
    EXPECT_EQ(f.window([](u64) { return 0.0f; }, [](u64) { return 0.5f; }), ShadowVerifier::kNone);
  }
  EXPECT_FALSE(f.v.accepted);
  EXPECT_EQ(f.v.last_ratio, 0.0f);
}

TEST(ShadowVerifier, ConstantHardwareLevelCorrelatesFully) {
  Feed f;
  auto flat = [](u64) { return 0.3f; };
  f.window(flat, flat);  // the envelopes settle
  EXPECT_EQ(f.window(flat, flat), ShadowVerifier::kAccept);
  EXPECT_EQ(f.v.last_correlation, 1.0f);
  EXPECT_NEAR(f.v.last_ratio, 1.0f, 1e-4);
}

TEST(ShadowVerifier, FollowingShadowIsAcceptedAtItsFirstWindow) {
  Feed f;
  EXPECT_EQ(f.follows(1.0f), ShadowVerifier::kAccept);
  EXPECT_TRUE(f.v.accepted);
  EXPECT_GT(f.v.last_correlation, 0.95f);
  EXPECT_NEAR(f.v.last_ratio, 1.0f, 0.02f);
}

TEST(ShadowVerifier, EachWithdrawalDoublesTheGoodWindowsNeeded) {
  Feed f;
  ASSERT_EQ(f.follows(1.0f), ShadowVerifier::kAccept);
  ASSERT_TRUE(f.v.accepted);
  for (u32 need : {2u, 4u, 8u, 16u, 16u}) {
    f.v.pause("test");
    EXPECT_EQ(f.v.required_windows, need);
    EXPECT_STREQ(f.v.reason, "test");
    for (u32 k = 1; k < need; ++k) {
      f.follows(1.0f);
      EXPECT_FALSE(f.v.accepted) << "after " << k << " of " << need;
    }
    f.follows(1.0f);
    EXPECT_TRUE(f.v.accepted) << need;
  }
  EXPECT_EQ(f.v.degrades, 5u);
}

TEST(ShadowVerifier, CloseRatiosCalibrateTheGainOnce) {
  Feed f;
  EXPECT_EQ(f.follows(1.30f), ShadowVerifier::kNone);
  EXPECT_EQ(f.follows(1.31f), ShadowVerifier::kNone);
  EXPECT_FALSE(f.v.calibrated);
  EXPECT_EQ(f.follows(1.29f), ShadowVerifier::kNone);
  EXPECT_TRUE(f.v.calibrated);
  EXPECT_NEAR(f.v.gain, 1.0f / 1.30f, 0.01f);
  EXPECT_FALSE(f.v.accepted);
  // Calibrated, the ordinary band applies: 1.3 is inside it.
  EXPECT_EQ(f.follows(1.30f), ShadowVerifier::kAccept);
  EXPECT_EQ(f.v.calibration_count, 3u);
}

TEST(ShadowVerifier, ScatteredRatiosLeaveItUncalibratedThenTheBandDecides) {
  Feed f;
  for (float r : {1.3f, 1.6f, 1.3f, 1.6f, 1.3f, 1.6f}) EXPECT_EQ(f.follows(r), ShadowVerifier::kNone) << r;
  EXPECT_FALSE(f.v.calibrated);
  EXPECT_EQ(f.v.gain, 1.0f);
  EXPECT_EQ(f.v.calibration_count, 6u);
  // After six samples: good up to 1.6 above and down to 0.55 below, bad past them.
  EXPECT_EQ(f.follows(2.0f), ShadowVerifier::kDegrade);
  EXPECT_EQ(f.follows(0.5f), ShadowVerifier::kDegrade);
  EXPECT_FALSE(f.v.low_correlation);
  EXPECT_EQ(f.follows(0.6f), ShadowVerifier::kAccept);
  EXPECT_TRUE(f.v.accepted);
}

TEST(ShadowVerifier, RatioFarOutIsBadWithoutCalibrating) {
  for (float r : {0.1f, 6.0f}) {
    Feed f;
    EXPECT_EQ(f.follows(r), ShadowVerifier::kDegrade) << r;
    EXPECT_EQ(f.v.calibration_count, 0u);
  }
}

TEST(ShadowVerifier, ThreeBadWindowsInARowWithdrawWithTheReasonOnce) {
  Feed f;
  ASSERT_EQ(f.follows(1.0f), ShadowVerifier::kAccept);
  // A bad window then a good one cancel out.
  EXPECT_EQ(f.opposes(), ShadowVerifier::kDegrade);
  EXPECT_EQ(f.v.strikes, 1u);
  EXPECT_TRUE(f.v.low_correlation);
  EXPECT_EQ(f.follows(1.0f), ShadowVerifier::kAccept);
  EXPECT_EQ(f.v.strikes, 0u);
  EXPECT_FALSE(f.v.low_correlation);

  f.opposes();
  f.opposes();
  EXPECT_TRUE(f.v.accepted);
  EXPECT_STREQ(f.v.reason, "");
  EXPECT_EQ(f.opposes(), ShadowVerifier::kDegrade);
  EXPECT_FALSE(f.v.accepted);
  EXPECT_EQ(f.v.degrades, 1u);
  EXPECT_EQ(f.v.required_windows, 2u);
  EXPECT_EQ(f.v.strikes, 0u);
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                static_cast<double>(f.v.last_correlation), static_cast<double>(f.v.last_ratio));
  EXPECT_STREQ(f.v.reason, expected);
  EXPECT_LT(f.v.last_correlation, 0.5f);
  // The shadow takes the reason; further bad windows while withdrawn leave none.
  f.v.reason[0] = '\0';
  EXPECT_EQ(f.opposes(), ShadowVerifier::kDegrade);
  EXPECT_STREQ(f.v.reason, "");
  EXPECT_EQ(f.v.degrades, 1u);
}

}  // namespace
