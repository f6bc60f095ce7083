/*
 * Mixes registered mono PCM clips and one callback-fed stream into a caller's sample buffer in
 * place. Every entry point works on one static state without a lock, so calls must not overlap. A
 * clip is registered, enabled, then played on a voice, which the mixer advances until the clip
 * ends or is stopped. The stream can register only inside an activation; registering yields a
 * capability that the other stream calls must present.
 */
#include "gba/apu/mod_audio/mod_audio.h"

#include <algorithm>
#include <new>
#include <random>
#include <vector>

namespace {

constexpr u32 kClips = 64;
constexpr u32 kVoices = 8;
constexpr u32 kRetired = 64;
constexpr u64 kChunk = 1024;

struct Clip {
  std::vector<s16> samples;
  bool enabled = false;
};

struct Voice {
  // 1-based clip number; 0 marks the voice as free.
  u32 clip = 0;
  u32 position = 0;
  u32 volume = 100;
  u8 loop = 0;
};

struct State {
  Clip clips[kClips];
  Voice voices[kVoices];
  u32 steal_index = 0;
  u64 capability = 0;
  gba_mod_audio_stream_fn callback = nullptr;
  void* user = nullptr;
  // Generation in which the current capability was issued; 0 when there is none.
  u32 issued_generation = 0;
  u32 stream_volume = 100;
  u8 stream_enabled = 0;
  u8 stream_playing = 0;
  u32 activation_depth = 0;
  u32 generation = 0;
  u64 retired[kRetired] = {};
  u32 retired_index = 0;
  u32 native_gain = 100;
};

State& state() {
  static State s;
  return s;
}

void advance_generation(State& s) {
  // Wraps to 1, because 0 is kept for "none issued".
  s.generation = s.generation == 0xFFFFFFFFu ? 1u : s.generation + 1u;
}

u32 clamp_volume(int v) { return static_cast<u32>(std::clamp(v, 0, 200)); }

bool clip_number_ok(u32 clip) { return clip >= 1 && clip <= kClips; }

void stop_voices_of(State& s, u32 clip) {
  for (Voice& v : s.voices)
    if (v.clip == clip) v = Voice{};
}

void stop_all(State& s) {
  for (Voice& v : s.voices) v = Voice{};
  s.steal_index = 0;
  s.stream_playing = 0;
}

bool capability_valid(const State& s, u64 cap) {
  // The zero test matters: with no stream registered the stored capability is itself 0.
  return cap != 0 && cap == s.capability && s.callback != nullptr;
}

bool is_retired(const State& s, u64 cap) {
  for (u64 r : s.retired)
    if (r == cap) return true;
  return false;
}

void retire(State& s, u64 cap) {
  // Remembers the last 64 capabilities; the 65th overwrites the oldest.
  s.retired[s.retired_index] = cap;
  s.retired_index = (s.retired_index + 1) % kRetired;
}

// Joins two 32-bit draws and retries up to 32 times on a small, current or retired value. Returns
// 0 on failure, including when the random device throws.
u64 make_capability(const State& s) {
  try {
    std::random_device rd("default");
    for (int attempt = 0; attempt < 32; ++attempt) {
      u64 hi = static_cast<u32>(rd());
      u64 lo = static_cast<u32>(rd());
      u64 v = (hi << 32) | lo;
      if (v > 0xFFFF && v != s.capability && !is_retired(s, v)) return v;
    }
  } catch (...) {
  }
  return 0;
}

// Leaves the capability and native gain to the caller.
void clear_stream(State& s) {
  s.callback = nullptr;
  s.user = nullptr;
  s.stream_enabled = 0;
  s.stream_playing = 0;
  s.issued_generation = 0;
  s.stream_volume = 100;
}

}  // namespace

extern "C" {

// Copies the samples, so the caller may free its buffer. There is no resampling, hence the single
// accepted rate. Empty samples mean a free slot, which is why a zero count is refused. The clip
// still has to be enabled before it plays.
u32 gba_mod_audio_register_pcm_s16_mono(const s16* samples, u32 count, s32 rate) {
  if (rate != 65536 || count == 0 || samples == nullptr) return 0;
  State& s = state();
  for (u32 i = 0; i < kClips; ++i) {
    Clip& c = s.clips[i];
    if (!c.samples.empty()) continue;
    try {
      c.samples.assign(samples, samples + count);
    } catch (const std::bad_alloc&) {
      c.samples.clear();
      return 0;
    }
    return i + 1;
  }
  return 0;
}

int gba_mod_audio_set_enabled(u32 clip, int enabled) {
  State& s = state();
  if (!clip_number_ok(clip) || s.clips[clip - 1].samples.empty()) return 0;
  s.clips[clip - 1].enabled = enabled != 0;
  if (!enabled) stop_voices_of(s, clip);
  return 1;
}

int gba_mod_audio_play(u32 clip, int volume, int loop) {
  State& s = state();
  if (!clip_number_ok(clip)) return 0;
  const Clip& c = s.clips[clip - 1];
  if (c.samples.empty() || !c.enabled) return 0;
  Voice* slot = nullptr;
  for (Voice& v : s.voices) {
    if (v.clip == 0) {
      slot = &v;
      break;
    }
  }
  if (!slot) {
    // With all eight voices busy, successive plays replace voice 0, then 1, and so on round the
    // table.
    slot = &s.voices[s.steal_index];
    s.steal_index = (s.steal_index + 1) % kVoices;
  }
  *slot = Voice{clip, 0, clamp_volume(volume), static_cast<u8>(loop != 0)};
  return 1;
}

void gba_mod_audio_stop(int clip) {
  // Voice clip 0 means free; stopping "clip 0" would be a no-op either way.
  if (clip <= 0) return;
  stop_voices_of(state(), static_cast<u32>(clip));
}

void gba_mod_audio_stop_all(void) { stop_all(state()); }

// Clips, their enabled flags and the stream registration survive; only playback and gain are
// reset.
void gba_mod_audio_on_savestate_load(void) {
  State& s = state();
  stop_all(s);
  s.native_gain = 100;
}

// Keeps sample data but disables each clip. The old capability is retired before it is zeroed so
// that it is not issued again while remembered.
void gba_mod_audio_reset(void) {
  State& s = state();
  for (Voice& v : s.voices) v = Voice{};
  s.steal_index = 0;
  for (Clip& c : s.clips) c.enabled = false;
  if (s.capability != 0) retire(s, s.capability);
  s.capability = 0;
  clear_stream(s);
  s.native_gain = 100;
  s.activation_depth = 0;
  advance_generation(s);
}

u64 gba_mod_audio_stream_register_s16_mono(gba_mod_audio_stream_fn callback, void* user) {
  State& s = state();
  if (!callback || s.activation_depth == 0) return 0;
  if (s.capability != 0) {
    // A capability from an earlier generation blocks registration until a reset. Within the same
    // generation the callback is swapped and the capability kept, but the stream must be enabled
    // and played again.
    if (s.issued_generation != s.generation) return 0;
    s.callback = callback;
    s.user = user;
    s.stream_enabled = s.stream_playing = 0;
    s.stream_volume = 100;
    return s.capability;
  }
  clear_stream(s);
  s.native_gain = 100;
  u64 cap = make_capability(s);
  if (cap == 0) return 0;
  s.capability = cap;
  s.issued_generation = s.generation;
  s.callback = callback;
  s.user = user;
  s.stream_enabled = s.stream_playing = 0;
  s.stream_volume = 100;
  return cap;
}

int gba_mod_audio_stream_set_enabled(u64 capability, int enabled) {
  State& s = state();
  if (!capability_valid(s, capability)) return 0;
  s.stream_enabled = enabled != 0;
  if (!enabled) s.stream_playing = 0;
  return 1;
}

int gba_mod_audio_stream_play(u64 capability, int volume) {
  State& s = state();
  if (!capability_valid(s, capability) || !s.stream_enabled) return 0;
  s.stream_volume = clamp_volume(volume);
  s.stream_playing = 1;
  return 1;
}

int gba_mod_audio_stream_stop(u64 capability) {
  State& s = state();
  if (!capability_valid(s, capability)) return 0;
  s.stream_playing = 0;
  return 1;
}

int gba_mod_audio_stream_set_native_gain_percent(u64 capability, u32 gain) {
  State& s = state();
  if (!capability_valid(s, capability) || gain > 100) return 0;
  s.native_gain = gain;
  return 1;
}

// Works in chunks, so 2500 samples become 1024, 1024 and 452, with one callback request per chunk
// while the stream plays.
void gba_mod_audio_mix(s16* samples, u64 count) {
  if (!samples || count == 0) return;
  State& s = state();
  s16 scratch[kChunk];
  s32 acc[kChunk];
  for (u64 base = 0; base < count; base += kChunk) {
    const u64 c = std::min<u64>(kChunk, count - base);
    s16* out = samples + base;

    u64 d = 0;
    if (s.stream_playing && s.stream_enabled && s.callback) {
      std::fill(scratch, scratch + kChunk, s16{0});
      d = s.callback(s.user, scratch, c);
      // An impossible count discards the chunk. A short one ends the stream after its samples are
      // mixed: 300 of 1024 still plays those 300.
      if (d > c) {
        s.stream_playing = 0;
        d = 0;
      } else if (d < c) {
        s.stream_playing = 0;
      }
    }

    // Read after the callback, so a gain set inside it already applies to this chunk.
    const s32 gain = static_cast<s32>(s.native_gain);
    for (u64 k = 0; k < c; ++k) acc[k] = gain * out[k] / 100;

    for (Voice& v : s.voices) {
      if (v.clip == 0) continue;
      if (!clip_number_ok(v.clip)) {
        v = Voice{};
        continue;
      }
      const Clip& clip = s.clips[v.clip - 1];
      const u64 len = clip.samples.size();
      // Guarantees a position inside the clip before the loop below indexes it.
      if (len == 0 || !clip.enabled || v.position >= len) {
        v = Voice{};
        continue;
      }
      const s16* src = clip.samples.data();
      const s32 vol = static_cast<s32>(v.volume);
      u32 pos = v.position;
      bool stopped = false;
      for (u64 k = 0; k < c; ++k) {
        acc[k] += vol * src[pos] / 100;
        // A looping 3-sample clip over 8 outputs reads 0 1 2 0 1 2 0 1 and resumes at 2.
        if (++pos == len) {
          if (v.loop) {
            pos = 0;
          } else {
            stopped = true;
            break;
          }
        }
      }
      if (stopped)
        v = Voice{};
      else
        v.position = pos;
    }

    const s32 svol = static_cast<s32>(s.stream_volume);
    for (u64 k = 0; k < d; ++k) acc[k] += svol * scratch[k] / 100;

    // Clamped only after summing, so opposite peaks can cancel. The largest sum, about 622,592,
    // fits easily in 32 bits.
    for (u64 k = 0; k < c; ++k) out[k] = static_cast<s16>(std::clamp(acc[k], -32768, 32767));
  }
}

}  // extern "C"

namespace halvern::mod_audio_engine_private {

void begin_stream_activation() {
  State& s = state();
  // Only the outermost activation starts a new generation; nested ones share it.
  if (s.activation_depth++ == 0) advance_generation(s);
}

void end_stream_activation() {
  State& s = state();
  // A reset may already have zeroed the depth. Ending an activation does not stop a registered
  // stream.
  if (s.activation_depth > 0) --s.activation_depth;
}

// Voices go first because they refer to clips by number, and freed numbers are handed out again.
void forget_clips() {
  State& s = state();
  stop_all(s);
  for (Clip& c : s.clips) c = Clip{};
}

}  // namespace halvern::mod_audio_engine_private
