// The shadow inside the sound unit: arming, the samples of the shadow path and the shadow's
// part of the "AUD0" payload.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/snapshot.h"
#include "gba/apu/gba_audio.h"
#include "shadow/fake_driver.h"

namespace {

using gba::GbaAudio;
using gba::Mp2kShadow;

using shadow_test::kInfo;

// A sound unit whose shadow reads the fake driver: one voice on a constant wave of 64 at full
// envelope, right and left volume 128.
struct ShadowedUnit {
  shadow_test::FakeDriver d;
  std::unique_ptr<GbaAudio> a = std::make_unique<GbaAudio>();
  std::string armed_line;

  explicit ShadowedUnit(bool with_driver = true, bool setting = true) {
    d.info()[6] = 1;
    d.wave(std::vector<s8>(64, 64), true);
    d.note(0, 65536, 128, 128);

    std::vector<gba::Mp2kSig> sigs;
    if (with_driver) sigs.push_back({0, kInfo});
    ::testing::internal::CaptureStderr();
    a->configure_shadow(sigs, d.rom.data(), d.rom.size(), d.ewram.data(), d.ewram.size(), d.iwram.data(),
                        d.iwram.size(), setting);
    armed_line = ::testing::internal::GetCapturedStderr();
    a->tick(0);  // the event that reset leaves due
    s16 tmp[16];
    a->drain_samples(tmp, 16);
  }

  std::vector<u8> payload() const {
    halvern::debug::SnapshotWriter w;
    a->serialize(w);
    return w.buffer;
  }
};

class ShadowAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("HALVERN_AUDIO_SHADOW")) saved_ = v, had_ = true;
    unsetenv("HALVERN_AUDIO_SHADOW");
  }
  void TearDown() override {
    if (had_) setenv("HALVERN_AUDIO_SHADOW", saved_.c_str(), 1);
    else unsetenv("HALVERN_AUDIO_SHADOW");
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(ShadowAudio, ArmingNeedsADriverAndTheSettingOrTheSwitch) {
  struct Case {
    const char* env;  // null: unset
    bool driver, setting, armed;
  };
  const Case cases[] = {
      {nullptr, true, true, true}, {nullptr, true, false, false}, {nullptr, false, true, false},
      {"1", false, true, false},   {"00", true, false, true},     {"0", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    if (c.env) setenv("HALVERN_AUDIO_SHADOW", c.env, 1);
    else unsetenv("HALVERN_AUDIO_SHADOW");
    ShadowedUnit u(c.driver, c.setting);
    EXPECT_EQ(u.a->armed, c.armed);
    EXPECT_EQ(u.armed_line, c.armed ? "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware "
                                      "mix on divergence)\n"
                                    : "");
  }
}

TEST_F(ShadowAudio, FrameHooksFollowTheSampleRateAtConfiguration) {
  ShadowedUnit slow;
  EXPECT_EQ(slow.a->hook_interval, 546u);  // 32768 samples a second / 60
  GbaAudio fast;
  fast.write_io16(0x88, 0x4200);
  const shadow_test::FakeDriver& d = slow.d;
  fast.configure_shadow({{0, kInfo}}, d.rom.data(), d.rom.size(), d.ewram.data(), d.ewram.size(), d.iwram.data(),
                        d.iwram.size(), false);
  EXPECT_EQ(fast.hook_interval, 1092u);
  EXPECT_EQ(fast.shadow.candidates, 1);
}

// Once live and accepted, a sample is the PSG part plus trunc((l + r) x 0.5 x 24000): here
// l = r = 0.25 x (127 / 256) x (64 / 128), so 1488 whatever the FIFOs play; before that the
// hardware's Direct Sound part stays.
TEST_F(ShadowAudio, ShadowPathReplacesOnlyTheDirectSoundPart) {
  ShadowedUnit u;
  GbaAudio& a = *u.a;
  a.write_io8(0x84, 0x80);  // master on
  a.write_io8(0x82, 0x0E);  // both FIFOs at full volume
  a.write_io8(0x83, 0x21);  // A right, B left, timer 0
  for (int k = 0; k < 4; ++k) a.write_io32(0xA0, 0x10101010);
  a.timer_overflow(0);  // FIFO A plays 0x10 from slot 0
  a.tick(GbaAudio::kCyclesPerEvent);
  s16 hw[2];
  ASSERT_EQ(a.drain_samples(hw, 2), 2u);
  EXPECT_EQ(hw[0], 24 * 4 * 0x10);
  EXPECT_EQ(hw[1], 24 * 4 * 0x10);

  a.shadow.frame_hook(a.shadow_view, a.shadow_samples, kInfo);
  ASSERT_TRUE(a.shadow.live);
  a.shadow.verifier.accepted = 1;
  a.tick(GbaAudio::kCyclesPerEvent);
  s16 shadowed[2];
  ASSERT_EQ(a.drain_samples(shadowed, 2), 2u);
  EXPECT_EQ(shadowed[0], 1488);
  EXPECT_EQ(shadowed[1], 1488);
  GbaAudio::CapSample cap[2];
  u64 first = 0;
  ASSERT_EQ(a.query_capture(a.samples_generated - 2, 2, cap, first), 2u);
  EXPECT_EQ(cap[1].sample, 1488);
  EXPECT_EQ(cap[1].tap.direct_a, 0);
  EXPECT_EQ(cap[1].tap.direct_b, 0);

  // With the PSG on top: square channel 2 at volume 15, high, through the full ratio.
  a.write_io8(0x81, 0x22);
  a.write_io8(0x80, 0x77);
  a.write_io8(0x82, 0x0E | 0x02);
  a.write_io8(0x69, 0xF0);
  a.write_io16(0x6C, 0x8000 | 2047);
  a.tick(GbaAudio::kCyclesPerEvent);
  ASSERT_EQ(a.drain_samples(shadowed, 2), 2u);
  EXPECT_EQ(std::abs(shadowed[0] - 1488), 15 * 600);

  // A verifier that withdraws hands the Direct Sound part back at once.
  a.shadow.verifier.accepted = 0;
  a.write_io8(0x81, 0x00);
  a.tick(GbaAudio::kCyclesPerEvent);
  ASSERT_EQ(a.drain_samples(shadowed, 2), 2u);
  EXPECT_EQ(shadowed[0], 24 * 4 * 0x10);
}

TEST_F(ShadowAudio, UnarmedPayloadKeepsItsSizeAndAnArmedOneCarriesTheShadow) {
  ShadowedUnit off(true, false);
  EXPECT_EQ(off.payload().size(), GbaAudio::kPayloadBytes);

  ShadowedUnit on;
  GbaAudio& a = *on.a;
  a.write_io8(0x84, 0x80);
  for (int k = 0; k < 700; ++k) a.tick(GbaAudio::kCyclesPerEvent);  // past a frame hook
  ASSERT_TRUE(a.shadow.live);
  ASSERT_GT(a.shadow.voices[0].position, 0.0);
  const std::vector<u8> saved = on.payload();
  EXPECT_GT(saved.size(), GbaAudio::kPayloadBytes);

  // Into a fresh armed unit: the same bytes come back out, and the same samples follow.
  ShadowedUnit other;
  halvern::debug::SnapshotReader r(saved.data(), saved.size());
  other.a->deserialize(r);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(other.payload(), saved);
  EXPECT_EQ(other.a->shadow.voices[0].position, a.shadow.voices[0].position);
  EXPECT_EQ(other.a->shadow_samples, a.shadow_samples);
  for (int k = 0; k < 600; ++k) {
    a.tick(GbaAudio::kCyclesPerEvent);
    other.a->tick(GbaAudio::kCyclesPerEvent);
  }
  s16 x[2048], y[2048];
  const u64 n = a.drain_samples(x, 2048);
  ASSERT_EQ(other.a->drain_samples(y, 2048), n);
  EXPECT_EQ(std::memcmp(x, y, sizeof(s16) * n), 0);

  // Bytes that are not the shadow's are left alone.
  std::vector<u8> foreign = off.payload();
  foreign.insert(foreign.end(), {1, 2, 3, 4, 5});
  EXPECT_TRUE(GbaAudio::payload_acceptable(halvern::debug::SnapshotReader(foreign.data(), foreign.size())));
}

TEST_F(ShadowAudio, DamagedShadowPartRefusesTheWholePayload) {
  ShadowedUnit on;
  on.a->write_io8(0x84, 0x80);
  for (int k = 0; k < 700; ++k) on.a->tick(GbaAudio::kCyclesPerEvent);
  const std::vector<u8> saved = on.payload();
  const size_t tail = GbaAudio::kPayloadBytes;
  // Offsets into the shadow's part: magic, version, counters, then the shadow itself.
  constexpr size_t kShadowStart = 4 + 4 + 8 + 4 + 4;
  constexpr size_t kVoice0 = kShadowStart + 16 + 3 + 24;
  constexpr size_t kVoiceBytes = 1 + 4 + 4 + 4 + 1 + 1 + 8 + 8 + 16 + 4 + 64 + 4 + 8;
  constexpr size_t kAfterVoices = kVoice0 + 12 * kVoiceBytes;
  struct Case {
    const char* name;
    size_t at;
    std::vector<u8> bytes;
  };
  const double nan = std::nan("");
  std::vector<u8> nan_bytes(8);
  std::memcpy(nan_bytes.data(), &nan, 8);
  const Case cases[] = {
      {"version", 4, {2, 0, 0, 0}},
      {"hook counter past its interval", 16, {0xFF, 0xFF, 0, 0}},
      {"five candidates", kShadowStart + 16, {5}},
      {"wave size past 2^24", kVoice0 + 5, {0, 0, 0, 2}},
      {"position not a number", kVoice0 + 15, nan_bytes},
      {"frame length 0", kAfterVoices + 4, {0, 0, 0, 0}},
      {"DMA period 0", kAfterVoices + 17, {0}},
      {"cut short", saved.size() - tail - 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> bad = saved;
    if (c.bytes.empty()) bad.resize(tail + c.at);
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<long>(tail + c.at));
    EXPECT_FALSE(GbaAudio::payload_acceptable(halvern::debug::SnapshotReader(bad.data(), bad.size())));
    ShadowedUnit fresh;
    const std::vector<u8> before = fresh.payload();
    halvern::debug::SnapshotReader r(bad.data(), bad.size());
    fresh.a->deserialize(r);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(fresh.payload(), before);
  }
  EXPECT_TRUE(GbaAudio::payload_acceptable(halvern::debug::SnapshotReader(saved.data(), saved.size())));
}

}  // namespace
