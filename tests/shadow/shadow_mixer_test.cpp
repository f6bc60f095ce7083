// The shadow mixer over a driver laid out by hand in host memory: the memory view, the frame
// hook's reading of SoundInfo and channel records, and the rendered samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gba/apu/mp2k/mp2k_shadow.h"
#include "shadow/fake_driver.h"

namespace {

using gba::Mp2kShadow;
using shadow_test::kInfo;
using shadow_test::kWave;
using shadow_test::put32;

// The fake driver with a shadow reading it; four output samples per driver sample.
struct FakeDriver : shadow_test::FakeDriver {
  Mp2kShadow shadow;

  FakeDriver() : shadow_test::FakeDriver(16384) { shadow.init({{0, kInfo}}); }

  void hook(u64 at = 0) { shadow.frame_hook(view, at, kInfo); }

  struct Out {
    float left, right, canon_right;
  };
  Out render(s8 a = 0, s8 b = 0) {
    Out o{};
    char error[160];
    shadow.render(view, a, b, o.left, o.right, error, sizeof error);
    o.canon_right = shadow.reverb_ring[(shadow.reverb_pos + Mp2kShadow::kReverbPairs - 1) % Mp2kShadow::kReverbPairs].right;
    return o;
  }
};

// Full envelope, full master and full channel volume: (255 x 255 >> 8) / 256.
constexpr float kFullGain = 254.0f / 256.0f;

TEST(Mp2kMemView, MapsTheThreeRegionsAndTheirMirrors) {
  FakeDriver d;
  const gba::MemView& v = d.view;
  struct Case {
    u32 address;
    u64 bytes;
    const u8* expect;
  };
  const Case cases[] = {
      {0x03007FFF, 1, d.iwram.data() + 0x7FFF},
      {0x03007FFF, 2, nullptr},
      {0x03008010, 4, d.iwram.data() + 0x10},  // mirror
      {0x02040000, 4, d.ewram.data()},
      {0x0203FFFC, 4, d.ewram.data() + 0x3FFFC},
      {0x08000000, 16, d.rom.data()},
      {0x0C00FFFF, 1, d.rom.data() + 0xFFFF},  // a mirror of the image
      {0x0800FFFF, 2, nullptr},                // past the image
      {0x0E000000, 1, nullptr},
      {0x04000000, 1, nullptr},
      {0x00000000, 1, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(v.slice(c.address, c.bytes), c.expect) << std::hex << c.address;

  put32(d.ewram.data() + 8, 0x11223344);
  u32 w = 0;
  u8 b = 0;
  EXPECT_TRUE(v.u32(0x02000008, w));
  EXPECT_EQ(w, 0x11223344u);
  EXPECT_TRUE(v.u8(0x02000009, b));
  EXPECT_EQ(b, 0x33);
  EXPECT_FALSE(v.u32(0x0203FFFE, w));
  const gba::MemView none;
  EXPECT_EQ(none.slice(0x03000000, 1), nullptr);
}

TEST(Mp2kShadowInit, KeepsFourCandidatesAlignedUnlessOdd) {
  Mp2kShadow s;
  s.enabled = 0;
  s.init({{0, 0x03001002}, {4, 0x03001003}, {8, 0x02000004}, {12, 0x02000008}, {16, 0x0200000C}});
  EXPECT_EQ(s.candidates, 4);
  EXPECT_EQ(s.addresses[0], 0x03001000u);
  EXPECT_EQ(s.addresses[1], 0x03001003u);
  EXPECT_EQ(s.addresses[2], 0x02000004u);
  EXPECT_EQ(s.addresses[3], 0x02000008u);
  EXPECT_TRUE(s.enabled);
}

TEST(Mp2kFrameHook, WithoutALiveSoundInfoCountsMissingAndKeepsTheVoices) {
  struct Case {
    const char* name;
    void (*spoil)(FakeDriver&);
  };
  const Case cases[] = {
      {"cell out of RAM", [](FakeDriver& d) { put32(d.iwram.data() + 0x7FF0, 0x08000000); }},
      {"idle ident", [](FakeDriver& d) { put32(d.info(), 0x68736D53); }},
      {"no samples per frame", [](FakeDriver& d) { put32(d.info() + 0x10, 0); }},
      {"no PCM frequency", [](FakeDriver& d) { put32(d.info() + 0x14, 0); }},
      {"record past EWRAM's end", [](FakeDriver& d) { put32(d.iwram.data() + 0x7FF0, 0x0203FFC0); }},
      {"IWRAM too short", [](FakeDriver& d) { d.view.iwram_size = 0x7FF3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver d;
    d.wave({10, 20, 30, 40}, true);
    d.note(0, 65536);
    d.hook();
    ASSERT_TRUE(d.shadow.live);
    ASSERT_TRUE(d.shadow.voices[0].active);
    c.spoil(d);
    d.hook();
    EXPECT_FALSE(d.shadow.live);
    EXPECT_EQ(d.shadow.missing, 1u);
    EXPECT_EQ(d.shadow.hooks, 2u);
    EXPECT_TRUE(d.shadow.voices[0].active);
  }
}

TEST(Mp2kFrameHook, DoesNothingWithoutACandidateOrWhenDisabled) {
  FakeDriver d;
  d.shadow.init({});
  d.hook();
  EXPECT_EQ(d.shadow.hooks, 0u);
  EXPECT_FALSE(d.shadow.live);
  FakeDriver off;
  off.shadow.enabled = 0;
  off.hook();
  EXPECT_EQ(off.shadow.hooks, 0u);
}

TEST(Mp2kFrameHook, FrameLengthFollowsTheHooksWithinItsBounds) {
  FakeDriver d;
  d.shadow.init({{0, kInfo}, {4, 0x03002000}});
  d.hook(1097);
  EXPECT_EQ(d.shadow.candidates, 1);
  EXPECT_EQ(d.shadow.frame_length, 1097u);
  d.hook(1097 + 100);
  EXPECT_EQ(d.shadow.frame_length, 256u);
  d.hook(1097 + 100 + 9000);
  EXPECT_EQ(d.shadow.frame_length, 8192u);
  d.hook(1097 + 100 + 9000 + 10);  // too close: the frame goes on
  EXPECT_EQ(d.shadow.frame_length, 8192u);
  EXPECT_EQ(d.shadow.frame_start, 1097u + 100 + 9000);
  // The driver's settings come with every live hook.
  EXPECT_EQ(d.shadow.dma_period, 7);
  EXPECT_DOUBLE_EQ(d.shadow.rate_ratio, 4.0);
}

// The two envelope levels the hook predicts from a channel record: E1 after the driver's next
// step, E2 after the one after it, as gains with master x16 and volumes 255.
TEST(Mp2kFrameHook, PredictsTheDriversNextTwoEnvelopeSteps) {
  struct Case {
    const char* name;
    u8 status, vol, attack, decay, sustain, release, echo, echo_length;
    int e1, e2;  // -1: the voice is not played
  };
  const Case cases[] = {
      {"start, slow attack", 0x80, 0, 100, 200, 128, 0, 0, 0, 100, 200},
      {"start, attack capped", 0x80, 0, 200, 200, 128, 0, 0, 0, 200, 255},
      {"start, instant attack", 0x80, 0, 255, 128, 100, 0, 0, 0, 255, 127},
      {"start, instant attack to sustain", 0x80, 0, 255, 64, 100, 0, 0, 0, 255, 100},
      {"start and stop", 0xC0, 0, 255, 0, 0, 0, 0, 0, -1, -1},
      {"attack", 0x03, 100, 60, 0, 0, 0, 0, 0, 160, 220},
      {"attack reaching the top", 0x03, 200, 60, 128, 100, 0, 0, 0, 255, 127},
      {"decay", 0x02, 200, 0, 128, 50, 0, 0, 0, 100, 50},
      {"decay to sustain", 0x02, 100, 0, 128, 60, 0, 0, 0, 60, 60},
      {"decay to echo", 0x02, 100, 0, 0, 0, 0, 30, 5, 30, 30},
      {"decay to silence", 0x02, 100, 0, 0, 0, 0, 0, 0, -1, -1},
      {"sustain", 0x01, 90, 0, 0, 0, 0, 0, 0, 90, 90},
      {"release", 0x41, 200, 0, 0, 0, 128, 10, 0, 100, 50},
      {"release onto echo", 0x41, 200, 0, 0, 0, 16, 20, 0, 20, 20},
      {"release to silence", 0x41, 10, 0, 0, 0, 16, 0, 0, -1, -1},
      {"echo", 0x04, 40, 0, 0, 0, 0, 0, 3, 40, 40},
      {"echo at its end", 0x04, 40, 0, 0, 0, 0, 0, 1, -1, -1},
  };
  auto gain = [](int e) { return static_cast<float>((e * 255) >> 8) / 256.0f; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver d;
    d.wave({1, 2, 3, 4}, true);
    d.note(0, 65536);
    u8* ch = d.channel(0);
    ch[0] = c.status;
    ch[9] = c.vol;
    ch[4] = c.attack;
    ch[5] = c.decay;
    ch[6] = c.sustain;
    ch[7] = c.release;
    ch[12] = c.echo;
    ch[13] = c.echo_length;
    d.hook();
    const Mp2kShadow::Voice& v = d.shadow.voices[0];
    if (c.e1 < 0) {
      EXPECT_FALSE(v.active);
      continue;
    }
    ASSERT_TRUE(v.active);
    EXPECT_EQ(v.gain_r1, gain(c.e1));
    EXPECT_EQ(v.gain_l1, gain(c.e1));
    EXPECT_EQ(v.gain_r2, gain(c.e2));
    EXPECT_EQ(v.gain_l2, gain(c.e2));
  }
  EXPECT_EQ(gain(255), kFullGain);
}

TEST(Mp2kFrameHook, GainsStepAndStartFollowTheRecord) {
  FakeDriver d;
  d.info()[7] = 7;  // master x8
  d.wave(std::vector<s8>(100, 1), false);
  d.note(0, 32768, 100, 50);
  d.channel(0)[4] = 200;
  put32(d.channel(0) + 0x18, 40);  // count
  d.note(1, 32768, 255, 255, 0x08);
  d.hook();
  const Mp2kShadow::Voice& v = d.shadow.voices[0];
  // ((8 x 200) >> 4) = 100; x 100 >> 8 = 39; x 50 >> 8 = 19.
  EXPECT_EQ(v.gain_r1, 39.0f / 256.0f);
  EXPECT_EQ(v.gain_l1, 19.0f / 256.0f);
  EXPECT_DOUBLE_EQ(v.step, 0.5);
  EXPECT_EQ(v.data, kWave + 16);
  EXPECT_EQ(v.size, 100u);
  EXPECT_FALSE(v.loop);
  EXPECT_EQ(v.position, 0.0);
  // A fixed-frequency voice moves at the driver's PCM rate.
  EXPECT_DOUBLE_EQ(d.shadow.voices[1].step, 16384.0 / 65536.0);

  // The other start rule begins at the channel's count, at most the wave's end.
  d.shadow.start_mode = 1;
  d.channel(0)[0] = 0x80;
  d.hook();
  EXPECT_EQ(v.position, 40.0);
  put32(d.channel(0) + 0x18, 500);
  d.hook();
  EXPECT_EQ(v.position, 100.0);
}

TEST(Mp2kFrameHook, RefusesVoicesItCannotRender) {
  struct Case {
    const char* name;
    void (*spoil)(FakeDriver&);
    bool corrupt;
  };
  const Case cases[] = {
      {"tone-generator voice", [](FakeDriver& d) { d.channel(0)[1] = 0x01; }, false},
      {"silent channel", [](FakeDriver& d) { d.channel(0)[0] = 0x00; }, false},
      {"reverse playback", [](FakeDriver& d) { d.channel(0)[1] = 0x10; }, true},
      {"empty wave", [](FakeDriver& d) { put32(d.rom.data() + 0x100 + 12, 0); }, true},
      {"loop past the end", [](FakeDriver& d) { put32(d.rom.data() + 0x100 + 8, 5); }, true},
      {"wave past the image", [](FakeDriver& d) { put32(d.rom.data() + 0x100 + 12, 0x10000); }, true},
      {"compressed wave past the image", [](FakeDriver& d) {
         put32(d.rom.data() + 0x100 + 12, 0x20000);  // 0x20000 x 33 / 64 bytes do not fit
         d.channel(0)[1] = 0x20;
       }, true},
      {"wave in I/O", [](FakeDriver& d) { put32(d.channel(0) + 0x24, 0x04000000); }, true},
      {"too few channels", [](FakeDriver& d) { d.info()[6] = 0; d.note(1, 65536); d.channel(0)[0] = 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDriver d;
    d.wave({1, 2, 3, 4}, true);
    d.note(0, 65536);
    c.spoil(d);
    d.hook();
    EXPECT_FALSE(d.shadow.voices[0].active);
    EXPECT_FALSE(d.shadow.voices[1].active);
    EXPECT_EQ(d.shadow.corrupt, c.corrupt ? 1u : 0u);
  }
  // A compressed wave is measured in 33-byte blocks of 64 samples: this one fits, though as
  // plain bytes it would not.
  FakeDriver d;
  d.wave({0}, true);
  put32(d.rom.data() + 0x100 + 12, 0x1E000);
  d.note(0, 65536, 255, 255, 0x20);
  d.hook();
  EXPECT_TRUE(d.shadow.voices[0].active);
  EXPECT_TRUE(d.shadow.voices[0].compressed);
}

TEST(Mp2kRender, EnhancedMovesEverySampleWhileTheCanonicalHoldsAtTheDriversRate) {
  FakeDriver d;
  std::vector<s8> ramp(64);
  for (int i = 0; i < 64; ++i) ramp[i] = static_cast<s8>(i);
  d.wave(ramp, true);
  d.note(0, 16384);  // a quarter wave sample per output sample
  d.note(1, 16384, 0, 0);  // silent voice on the same wave: changes nothing
  d.hook();
  std::vector<float> canon;
  for (u32 k = 0; k < 16; ++k) {
    const FakeDriver::Out o = d.render();
    const float s = (k * 0.25f) / 128.0f;
    EXPECT_FLOAT_EQ(o.right, 0.25f * kFullGain * s) << k;
    EXPECT_FLOAT_EQ(o.left, 0.25f * kFullGain * s) << k;
    canon.push_back(o.canon_right);
  }
  // Four output samples per driver sample: the held value is taken at 0, 3, 7, 11, 15.
  for (u32 k = 0; k < 16; ++k) {
    const u32 taken = k < 3 ? 0 : 3 + 4 * ((k - 3) / 4);
    EXPECT_FLOAT_EQ(canon[k], kFullGain * (taken * 0.25f) / 128.0f) << k;
  }
}

TEST(Mp2kRender, EnhancedGainRampsFromTheNextStepToTheOneAfterAcrossTheFrame) {
  FakeDriver d;
  d.wave(std::vector<s8>(64, 64), true);
  d.note(0, 65536);
  d.channel(0)[4] = 100;  // start: E1 100, E2 200
  d.hook(1000);
  ASSERT_EQ(d.shadow.frame_length, 1000u);
  const float g1 = static_cast<float>((100 * 255) >> 8) / 256.0f;
  const float g2 = static_cast<float>((200 * 255) >> 8) / 256.0f;
  for (u32 k = 0; k < 1200; ++k) {
    const FakeDriver::Out o = d.render();
    const float t = k < 1000 ? k / 1000.0f : 1.0f;
    EXPECT_NEAR(o.right, 0.25f * ((g2 - g1) * t + g1) * 0.5f, 1e-6f) << k;
    EXPECT_FLOAT_EQ(o.canon_right, g1 * 0.5f) << k;
  }
}

TEST(Mp2kRender, NonLoopingVoiceFallsSilentAtItsEndAndALoopWraps) {
  FakeDriver once;
  once.wave({64, 64, 64, 64}, false);
  once.note(0, 65536);
  once.hook();
  for (int k = 0; k < 4; ++k) EXPECT_GT(once.render().right, 0.0f) << k;
  for (int k = 0; k < 8; ++k) EXPECT_EQ(once.render().right, 0.0f) << k;
  EXPECT_EQ(once.shadow.voices[0].position, 4.0);

  FakeDriver loop;
  loop.wave({0, 0, 32, 64}, true, 2);
  loop.note(0, 65536 * 3);  // three samples a step
  loop.hook();
  // Positions 0, 3, then 6 -> 2 + (6 - 2) mod 2 = 2, then 5 -> 3, 6 -> 2 ...
  const float expect[] = {0.0f, 64.0f, 32.0f, 64.0f, 32.0f};
  for (float e : expect) EXPECT_FLOAT_EQ(loop.render().right, 0.25f * kFullGain * e / 128.0f);
}

TEST(Mp2kFetch, DecodesCompressedBlocksOnce) {
  FakeDriver d;
  std::vector<s8> raw(66, 0);
  raw[0] = 120;                  // first sample
  raw[1] = static_cast<s8>(0xF7);  // high nibble unused, low nibble 7: +49 -> 169 wraps to -87
  raw[2] = static_cast<s8>(0x8F);  // high 8: -64; low F: -1
  raw[33] = -5;                  // second block
  d.wave(raw, true);
  put32(d.rom.data() + 0x100 + 12, 128);
  d.note(0, 65536, 255, 255, 0x20);
  d.hook();
  Mp2kShadow::Voice& v = d.shadow.voices[0];
  ASSERT_TRUE(v.active);
  EXPECT_EQ(d.shadow.fetch(v, d.view, 0), 120.0f);
  EXPECT_EQ(d.shadow.fetch(v, d.view, 1), -87.0f);
  EXPECT_EQ(d.shadow.fetch(v, d.view, 2), 105.0f);  // -87 - 64 wraps to 105
  EXPECT_EQ(d.shadow.fetch(v, d.view, 3), 104.0f);
  EXPECT_EQ(d.shadow.fetch(v, d.view, 63), 104.0f);  // zero nibbles hold the level
  EXPECT_EQ(v.block, 0);
  EXPECT_EQ(d.shadow.fetch(v, d.view, 64), -5.0f);
  EXPECT_EQ(v.block, 1);
  // Past the data: nothing readable, nothing cached.
  EXPECT_EQ(d.shadow.fetch(v, d.view, 64 * 2000), 0.0f);
  EXPECT_EQ(v.block, 1);
}

TEST(Mp2kRender, ReverbFeedsBackTheCanonicalMixOneRingPeriodLater) {
  FakeDriver d;
  d.wave(std::vector<s8>(64, 64), true);
  d.note(0, 65536);
  d.info()[5] = 64;  // reverb level
  d.info()[11] = 1;  // one frame of PCM ring
  d.hook();
  const float canon = kFullGain * 0.5f;
  // The ring is read 1097 pairs back (and the pair after): zeros until the first mixes come round.
  for (u32 k = 0; k < Mp2kShadow::kFrameSamples - 1; ++k) ASSERT_FLOAT_EQ(d.render().right, 0.25f * canon) << k;
  EXPECT_FLOAT_EQ(d.render().right, 0.25f * (canon + 2 * canon * 64 / 512.0f));
  EXPECT_FLOAT_EQ(d.render().right, 0.25f * (canon + 4 * canon * 64 / 512.0f));
}

// Windows of poor correlation before acceptance try the other start rule every second one.
TEST(Mp2kRender, PoorCorrelationBeforeAcceptanceFlipsTheStartRule) {
  FakeDriver d;
  d.wave(std::vector<s8>(64, 64), true);
  d.note(0, 65536);
  d.hook();
  // A steady shadow against a hardware level that steps: same mean, no correlation.
  u64 t = 0;
  auto window = [&] {
    for (u32 k = 0; k < 65536; ++k, ++t) {
      const s8 level = (t / 8192) % 2 ? 40 : 88;
      d.render(level, level);
    }
  };
  window();
  EXPECT_TRUE(d.shadow.verifier.low_correlation);
  EXPECT_EQ(d.shadow.start_strikes, 1u);
  EXPECT_EQ(d.shadow.start_mode, 0);
  window();
  EXPECT_EQ(d.shadow.start_mode, 1);
  EXPECT_EQ(d.shadow.start_strikes, 0u);
  EXPECT_FALSE(d.shadow.verifier.accepted);
}

}  // namespace
