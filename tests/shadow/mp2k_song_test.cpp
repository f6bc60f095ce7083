// The MP2K-style song program, translated at build time, run headless from the test BIOS's
// reset vector with the sound-driver shadow configured on its own detection, the way the
// run set-up does it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "debug/snapshot/save_state.h"
#include "sched/console.h"
#include "support/guest_image.h"

namespace {

using namespace halvern::test;

constexpr u64 kSecond = 65536;  // output samples

// One run of the program on a fresh console.
struct SongRun {
  SongRun() : console(load_guest_rom("mp2k_song")), syms("mp2k_song"), bus(*console.bus) {}

  // Detection over the image, then the shadow with the run's setting; returns its stderr.
  std::string configure(bool shadow_setting) {
    ::testing::internal::CaptureStderr();
    bus.audio.configure_shadow(gba::mp2k_detect(console.rom.data(), console.rom.size()), console.rom.data(),
                               console.rom.size(), bus.ewram, sizeof bus.ewram, bus.iwram, sizeof bus.iwram,
                               shadow_setting);
    console.boot_from_reset();
    return ::testing::internal::GetCapturedStderr();
  }

  // Steps until the sound unit has produced `until` samples, draining the output ring after
  // every step as the front end does; `each` runs after every step.
  void run_to(u64 until, const std::function<void()>& each = {}) {
    std::vector<s16> chunk(4096);
    while (bus.audio.samples_generated < until && !::testing::Test::HasFatalFailure()) {
      console.step();
      for (u64 n; (n = bus.audio.drain_samples(chunk.data(), chunk.size())) != 0;)
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
      if (each) each();
    }
    ASSERT_EQ(sched_test::g_interpreted, 0u) << "guest code ran outside the translation";
  }

  sched_test::Console console;
  GuestSymbols syms;
  gba::GbaBus& bus;
  std::vector<s16> out;
};

class Mp2kSong : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* v = std::getenv("HALVERN_AUDIO_SHADOW");
    had_env = v != nullptr;
    if (v) saved_env = v;
    unsetenv("HALVERN_AUDIO_SHADOW");
  }
  void TearDown() override {
    if (had_env) setenv("HALVERN_AUDIO_SHADOW", saved_env.c_str(), 1);
  }

  // The samples of a run with the shadow left unarmed: the console's own mix.
  static std::vector<s16> hardware_mix(u64 until) {
    SongRun plain;
    plain.configure(false);
    EXPECT_FALSE(plain.bus.audio.armed);
    plain.run_to(until);
    return plain.out;
  }

  // The first index from which a and b agree to the end of the shorter one.
  static u64 agree_from(const std::vector<s16>& a, const std::vector<s16>& b) {
    u64 n = std::min(a.size(), b.size());
    while (n > 0 && a[n - 1] == b[n - 1]) --n;
    return n;
  }

  bool had_env = false;
  std::string saved_env;
};

double rms(const std::vector<s16>& s, u64 begin, u64 end) {
  double sum = 0.0;
  for (u64 i = begin; i < end; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(end - begin));
}

// Share of samples that differ from the one before.
double change_rate(const std::vector<s16>& s, u64 begin, u64 end) {
  u64 changes = 0;
  for (u64 i = begin + 1; i < end; ++i) changes += s[i] != s[i - 1];
  return static_cast<double>(changes) / static_cast<double>(end - begin - 1);
}

TEST_F(Mp2kSong, DetectionFindsTheDriversLiteralPool) {
  SongRun song;
  const auto sigs = gba::mp2k_detect(song.console.rom.data(), song.console.rom.size());
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_EQ(sigs[0].rom_offset, song.syms.at("pool_cell") - 0x08000000u);
  EXPECT_EQ(sigs[0].word, song.syms.at("sound_info"));
}

// Accepted after its first good window, the shadow's re-mix replaces the Direct Sound part:
// until then every sample is the console's own, afterwards the driver's voices come out
// interpolated at the output rate, at the shadow's level of (l + r) x 0.5 x 24000 with
// l, r = 0.25 x the voices, against the hardware's 96 per FIFO level (A right, B left, full volume).
TEST_F(Mp2kSong, ArmedShadowTakesOverOnceVerified) {
  SongRun song;
  const std::string err = song.configure(true);
  EXPECT_EQ(err, "[audio] MP2K shadow mixer ARMED (verified-enhancement; reverts to hardware mix on divergence)\n");
  ASSERT_TRUE(song.bus.audio.armed);
  u64 accepted_at = 0;
  song.run_to(3 * kSecond, [&] {
    if (!accepted_at && song.bus.audio.shadow.verifier.accepted) accepted_at = song.bus.audio.samples_generated;
  });
  const gba::Mp2kShadow& sh = song.bus.audio.shadow;
  EXPECT_EQ(sh.candidates, 1);
  EXPECT_EQ(sh.addresses[0], song.syms.at("sound_info"));
  EXPECT_TRUE(sh.live);
  EXPECT_EQ(sh.missing, 0u);
  EXPECT_EQ(sh.corrupt, 0u);
  EXPECT_EQ(sh.verifier.degrades, 0u);
  EXPECT_GT(sh.verifier.last_correlation, 0.7f);
  EXPECT_NEAR(sh.verifier.last_ratio, 1.0f, 0.15f);
  ASSERT_GE(accepted_at, kSecond);  // seen after the step in which it happened

  const std::vector<s16> out = song.out;
  const std::vector<s16> hw = hardware_mix(3 * kSecond);
  ASSERT_EQ(hw.size(), out.size());
  // Every sample before the first window closed, after 65536 shadow samples, is the
  // console's own; the few slots that a register write mixed early never went through the shadow.
  u64 first_diff = 0;
  while (first_diff < out.size() && out[first_diff] == hw[first_diff]) ++first_diff;
  EXPECT_GE(first_diff, kSecond);
  EXPECT_LT(first_diff, kSecond + 64);
  EXPECT_LE(first_diff, accepted_at);

  const u64 begin = accepted_at, end = out.size();
  EXPECT_NEAR(rms(out, begin, end) / rms(hw, begin, end), 0.25 * 24000 * 0.5 / 128 / 96, 0.03);
  // The driver's PCM holds for about five output samples; the shadow moves every sample.
  EXPECT_LT(change_rate(hw, begin, end), 0.3);
  EXPECT_GT(change_rate(out, begin, end), 0.6);
}

TEST_F(Mp2kSong, ShadowStaysOffUnlessArmed) {
  SongRun song;
  EXPECT_EQ(song.configure(false), "");
  EXPECT_FALSE(song.bus.audio.armed);
  song.run_to(kSecond / 4);
  EXPECT_EQ(song.bus.audio.shadow.hooks, 0u);
  EXPECT_EQ(song.bus.audio.shadow_samples, 0u);
}

// A driver structure corrupted mid-run: the shadow goes back to the console's own mix. A
// pointer cell that points at a live record the driver does not use makes the shadow render
// something else, which the verifier withdraws after three bad windows with its message; a
// pointer cell that points nowhere takes the shadow out at the next frame hook, silently.
TEST_F(Mp2kSong, CorruptedDriverStateRevertsToTheHardwareMix) {
  struct Case {
    const char* name;
    u32 cell;      // written to 0x03007FF0 after acceptance
    bool message;  // a withdrawal with its reason
    u64 end;
  };
  const Case cases[] = {
      {"decoy record", 0x02030000, true, 7 * kSecond},
      // Stopped before the verifier, still judging the voices' last state, could withdraw.
      {"cell out of RAM", 0x00000000, false, 2 * kSecond + kSecond / 2},
  };
  const std::vector<s16> hw = hardware_mix(7 * kSecond);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SongRun run;
    run.configure(true);
    run.run_to(2 * kSecond);
    ASSERT_TRUE(run.bus.audio.shadow.verifier.accepted);
    ASSERT_NE(agree_from(run.out, hw), 0u);
    // A silent live record the driver never reads, then the pointer cell moved.
    u8* decoy = run.bus.ewram + (0x02030000 & 0x3FFFF);
    std::memset(decoy, 0, 0x350);
    const u32 ident = gba::Mp2kShadow::kSoundInfoIdent, spv = 224, pcm = 13379;
    std::memcpy(decoy, &ident, 4);
    decoy[6] = 5;
    decoy[7] = 15;
    std::memcpy(decoy + 0x10, &spv, 4);
    std::memcpy(decoy + 0x14, &pcm, 4);
    std::memcpy(run.bus.iwram + 0x7FF0, &c.cell, 4);

    ::testing::internal::CaptureStderr();
    u64 withdrawn_at = 0;
    run.run_to(c.end, [&] {
      const gba::GbaAudio& a = run.bus.audio;
      if (!withdrawn_at && !(a.shadow.live && a.shadow.verifier.accepted)) withdrawn_at = a.samples_generated;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(withdrawn_at, 0u);
    const gba::Mp2kShadow& sh = run.bus.audio.shadow;
    if (c.message) {
      // Three bad windows of a second each.
      EXPECT_GT(withdrawn_at, 4 * kSecond);
      EXPECT_EQ(err,
                "[audio] MP2K shadow DEGRADED: shadow/canon correlation 0.00, level ratio 0.00 (driver variant or "
                "unsupported feature)\n");
      EXPECT_EQ(sh.verifier.degrades, 1u);
      EXPECT_EQ(sh.verifier.required_windows, 2u);
      EXPECT_TRUE(sh.live);
    } else {
      EXPECT_LT(withdrawn_at, 2 * kSecond + 1200);  // the next frame hook
      EXPECT_EQ(err, "");
      EXPECT_FALSE(sh.live);
      EXPECT_GT(sh.missing, 0u);
    }
    // The shadow's sound went on after the corruption; from the event after the withdrawal
    // on, every sample is the console's own again.
    EXPECT_GT(agree_from(run.out, hw), 2 * kSecond);
    EXPECT_LE(agree_from(run.out, hw), withdrawn_at + gba::GbaAudio::kMaxSamplesPerEvent);
  }
}

// A state saved while the shadow renders loads back to the same following samples, the
// shadow's voices and verifier included.
TEST_F(Mp2kSong, StateSavedWhileTheShadowRunsReplaysTheSameSamples) {
  SongRun song;
  song.configure(true);
  song.run_to(kSecond + kSecond / 2);
  ASSERT_TRUE(song.bus.audio.shadow.verifier.accepted);
  halvern::debug::SnapshotContext ctx;
  ctx.bus = song.console.bus.get();
  ctx.ppu = song.console.ppu.get();
  std::string error;
  std::vector<u8> state;
  ASSERT_TRUE(halvern::debug::save_state_bytes(ctx, &state, &error)) << error;

  // Past frame hooks, note starts and the verifier's next window.
  const u64 from = song.bus.audio.samples_generated;
  song.out.clear();
  song.run_to(from + kSecond);
  const std::vector<s16> first = song.out;
  const float correlation = song.bus.audio.shadow.verifier.last_correlation;

  ASSERT_TRUE(halvern::debug::load_state_bytes(ctx, state.data(), state.size(), &error)) << error;
  ASSERT_EQ(song.bus.audio.samples_generated, from);
  song.out.clear();
  song.run_to(from + kSecond);
  ASSERT_EQ(song.out.size(), first.size());
  EXPECT_EQ(agree_from(song.out, first), 0u) << "the replay differs";
  EXPECT_EQ(song.bus.audio.shadow.verifier.last_correlation, correlation);
}

}  // namespace

// The console's step loop stands in for the yield points; idle loops just spin.
extern "C" void runtime_idle_backedge(u32) {}
