// Cost of mixing one host block of game samples with all eight clip voices and the stream busy.
#include <benchmark/benchmark.h>

#include <vector>

#include "gba/apu/mod_audio/mod_audio.h"

namespace {

// Sets up one clip and one callback stream in the shared mod audio engine, starts eight plays of
// the clip plus the stream, then times repeated mixes into one block. The engine is reset before
// set-up and after the loop, so no sources carry over between runs.
u64 ramp_stream(void*, s16* buf, u64 count) {
  for (u64 i = 0; i < count; ++i) buf[i] = static_cast<s16>(i * 13);
  return count;
}

void BM_ModAudioMix(benchmark::State& st) {
  gba_mod_audio_reset();
  std::vector<s16> clip(4096);
  for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<s16>((i * 97) & 0x3FFF);
  const u32 n = gba_mod_audio_register_pcm_s16_mono(clip.data(), static_cast<u32>(clip.size()), 65536);
  gba_mod_audio_set_enabled(n, 1);
  for (int v = 0; v < 8; ++v) gba_mod_audio_play(n, 60 + v * 10, 1);
  halvern::mod_audio_engine_private::begin_stream_activation();
  const u64 cap = gba_mod_audio_stream_register_s16_mono(ramp_stream, nullptr);
  halvern::mod_audio_engine_private::end_stream_activation();
  gba_mod_audio_stream_set_enabled(cap, 1);
  gba_mod_audio_stream_play(cap, 100);

  // The block is filled once, outside the timed loop, so later passes start from whatever the
  // previous mix left there.
  std::vector<s16> block(static_cast<size_t>(st.range(0)), 1000);
  for (auto _ : st) {
    gba_mod_audio_mix(block.data(), block.size());
    benchmark::DoNotOptimize(block.data());
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
  gba_mod_audio_reset();
}
BENCHMARK(BM_ModAudioMix)->Arg(1092)->Arg(4096);

}  // namespace
