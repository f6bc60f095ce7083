#include "gba/apu/mod_audio/mod_audio.h"

#include <gtest/gtest.h>

#include <vector>

namespace mae = halvern::mod_audio_engine_private;

namespace {

// The engine is one process-wide state; every test starts from a reset with no voices,
// no clips and no stream.
class ModAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    gba_mod_audio_reset();
    mae::forget_clips();
  }
  void TearDown() override {
    gba_mod_audio_reset();
    mae::forget_clips();
  }

  static u32 clip_of(std::vector<s16> v) {
    u32 n = gba_mod_audio_register_pcm_s16_mono(v.data(), static_cast<u32>(v.size()), 65536);
    EXPECT_NE(n, 0u);
    EXPECT_EQ(gba_mod_audio_set_enabled(n, 1), 1);
    return n;
  }
};

struct StreamSource {
  u64 produce = 0;  // what the callback claims it produced
  s16 value = 0;
  u64 calls = 0;
  u64 last_count = 0;
};

u64 stream_cb(void* user, s16* buf, u64 count) {
  auto* src = static_cast<StreamSource*>(user);
  ++src->calls;
  src->last_count = count;
  for (u64 i = 0; i < count && i < src->produce; ++i) buf[i] = src->value;
  return src->produce;
}

u64 open_stream(StreamSource* src) {
  mae::begin_stream_activation();
  u64 cap = gba_mod_audio_stream_register_s16_mono(stream_cb, src);
  mae::end_stream_activation();
  return cap;
}

TEST_F(ModAudio, NullOrEmptyMixLeavesSamplesAlone) {
  u32 c = clip_of(std::vector<s16>(8, 1000));
  ASSERT_EQ(gba_mod_audio_play(c, 100, 1), 1);
  gba_mod_audio_mix(nullptr, 16);
  s16 buf[4] = {1, 2, 3, 4};
  gba_mod_audio_mix(buf, 0);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[3], 4);
  // The voice was not advanced by those calls: its first sample still lands at position 0.
  s16 one[1] = {0};
  gba_mod_audio_mix(one, 1);
  EXPECT_EQ(one[0], 1000);
}

TEST_F(ModAudio, RegistrationRules) {
  s16 data[4] = {1, 2, 3, 4};
  EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(data, 4, 44100), 0u);
  EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(data, 0, 65536), 0u);
  EXPECT_EQ(gba_mod_audio_register_pcm_s16_mono(nullptr, 4, 65536), 0u);
  // A fresh clip is disabled until enabled.
  u32 n = gba_mod_audio_register_pcm_s16_mono(data, 4, 65536);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(gba_mod_audio_play(n, 100, 0), 0);
  EXPECT_EQ(gba_mod_audio_set_enabled(n, 1), 1);
  EXPECT_EQ(gba_mod_audio_play(n, 100, 0), 1);
  EXPECT_EQ(gba_mod_audio_set_enabled(0, 1), 0);
  EXPECT_EQ(gba_mod_audio_set_enabled(65, 1), 0);
  EXPECT_EQ(gba_mod_audio_play(65, 100, 0), 0);
}

TEST_F(ModAudio, ClipAddsThenFreesItsVoice) {
  u32 c = clip_of(std::vector<s16>(100, 500));
  ASSERT_EQ(gba_mod_audio_play(c, 100, 0), 1);
  std::vector<s16> buf(1024, 7);
  gba_mod_audio_mix(buf.data(), buf.size());
  EXPECT_EQ(buf[0], 507);
  EXPECT_EQ(buf[99], 507);
  EXPECT_EQ(buf[100], 7);
  EXPECT_EQ(buf[1023], 7);
  std::vector<s16> again(16, 0);
  gba_mod_audio_mix(again.data(), again.size());
  EXPECT_EQ(again[0], 0);
}

TEST_F(ModAudio, LoopingVoiceCarriesPositionAcrossChunksAndCalls) {
  u32 c = clip_of({10, 20, 30});
  ASSERT_EQ(gba_mod_audio_play(c, 100, 1), 1);
  // 1030 samples: two chunks, 1030 mod 3 = 1, so the next call resumes at position 1.
  std::vector<s16> buf(1030, 0);
  gba_mod_audio_mix(buf.data(), buf.size());
  for (size_t k = 0; k < buf.size(); ++k) ASSERT_EQ(buf[k], (k % 3 + 1) * 10) << k;
  s16 next[2] = {0, 0};
  gba_mod_audio_mix(next, 2);
  EXPECT_EQ(next[0], 20);
  EXPECT_EQ(next[1], 30);
}

TEST_F(ModAudio, VolumeAndClamping) {
  struct Case {
    int volume;
    s16 game, clip, want;
  } cases[] = {
      {100, 30000, 30000, 32767},
      {100, -30000, -30000, -32768},
      {250, 0, 1000, 2000},  // clamped to 200 percent
      {-5, 123, 1000, 123},  // clamped to 0 percent
      {50, 0, -101, -50},    // truncation toward zero
  };
  for (const Case& cs : cases) {
    gba_mod_audio_reset();
    u32 c = clip_of({cs.clip});
    ASSERT_EQ(gba_mod_audio_play(c, cs.volume, 0), 1);
    s16 s[1] = {cs.game};
    gba_mod_audio_mix(s, 1);
    EXPECT_EQ(s[0], cs.want) << "volume " << cs.volume;
  }
}

TEST_F(ModAudio, VoiceStealingOrder) {
  std::vector<u32> clips;
  for (int i = 0; i < 10; ++i) clips.push_back(clip_of({static_cast<s16>(i + 1)}));
  for (int i = 0; i < 8; ++i) ASSERT_EQ(gba_mod_audio_play(clips[i], 100, 1), 1);
  ASSERT_EQ(gba_mod_audio_play(clips[8], 100, 1), 1);  // replaces voice 0 (clip value 1)
  ASSERT_EQ(gba_mod_audio_play(clips[9], 100, 1), 1);  // replaces voice 1 (clip value 2)
  s16 s[1] = {0};
  gba_mod_audio_mix(s, 1);
  EXPECT_EQ(s[0], 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10);
}

TEST_F(ModAudio, DisablingOrStoppingSilencesVoices) {
  u32 a = clip_of({100});
  u32 b = clip_of({1000});
  ASSERT_EQ(gba_mod_audio_play(a, 100, 1), 1);
  ASSERT_EQ(gba_mod_audio_play(b, 100, 1), 1);
  ASSERT_EQ(gba_mod_audio_set_enabled(a, 0), 1);
  s16 s[1] = {0};
  gba_mod_audio_mix(s, 1);
  EXPECT_EQ(s[0], 1000);
  gba_mod_audio_stop(static_cast<int>(b));
  s[0] = 0;
  gba_mod_audio_mix(s, 1);
  EXPECT_EQ(s[0], 0);
}

TEST_F(ModAudio, StreamCapabilities) {
  StreamSource src;
  EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(stream_cb, &src), 0u);  // no window open
  mae::begin_stream_activation();
  EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(nullptr, &src), 0u);
  u64 cap = gba_mod_audio_stream_register_s16_mono(stream_cb, &src);
  EXPECT_GT(cap, 0xFFFFu);
  EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(stream_cb, &src), cap);
  mae::end_stream_activation();
  // A new window is a new generation: the old capability cannot be re-registered.
  mae::begin_stream_activation();
  EXPECT_EQ(gba_mod_audio_stream_register_s16_mono(stream_cb, &src), 0u);
  mae::end_stream_activation();

  EXPECT_EQ(gba_mod_audio_stream_play(cap, 100), 0);  // not enabled yet
  EXPECT_EQ(gba_mod_audio_stream_set_enabled(cap + 1, 1), 0);
  EXPECT_EQ(gba_mod_audio_stream_set_enabled(cap, 1), 1);
  EXPECT_EQ(gba_mod_audio_stream_play(cap, 100), 1);
  EXPECT_EQ(gba_mod_audio_stream_set_native_gain_percent(cap, 101), 0);

  gba_mod_audio_reset();  // retires the capability
  EXPECT_EQ(gba_mod_audio_stream_stop(cap), 0);
  u64 cap2 = open_stream(&src);
  EXPECT_NE(cap2, 0u);
  EXPECT_NE(cap2, cap);
}

TEST_F(ModAudio, StreamMixAndShortOrLongProduction) {
  struct Case {
    u64 produce;
    s16 want_first, want_last;
    bool still_playing;
  } cases[] = {
      {16, 300, 300, true},  // full production at 150 percent of 200
      {4, 300, 0, false},    // short: the 4 samples count, then the stream stops
      {17, 0, 0, false},     // more than asked: nothing, and the stream stops
  };
  for (const Case& cs : cases) {
    gba_mod_audio_reset();
    StreamSource src{cs.produce, 200, 0, 0};
    u64 cap = open_stream(&src);
    ASSERT_NE(cap, 0u);
    ASSERT_EQ(gba_mod_audio_stream_set_enabled(cap, 1), 1);
    ASSERT_EQ(gba_mod_audio_stream_play(cap, 150), 1);
    std::vector<s16> buf(16, 0);
    gba_mod_audio_mix(buf.data(), buf.size());
    EXPECT_EQ(src.last_count, 16u);
    EXPECT_EQ(buf[0], cs.want_first) << cs.produce;
    EXPECT_EQ(buf[15], cs.want_last) << cs.produce;
    const u64 calls = src.calls;
    gba_mod_audio_mix(buf.data(), 1);
    EXPECT_EQ(src.calls, calls + (cs.still_playing ? 1 : 0)) << cs.produce;
  }
}

TEST_F(ModAudio, StreamIsAskedOncePerChunk) {
  StreamSource src{1024, 1, 0, 0};
  u64 cap = open_stream(&src);
  ASSERT_EQ(gba_mod_audio_stream_set_enabled(cap, 1), 1);
  ASSERT_EQ(gba_mod_audio_stream_play(cap, 100), 1);
  std::vector<s16> buf(1500, 0);
  gba_mod_audio_mix(buf.data(), buf.size());
  // Second chunk asks for 476 but the source claims 1024: stopped, and contributes nothing.
  EXPECT_EQ(src.calls, 2u);
  EXPECT_EQ(src.last_count, 476u);
  EXPECT_EQ(buf[1023], 1);
  EXPECT_EQ(buf[1024], 0);
}

TEST_F(ModAudio, SavestateLoadStopsPlaybackAndRestoresGameGain) {
  StreamSource src{1, 50, 0, 0};  // one sample per one-sample mix
  u64 cap = open_stream(&src);
  ASSERT_EQ(gba_mod_audio_stream_set_enabled(cap, 1), 1);
  ASSERT_EQ(gba_mod_audio_stream_play(cap, 100), 1);
  ASSERT_EQ(gba_mod_audio_stream_set_native_gain_percent(cap, 0), 1);
  u32 c = clip_of({1000});
  ASSERT_EQ(gba_mod_audio_play(c, 100, 1), 1);
  s16 s[1] = {5000};
  gba_mod_audio_mix(s, 1);
  EXPECT_EQ(s[0], 1000 + 50);  // only mod audio is heard

  gba_mod_audio_on_savestate_load();
  s[0] = 5000;
  gba_mod_audio_mix(s, 1);
  EXPECT_EQ(s[0], 5000);
  // The stream survives as registered and enabled; it only needs play again.
  EXPECT_EQ(gba_mod_audio_stream_play(cap, 100), 1);
}

TEST_F(ModAudio, SixtyFifthRegistrationIsRefused) {
  s16 one[1] = {1};
  u32 last = 0;
  for (;;) {
    u32 n = gba_mod_audio_register_pcm_s16_mono(one, 1, 65536);
    if (n == 0) break;
    last = n;
  }
  EXPECT_EQ(last, 64u);
}

}  // namespace
