#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "host/host_test_support.h"

namespace halvern {
namespace {

std::vector<s16> read_samples(const std::filesystem::path& p) {
  const std::string raw = host_test::read_file(p);
  std::vector<s16> v(raw.size() / 2);
  std::memcpy(v.data(), raw.data(), v.size() * 2);
  return v;
}

// SDL's disk driver plays in real time into a file, so what the device played can be checked.
class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = host_test::fresh_dir("audio");
    file_ = dir_ / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
    host_test::use_headless_sdl();
  }
  void TearDown() override {
    w_.close();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, file_;
  HostWindow w_;
};

TEST_F(DiskAudio, DirectQueueAppliesVolumeStartsPastThresholdAndPausesOnUnderrun) {
  setenv("HALVERN_AUDIO_DIRECT", "1", 1);
  ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
  Backend* b = w_.backend();
  ASSERT_NE(b->audio_dev, 0u) << SDL_GetError();
  ASSERT_TRUE(b->direct_mode);
  EXPECT_EQ(b->device_rate, 65536);
  w_.set_volume(50);
  std::vector<s16> in(8200);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<s16>((i & 1) ? 3 + (i % 997) : -3 - (i % 991));
  w_.push_audio_samples(in.data(), 8000);  // 16000 bytes: not yet enough to start
  EXPECT_FALSE(b->direct_started);
  EXPECT_FALSE(w_.audio_enabled());
  w_.push_audio_samples(in.data() + 8000, 200);
  EXPECT_TRUE(b->direct_started);
  EXPECT_TRUE(w_.audio_enabled());
  SDL_Delay(400);  // 125 ms of audio drains
  EXPECT_EQ(SDL_GetQueuedAudioSize(b->audio_dev), 0u);
  w_.push_audio_samples(in.data(), 100);  // finds the queue empty
  EXPECT_FALSE(b->direct_started);
  EXPECT_EQ(b->direct.underruns, 1u);
  EXPECT_EQ(b->direct.pushes, 3u);
  EXPECT_EQ(b->direct.min_queued, 0u);
  w_.close();

  const std::vector<s16> out = read_samples(file_);
  size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  ASSERT_LE(first + in.size(), out.size());
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[first + i], static_cast<s16>(in[i] * 50 / 100)) << i;  // -3 -> -1, 3 -> 1
  }
}

// One frame's worth every 1/60 s for 1.4 s, as the run loop would push. Returns the bridge's
// counters; the device's output is in file_ once the window is closed.
rab_stats play_tone(HostWindow& w) {
  Backend* b = w.backend();
  size_t n = 0;
  const u32 start = SDL_GetTicks();
  for (int frame = 0; frame < 84; ++frame) {
    std::vector<s16> chunk(1092);
    for (s16& s : chunk) {
      s = static_cast<s16>(std::lrint(9000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(n) / 65536)));
      ++n;
    }
    // A device thread starved by a loaded machine pulls late; wait for room rather than
    // overflow the ring, as a real device's steady pull would never make us.
    for (int waited = 0; waited < 2000; ++waited) {
      SDL_LockMutex(b->audio_mutex);
      const double fill = rab_fill_ms(&b->bridge);
      const double room = static_cast<double>(b->bridge.ring_frames - 1) * 1000.0 / 65536 - fill;
      SDL_UnlockMutex(b->audio_mutex);
      if (room > 1000.0 * static_cast<double>(chunk.size()) / 65536 + 2) break;
      SDL_Delay(1);
    }
    w.push_audio_samples(chunk.data(), chunk.size());
    const u32 due = start + static_cast<u32>((frame + 1) * 1000 / 60);
    const u32 now = SDL_GetTicks();
    if (static_cast<s32>(due - now) > 0) SDL_Delay(due - now);
  }
  rab_stats st;
  SDL_LockMutex(b->audio_mutex);
  rab_get_stats(&b->bridge, &st);
  SDL_UnlockMutex(b->audio_mutex);
  return st;
}

TEST_F(DiskAudio, CallbackBridgePlaysTheToneAtTheDeviceRate) {
  unsetenv("HALVERN_AUDIO_DIRECT");
  // The disk driver plays in real time: on a loaded machine its thread or ours can miss a
  // deadline, which shows as underruns or drops. Such a run says nothing about the bridge, so it
  // is played again; a bridge that loses samples on its own fails every attempt.
  rab_stats st{};
  int rate = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      std::filesystem::remove(file_);
      std::fprintf(stderr, "host fell behind real time (underruns %llu, drops %llu); playing again\n",
                   static_cast<unsigned long long>(st.underrun_frames),
                   static_cast<unsigned long long>(st.overflow_drops));
    }
    ASSERT_TRUE(w_.open(1, 240, 160, "t", nullptr, false, false, false, false));
    Backend* b = w_.backend();
    ASSERT_NE(b->audio_dev, 0u) << SDL_GetError();
    ASSERT_TRUE(b->bridge_ready);
    rate = b->device_rate;
    st = play_tone(w_);
    w_.close();
    if (st.overflow_drops == 0 && st.underrun_frames == 0) break;
  }
  EXPECT_EQ(st.overflow_drops, 0u);
  EXPECT_EQ(st.underrun_frames, 0u);
  EXPECT_GT(st.frames_pulled, 0u);

  const std::vector<s16> out = read_samples(file_);
  size_t first = 0;
  while (first < out.size() && std::abs(out[first]) < 8500) ++first;  // past priming and fade-in
  ASSERT_LT(first + rate / 2, out.size()) << "played " << out.size() << " samples";
  int crossings = 0, peak = 0;
  for (size_t i = first + 1; i < first + rate / 2; ++i) {
    if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
    peak = std::max(peak, std::abs(static_cast<int>(out[i])));
  }
  EXPECT_NEAR(crossings, 440, 6);  // half a second of 440 Hz, within the 0.5 % steering range
  EXPECT_NEAR(peak, 9000, 300);
}

TEST(NoAudioDevice, WindowOpensSilentlyAndIgnoresPushes) {
  host_test::use_headless_sdl();
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  HostWindow w;
  ASSERT_TRUE(w.open(1, 240, 160, "t", nullptr, false, false, false, false));
  EXPECT_EQ(w.backend()->audio_dev, 0u);
  const std::vector<s16> s(1000, 100);
  w.push_audio_samples(s.data(), s.size());
  EXPECT_FALSE(w.audio_enabled());
  w.set_audio_enabled(true);
  EXPECT_FALSE(w.audio_enabled());
}

}  // namespace
}  // namespace halvern
