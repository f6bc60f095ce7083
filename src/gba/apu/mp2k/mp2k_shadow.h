// Renders the MP2K driver's sampled voices again from its own records in guest RAM, in
// floating point at the output rate, beside a canonical mix that copies the driver's own
// arithmetic for the verifier.
#pragma once
#include <memory>
#include <vector>

#include "common/types.h"
#include "gba/apu/mp2k/audio_shadow.h"
#include "gba/apu/mp2k/gba_m4a.h"

namespace halvern::debug {
class SnapshotWriter;
class SnapshotReader;
}  // namespace halvern::debug

namespace gba {

// Read-only view of the cartridge image and the two work RAMs.
struct MemView {
  const ::u8* rom = nullptr;
  ::u64 rom_size = 0;
  const ::u8* ewram = nullptr;
  ::u64 ewram_size = 0;
  const ::u8* iwram = nullptr;
  ::u64 iwram_size = 0;

  // n readable bytes at guest address a, or null.
  const ::u8* slice(::u32 a, ::u64 n) const;
  bool u8(::u32 a, ::u8& out) const;
  bool u32(::u32 a, ::u32& out) const;
};

class Mp2kShadow {
 public:
  static constexpr u32 kVoices = 12;
  static constexpr u32 kFrameSamples = 1097;
  static constexpr u32 kReverbPairs = 16 * kFrameSamples;
  static constexpr u32 kSoundInfoIdent = 0x68736D54;
  static constexpr s8 kDpcmLut[16] = {0, 1, 4, 9, 16, 25, 36, 49, -64, -49, -36, -25, -16, -9, -4, -1};

  struct Voice {
    u8 active = 0;
    u32 data = 0;  // guest address of the samples (wave header + 16)
    u32 size = 0;
    u32 loop_start = 0;
    u8 loop = 0;
    u8 compressed = 0;
    double position = 0.0;
    double step = 0.0;
    float gain_r1 = 0.0f, gain_l1 = 0.0f;  // after the driver's next envelope step
    float gain_r2 = 0.0f, gain_l2 = 0.0f;  // after the step after that
    s32 block = -1;
    s8 block_samples[64] = {};
    float held = 0.0f;  // last sample taken at the driver's rate
    double hold_left = 0.0;
  };

  struct ReverbPair {
    float right = 0.0f;
    float left = 0.0f;
  };

  Mp2kShadow();

  // Takes the SoundInfo candidates of a detection; enables the shadow.
  void init(const std::vector<Mp2kSig>& sigs);
  void frame_hook(const MemView& view, u64 sample_count, u32 address);
  bool note_on(Voice& v, const MemView& view, u8 type, u32 count, u32 wave);
  float fetch(Voice& v, const MemView& view, u32 index);
  float sample_voice(Voice& v, const MemView& view);
  // One output sample; error receives the verifier's withdrawal reason, if any.
  void render(const MemView& view, s8 level_a, s8 level_b, float& out_left, float& out_right, char* error,
              u32 error_size);

  // The whole playback and verifier state, for a save state taken while the shadow runs.
  void save(halvern::debug::SnapshotWriter& w) const;
  // False, with this shadow left unchanged, when the bytes are short or hold values the
  // shadow can never hold.
  bool load(halvern::debug::SnapshotReader& r);

  u32 addresses[4] = {};
  u8 candidates = 0;
  u8 enabled = 1;
  u8 live = 0;
  u64 hooks = 0;
  u64 missing = 0;
  u64 corrupt = 0;
  Voice voices[kVoices];
  u32 frame_phase = 0;
  u32 frame_length = kFrameSamples;
  u64 frame_start = 0;
  u8 reverb_level = 0;
  u8 dma_period = 7;
  std::unique_ptr<ReverbPair[]> reverb_ring;
  u64 reverb_pos = 0;
  ShadowVerifier verifier;
  u8 start_mode = 0;
  u32 start_strikes = 0;
  double rate_ratio = 65536.0 / 13379.0;

 private:
  void update_voice(Voice& v, const MemView& view, const ::u8* rec, u32 pcm_freq, u32 master);
};

}  // namespace gba
