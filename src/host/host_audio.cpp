/*
 * Plays the game's mono 16-bit samples through an SDL audio device, by one of two paths chosen
 * from the environment when the device is opened. Samples are scaled for volume, then either
 * queued straight on the device or pushed into a rate-converting bridge that SDL's callback
 * drains. On the bridge path the pushing thread and SDL's audio thread share the bridge, and
 * audio_mutex guards the transfers. Opening must finish the bridge before playback starts, and
 * closing must stop the device before the bridge is freed. Both paths can log periodic statistics.
 */
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/host_window.h"
#include "host/host_window_backend.h"

namespace halvern {

// Self-heal's game-thread compile time; absent from builds without self-heal.
u64 overlay_game_thread_compile_ns() __attribute__((weak));

namespace {

// Used as the requested device rate, the bridge's input rate and the divisor that turns sample
// counts into seconds, so all three stay in step.
constexpr int kStreamRate = 65536;

// Callback-mode probe counters.
int s_probe = -1;
u64 s_pushes = 0;
u64 s_samples = 0;
// Total at the last report; the difference from the current total is the time added since then.
u64 s_prev_cc_ns = 0;
// Direct-mode probe.
int s_direct_probe = -1;
// Limits the message to one per run, as a broken device could fail on every push.
bool s_reported_queue_failure = false;

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

// Runs on SDL's audio thread, hence the lock around the pull.
void gba_audio_callback(void* state, Uint8* stream, int bytes) {
  auto* b = static_cast<Backend*>(state);
  if (!b || !b->bridge_ready) {
    // SDL2 does not clear the buffer for the callback, so returning without filling it could play
    // stale data.
    std::fill(stream, stream + bytes, Uint8{0});
    return;
  }
  SDL_LockMutex(b->audio_mutex);
  // Mono s16 means two bytes per sample: a 2048-byte request pulls 1024.
  rab_pull(&b->bridge, reinterpret_cast<s16*>(stream), bytes / 2);
  SDL_UnlockMutex(b->audio_mutex);
}

// A weak symbol that was not linked has a null address, so it must be tested before the call.
u64 compile_ns() { return overlay_game_thread_compile_ns ? overlay_game_thread_compile_ns() : 0; }

// Playback starts after a cushion has been queued and pauses again when the queue runs dry, so an
// underrun costs one longer gap while the cushion refills instead of a string of short ones.
void direct_push(Backend* b, const s16* s, u64 count) {
  const SDL_AudioDeviceID dev = b->audio_dev;
  DirectAudioStats& st = b->direct;
  Uint32 q = SDL_GetQueuedAudioSize(dev);
  if (b->direct_started && q == 0) {
    b->direct_started = false;
    st.underruns++;
    SDL_PauseAudioDevice(dev, 1);
  }
  // The minimum is taken before this push and the maximum after it, which catches the queue at its
  // lowest and highest points.
  st.min_queued = std::min(st.min_queued, q);
  if (SDL_QueueAudio(dev, s, static_cast<Uint32>(count * 2)) != 0) {
    if (!s_reported_queue_failure) {
      s_reported_queue_failure = true;
      logf("host_window: SDL_QueueAudio failed: %s\n", SDL_GetError());
    }
    return;
  }
  q = SDL_GetQueuedAudioSize(dev);
  st.max_queued = std::max(st.max_queued, q);
  st.pushes++;
  st.samples += count;
  // Counted in bytes: 16384 bytes are 8192 samples, or 125 ms at 65536 Hz.
  if (!b->direct_started && q > 16383) {
    b->direct_started = true;
    SDL_PauseAudioDevice(dev, 0);
  }
  if (s_direct_probe < 0) s_direct_probe = env_switch("HALVERN_AUDIO_PROBE") ? 1 : 0;
  if (!s_direct_probe) return;
  for (u64 i = 0; i < count; ++i) {
    const s32 v = s[i];
    st.window_samples++;
    if (v) st.window_nonzero++;
    st.sum_squares += static_cast<long double>(v) * v;
    // v is 32 bits wide, so negating -32768 gives 32768 without overflow.
    st.peak = std::max(st.peak, v < 0 ? -v : v);
  }
  if (st.pushes % 120 == 0) {
    // Bytes per millisecond, two per sample: 131.072 at 65536 Hz.
    const double per_ms = b->device_rate * 2 / 1000.0;
    const double rms = st.window_samples ? std::sqrt(static_cast<double>(st.sum_squares / st.window_samples)) : 0.0;
    logf("[gba-audio-probe] direct pushes=%llu audio=%.1fs queue=%.1fms min=%.1fms max=%.1fms underrun=%llu "
         "block_nonzero=%zu/%zu rms=%.1f peak=%d\n",
         static_cast<unsigned long long>(st.pushes), static_cast<double>(st.samples) / kStreamRate, q / per_ms,
         st.min_queued / per_ms, st.max_queued / per_ms, static_cast<unsigned long long>(st.underruns),
         static_cast<size_t>(st.window_nonzero), static_cast<size_t>(st.window_samples), rms, st.peak);
    st.window_samples = st.window_nonzero = 0;
    st.sum_squares = 0;
    st.peak = 0;
    // The next window starts from the present level; a minimum reset to 0 could never rise again.
    st.min_queued = st.max_queued = q;
  }
}

void callback_push(Backend* b, const s16* s, u64 count) {
  if (!b->bridge_ready) return;
  SDL_LockMutex(b->audio_mutex);
  rab_push(&b->bridge, s, static_cast<int>(count));
  SDL_UnlockMutex(b->audio_mutex);
  if (s_probe < 0) s_probe = env_switch("HALVERN_AUDIO_PROBE") ? 1 : 0;
  if (!s_probe) return;
  s_pushes++;
  s_samples += count;
  if (s_pushes % 120 != 0) return;
  rab_stats st;
  rab_get_stats(&b->bridge, &st);
  const double secs = static_cast<double>(s_samples) / kStreamRate;
  const u64 cc = compile_ns();
  logf("[gba-audio-probe] pushes=%llu audio=%.1fs bridge_underrun=%llu(%.2f/s) stretch=%.0fms(ev=%llu) "
       "overflow_drops=%llu fill_ms=%.1f corr=%+.3f%% gt_compile=%.1fms(+%.1fms)\n",
       static_cast<unsigned long long>(s_pushes), secs, static_cast<unsigned long long>(st.underrun_frames),
       secs > 0 ? static_cast<double>(st.underrun_frames) / secs : 0.0,
       static_cast<double>(st.stretched_frames) * 1000.0 / b->bridge.cfg.out_rate,
       static_cast<unsigned long long>(st.stretch_events), static_cast<unsigned long long>(st.overflow_drops),
       rab_fill_ms(&b->bridge), b->bridge.correction * 100.0, static_cast<double>(cc) / 1e6,
       static_cast<double>(cc - s_prev_cc_ns) / 1e6);
  s_prev_cc_ns = cc;
}

}  // namespace

void open_audio_device(Backend* b) {
  if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
  SDL_AudioSpec want{};
  want.freq = kStreamRate;
  want.format = AUDIO_S16LSB;
  want.channels = 1;
  want.samples = 1024;
  b->direct_mode = env_switch("HALVERN_AUDIO_DIRECT");
  int allowed = 0;
  // SDL_QueueAudio needs a device opened without a callback. The bridge can convert to whatever
  // rate the device offers, so a frequency change is allowed there, while direct mode leaves
  // conversion to SDL.
  if (!b->direct_mode) {
    want.callback = gba_audio_callback;
    want.userdata = b;
    allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
  }
  const char* name = std::getenv("HALVERN_AUDIO_DEVICE");
  if (name && !*name) name = nullptr;
  SDL_AudioSpec have{};
  b->audio_dev = SDL_OpenAudioDevice(name, 0, &want, &have, allowed);
  if (!b->audio_dev) return;
  b->device_rate = have.freq;
  if (b->direct_mode) {
    const char* drv = SDL_GetCurrentAudioDriver();
    logf("host_window: audio=direct-queue driver=%s device=%s format=%dHz mono S16 quantum=%u\n",
         drv ? drv : "(unknown)", name ? name : "(default)", have.freq, static_cast<unsigned>(have.samples));
    if (env_switch("HALVERN_AUDIO_PROBE")) {
      const int n = SDL_GetNumAudioDevices(0);
      for (int i = 0; i < n; ++i) {
        const char* dn = SDL_GetAudioDeviceName(i, 0);
        logf("host_window: audio_device[%d]=%s\n", i, dn ? dn : "");
      }
    }
    // SDL opens devices paused, and this one stays so until direct_push has queued its cushion.
    return;
  }
  b->audio_mutex = SDL_CreateMutex();
  rab_config cfg;
  rab_config_defaults(&cfg);
  cfg.channels = 1;
  cfg.in_rate = kStreamRate;
  cfg.out_rate = have.freq;
  cfg.target_ms = 60;
  cfg.prime_ms = 250;
  // Must be settled before the device is unpaused below. If the mutex or the bridge fails, the
  // callback plays silence and pushes are dropped.
  b->bridge_ready = b->audio_mutex && rab_init(&b->bridge, &cfg) == 0;
  SDL_PauseAudioDevice(b->audio_dev, 0);
}

void close_audio_device(Backend* b) {
  // Closing comes first because SDL lets no callback run after it returns; until then the callback
  // may still use the bridge and the mutex.
  if (b->audio_dev) SDL_CloseAudioDevice(b->audio_dev);
  b->audio_dev = 0;
  if (b->bridge_ready) rab_free(&b->bridge);
  b->bridge_ready = false;
  if (b->audio_mutex) SDL_DestroyMutex(b->audio_mutex);
  b->audio_mutex = nullptr;
}

void HostWindow::push_audio_samples(const s16* samples, u64 count) {
  Backend* b = b_;
  if (!open_ || !b || !samples || count == 0 || !b->audio_dev) return;
  const s16* s = samples;
  if (b->volume != 100) {
    b->volume_scratch.resize(count);
    // The product is computed as a wider integer, and a volume of 0 to 100 keeps the result within
    // s16: 1000 at 50 becomes 500.
    for (u64 i = 0; i < count; ++i) b->volume_scratch[i] = static_cast<s16>(samples[i] * b->volume / 100);
    s = b->volume_scratch.data();
  }
  if (b->direct_mode) {
    direct_push(b, s, count);
  } else {
    callback_push(b, s, count);
  }
}

void HostWindow::set_volume(s32 percent) {
  if (open_ && b_) b_->volume = std::clamp(percent, 0, 100);
}

s32 HostWindow::volume() const { return open_ && b_ ? b_->volume : 100; }

void HostWindow::set_audio_enabled(bool on) {
  if (open_ && b_ && b_->audio_dev) SDL_PauseAudioDevice(b_->audio_dev, on ? 0 : 1);
}

bool HostWindow::audio_enabled() const {
  return open_ && b_ && b_->audio_dev && SDL_GetAudioDeviceStatus(b_->audio_dev) == SDL_AUDIO_PLAYING;
}

}  // namespace halvern
