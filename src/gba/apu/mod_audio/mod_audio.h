// Add-on audio mixed on top of the game's own sound: clips on eight voices and one
// callback-driven stream. Mono signed 16-bit at 65536 samples per second throughout.
#pragma once

#include "common/types.h"

extern "C" {

// Fills up to count samples into buffer and returns how many it produced.
typedef u64 (*gba_mod_audio_stream_fn)(void* user, s16* buffer, u64 count);

u32 gba_mod_audio_register_pcm_s16_mono(const s16* samples, u32 count, s32 rate);
int gba_mod_audio_set_enabled(u32 clip, int enabled);
int gba_mod_audio_play(u32 clip, int volume, int loop);
void gba_mod_audio_stop(int clip);
void gba_mod_audio_stop_all(void);
void gba_mod_audio_on_savestate_load(void);
void gba_mod_audio_reset(void);

u64 gba_mod_audio_stream_register_s16_mono(gba_mod_audio_stream_fn callback, void* user);
int gba_mod_audio_stream_set_enabled(u64 capability, int enabled);
int gba_mod_audio_stream_play(u64 capability, int volume);
int gba_mod_audio_stream_stop(u64 capability);
int gba_mod_audio_stream_set_native_gain_percent(u64 capability, u32 gain);

void gba_mod_audio_mix(s16* samples, u64 count);

}  // extern "C"

namespace halvern::mod_audio_engine_private {
// The window in which a stream may be registered; windows nest.
void begin_stream_activation();
void end_stream_activation();
// Registrations last for the process; this gives every clip number back, for tests that
// each start from an empty table in one process.
void forget_clips();
}  // namespace halvern::mod_audio_engine_private
