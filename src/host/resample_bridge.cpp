/*
 * Converts pushed 16-bit frames to floats in a ring and pulls them out at another rate through a
 * table of windowed-sinc filter rows. Each pull compares the buffered time with a target and
 * nudges the read step slightly, so the two clocks can drift without the ring draining or filling.
 * When input runs short, a recent stretch is looped with a crossfade, and after that the output
 * fades out. rab_init must succeed before pushing or pulling. Push and pull both move read_pos and
 * take no lock, so callers must serialise them.
 */
#include "host/resample_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The % operator keeps the sign of n, so negative frame numbers need m added: wrap(-1, 10) is 9.
inline s64 wrap(s64 n, s64 m) {
  s64 r = n % m;
  return r < 0 ? r + m : r;
}

// One filter row over taps consecutive ring frames starting at frame `first` (may wrap).
inline float dot_row(const rab_bridge* b, s64 first, const float* row, s32 ch, s32 c) {
  const s32 taps = b->cfg.taps;
  const s64 start = wrap(first, b->ring_frames);
  const float* ring = b->ring + c;
  float acc = 0;
  // When the taps do not cross the ring's end they can be read straight through; otherwise the
  // index is reset to 0 on the way.
  if (start + taps <= b->ring_frames) {
    const float* p = ring + start * ch;
    if (ch == 1) {
      // Four partial sums break the add chain; taps is even and at least 4.
      float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
      s32 t = 0;
      for (; t + 4 <= taps; t += 4) {
        a0 += p[t] * row[t];
        a1 += p[t + 1] * row[t + 1];
        a2 += p[t + 2] * row[t + 2];
        a3 += p[t + 3] * row[t + 3];
      }
      for (; t < taps; ++t) a0 += p[t] * row[t];
      return (a0 + a1) + (a2 + a3);
    }
    for (s32 t = 0; t < taps; ++t) acc += p[static_cast<s64>(t) * ch] * row[t];
  } else {
    s64 n = start;
    for (s32 t = 0; t < taps; ++t) {
      acc += ring[n * ch] * row[t];
      if (++n == b->ring_frames) n = 0;
    }
  }
  return acc;
}

// Moves fade_gain by at most one step and stops exactly on the target, so it cannot oscillate
// around it.
inline void fade_toward(rab_bridge* b, double target, double step) {
  if (b->fade_gain < target) {
    b->fade_gain = std::min(target, b->fade_gain + step);
  } else if (b->fade_gain > target) {
    b->fade_gain = std::max(target, b->fade_gain - step);
  }
}

// Newest stretch of input that best matches one period earlier, by normalised correlation.
double choose_period(const rab_bridge* b) {
  const s64 half = b->half;
  const s64 write = static_cast<s64>(b->write_pos);
  const s64 ch = b->cfg.channels;
  const double in_rate = b->cfg.in_rate;
  // The newest frame the filter can be centred on while leaving room for its right half. rab_pull
  // repeats this formula to place the loop, so the two must stay in step.
  const s64 a = (half + 1 < write - half - 1) ? write - half - 1 : half + 2;
  // z is both the shortest lag tried and the length of the compared window. At 48000 Hz, 5 ms
  // gives 240 frames and 25 ms gives a longest lag of 1200.
  const s64 z = std::max<s64>(1, static_cast<s64>(b->cfg.stretch_min_ms * in_rate / 1000.0));
  const s64 y = static_cast<s64>(b->cfg.stretch_max_ms * in_rate / 1000.0);
  s64 j = std::max(y, z);
  // Lags that would reach behind the frames still held in the ring are trimmed. If even the
  // shortest lag does not fit, it is returned without a search.
  const s64 oldest = std::max(half, write - b->ring_frames + 2 + half);
  while (j > z && a - z - j < oldest) --j;
  if (a - z - j < oldest) return static_cast<double>(z);
  double best = -1e30;
  s64 best_k = z;
  for (s64 k = z; k <= j; ++k) {
    double sxy = 0, sxx = 0, syy = 0;
    for (s64 n = a; n > a - z; --n) {
      // Only the first channel is compared; the chosen period is then applied to both.
      const double x = b->ring[wrap(n, b->ring_frames) * ch];
      const double yv = b->ring[wrap(n - k, b->ring_frames) * ch];
      sxy += x * yv;
      sxx += x * x;
      syy += yv * yv;
    }
    // Dividing by both energies makes the score independent of loudness, and the small constant
    // avoids dividing by zero in silence. Equal scores keep the shorter lag.
    const double score = sxy / (std::sqrt(sxx * syy) + 1e-9);
    if (score > best) {
      best = score;
      best_k = k;
    }
  }
  return static_cast<double>(best_k);
}

}  // namespace

extern "C" {

// Clears the whole struct before filling it in, so callers can take these values and override
// single fields before rab_init.
void rab_config_defaults(rab_config* c) {
  if (!c) return;
  *c = rab_config{};
  c->channels = 2;
  c->in_rate = 48000;
  c->out_rate = 48000;
  c->taps = 32;
  c->phases = 512;
  c->target_ms = 50;
  c->max_ms = 150;
  c->gain = 0.02;
  c->max_correction = 0.005;
  c->smoothing = 75;
  c->slew = 0.75;
  c->dead_band_ms = 1;
  c->reserved0 = 12;
  c->reserved1 = 105;
  c->prime_ms = 0;
  c->stretch_enabled = 1;
  c->stretch_min_ms = 5;
  c->stretch_max_ms = 25;
  c->crossfade_ms = 4;
  c->stretch_budget_ms = 80;
}

// Returns 0 on success or a distinct code from 1 to 7. Every failure returns before b is written.
// On success b is overwritten without freeing earlier buffers, so call rab_free first when reusing
// a bridge.
int rab_init(rab_bridge* b, const rab_config* cfg) {
  if (!b || !cfg) return 1;
  if (cfg->channels != 1 && cfg->channels != 2) return 2;
  if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
  if (cfg->phases < 16) return 4;
  if (!(cfg->in_rate > 0) || !(cfg->out_rate > 0)) return 5;

  const s32 taps = cfg->taps;
  const s32 phases = cfg->phases;
  const s32 half = taps / 2;
  float* filter = static_cast<float*>(std::calloc(static_cast<size_t>(phases) * taps, sizeof(float)));
  if (!filter) return 6;
  // The ring must hold the target or priming level with 40 ms to spare, plus a filter's width. At
  // 48000 Hz the defaults give 150 ms, so 7200 + 32 + 2 = 7234 frames.
  const double longest = std::max({cfg->target_ms + 40.0, cfg->max_ms, cfg->prime_ms + 40.0});
  const s64 ring_frames = static_cast<s64>(longest * cfg->in_rate / 1000.0) + taps + 2;
  float* ring = static_cast<float*>(std::calloc(static_cast<size_t>(ring_frames) * cfg->channels, sizeof(float)));
  if (!ring) {
    std::free(filter);
    return 7;
  }

  std::memset(b, 0, sizeof(*b));
  b->cfg = *cfg;
  b->half = half;
  // The cutoff is a fraction of the input's Nyquist frequency. When the output rate is lower it
  // shrinks by the rate ratio, to suppress content that would alias.
  const double fc = cfg->out_rate < cfg->in_rate ? 0.92 * cfg->out_rate / cfg->in_rate : 0.92;
  for (s32 p = 0; p < phases; ++p) {
    float* row = filter + static_cast<size_t>(p) * taps;
    double sum = 0;
    for (s32 t = 0; t < taps; ++t) {
      // Row p serves a read position p / phases past a whole frame. Tap half - 1 sits on that
      // frame, so at p = 0 it has x = 0 and the window's peak of 1.
      const double x = static_cast<double>(t + 1 - half) - static_cast<double>(p) / phases;
      const double u = x / half;
      double w = 0;
      if (u > -1 && u < 1) w = 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1));
      const double s = std::fabs(x * fc) < 1e-9 ? fc : std::sin(kPi * x * fc) / (kPi * x * fc) * fc;
      row[t] = static_cast<float>(w * s);
      sum += row[t];
    }
    // Scaling each row to a sum of 1 keeps the level of a constant signal equal across phases;
    // without it the gain would ripple as the fraction changes.
    if (sum > 1e-12) {
      const float norm = static_cast<float>(1.0 / sum);
      for (s32 t = 0; t < taps; ++t) row[t] *= norm;
    }
  }
  b->filter = filter;
  b->ring = ring;
  b->ring_frames = ring_frames;
  // Starting here puts the first filter tap on frame 0, the earliest position rab_pull accepts for
  // normal reading.
  b->read_pos = half - 1;
  b->step = cfg->in_rate / cfg->out_rate;
  b->start_threshold_ms = std::max(cfg->prime_ms, cfg->target_ms);
  return 0;
}

// Clears the pointers after freeing, so a second call does nothing and later pushes and pulls
// return early.
void rab_free(rab_bridge* b) {
  if (!b) return;
  std::free(b->filter);
  std::free(b->ring);
  b->filter = nullptr;
  b->ring = nullptr;
}

void rab_push(rab_bridge* b, const s16* frames, int count) {
  // A negative count would move the write position backwards past data already read.
  if (!b || !b->ring || count <= 0 || !frames) return;
  const s32 ch = b->cfg.channels;
  for (int n = 0; n < count; ++n) {
    const u64 i = b->write_pos + static_cast<u64>(n);
    // When the ring is full the oldest unread frame is given up by moving the reader on, so the
    // newest input is kept and latency stays bounded.
    if (static_cast<double>(i) - b->read_pos >= static_cast<double>(b->ring_frames - 1)) {
      b->stats.overflow_drops++;
      b->read_pos += 1.0;
    }
    float* slot = b->ring + static_cast<size_t>(i % static_cast<u64>(b->ring_frames)) * ch;
    for (s32 c = 0; c < ch; ++c) slot[c] = frames[static_cast<size_t>(n) * ch + c] / 32768.0f;
  }
  // write_pos counts frames since the start and is never wrapped; only the slot index is. That
  // keeps fill a plain subtraction.
  b->write_pos += static_cast<u64>(count);
  b->stats.frames_pushed += static_cast<u64>(count);
}

double rab_fill_ms(const rab_bridge* b) {
  if (!b || !(b->cfg.in_rate > 0)) return 0;
  const double d = static_cast<double>(b->write_pos) - b->read_pos;
  return std::max(0.0, d) * 1000.0 / b->cfg.in_rate;
}

void rab_get_stats(const rab_bridge* b, rab_stats* out) {
  if (b && out) *out = b->stats;
}

// Interpolates at any position without moving the reader. out must have room for two floats even
// for mono, since the second is always written.
void rab__sample_at(const rab_bridge* b, double position, float* out) {
  const s64 i = static_cast<s64>(std::floor(position));
  const s32 taps = b->cfg.taps;
  const s32 phases = b->cfg.phases;
  s32 phase = static_cast<s32>((position - static_cast<double>(i)) * phases);
  phase = std::clamp(phase, 0, phases - 1);
  const float* row = b->filter + static_cast<size_t>(phase) * taps;
  const s32 ch = b->cfg.channels;
  out[1] = 0;
  const s64 first = i - b->half + 1;
  for (s32 c = 0; c < ch; ++c) {
    if (first >= 0) {
      out[c] = dot_row(b, first, row, ch, c);
      continue;
    }
    // Before the ring's first frame every tap reads frame 0.
    float acc = 0;
    for (s32 t = 0; t < taps; ++t) acc += b->ring[wrap(std::max<s64>(0, first + t), b->ring_frames) * ch + c] * row[t];
    out[c] = acc;
  }
}

void rab_pull(rab_bridge* b, s16* out, int count) {
  if (!b || !b->ring) return;
  const rab_config& c = b->cfg;
  const double fill = rab_fill_ms(b);
  b->stats.fill_ms = fill;
  // Playback waits for this much buffered input once. Pull never clears the flag, so a later
  // underrun does not cause priming again.
  if (!b->started && fill >= b->start_threshold_ms) b->started = 1;

  double error = 0;
  // Inside the dead band the error counts as zero, so small jitter does not change the pitch.
  if (!(fill > c.target_ms - c.dead_band_ms && fill < c.target_ms + c.dead_band_ms)) {
    error = (fill - c.target_ms) / c.target_ms;
  }
  // The error is smoothed, scaled, limited and then slew-limited, once per call whatever count is.
  // With the defaults, a steady 60 ms fill against 50 gives an error of 0.2 and settles at 0.004,
  // reading 0.4% faster.
  b->smoothed_error += 12.0 / (c.smoothing + 12.0) * (error - b->smoothed_error);
  const double wanted = std::clamp(c.gain * b->smoothed_error, -c.max_correction, c.max_correction);
  const double slew = c.slew / 100.0 * 0.012;
  b->correction += std::clamp(wanted - b->correction, -slew, slew);
  b->stats.correction = b->correction;
  b->step = c.in_rate / c.out_rate * (1.0 + b->correction);

  // Returning only here lets a call with no frames still update the fill figure and the
  // correction.
  if (count < 1 || !out) return;

  const s32 ch = c.channels;
  const s32 taps = c.taps;
  const s32 phases = c.phases;
  const s64 half = b->half;
  // A full fade takes 3 ms, or 144 frames at 48000 Hz.
  const double fade_step = 1.0 / (0.003 * c.out_rate);
  const double xfade = std::max(1.0, c.crossfade_ms * c.in_rate / 1000.0);
  const double budget = c.stretch_budget_ms * c.out_rate / 1000.0;

  for (int n = 0; n < count; ++n) {
    // Starting from the last output means a frame with no source holds its level while the gain
    // falls, instead of jumping to zero.
    float v[2] = {b->last[0], b->last[1]};
    double target = 0;
    if (b->started) {
      const s64 write = static_cast<s64>(b->write_pos);
      const s64 i = static_cast<s64>(std::floor(b->read_pos));
      // The filter reads frames i - half + 1 to i + half, so both ends must exist. Success also
      // ends any stretch and renews its budget.
      if (i + half < write && i - half >= -1) {
        b->stretch_active = 0;
        b->stretched_this_underrun = 0;
        const s32 phase = std::min(static_cast<s32>((b->read_pos - static_cast<double>(i)) * phases), phases - 1);
        const float* row = b->filter + static_cast<size_t>(phase) * taps;
        const s64 base = i - half + 1;
        for (s32 k = 0; k < ch; ++k) v[k] = dot_row(b, base, row, ch, k);
        b->read_pos += b->step;
        target = 1;
      } else if (c.stretch_enabled && (c.stretch_budget_ms <= 0 || static_cast<double>(b->stretched_this_underrun) < budget) &&
                 write > 2 * half + 4) {
        // The period and loop are chosen once per underrun; later frames continue round the same
        // loop.
        if (!b->stretch_active) {
          b->stretch_period = choose_period(b);
          b->stats.stretch_events++;
          b->stretch_active = 1;
          const s64 a = (half + 1 < write - half - 1) ? write - half - 1 : half + 2;
          b->stretch_loop_start = std::max(static_cast<double>(half), static_cast<double>(a) - b->stretch_period);
          b->stretch_pos = b->stretch_loop_start;
        }
        rab__sample_at(b, b->stretch_pos, v);
        // d is how far the position has entered the last xfade frames of the loop.
        const double d = b->stretch_pos - (b->stretch_loop_start + b->stretch_period - xfade);
        if (d > 0 && b->stretch_period > xfade) {
          float prev[2];
          rab__sample_at(b, b->stretch_pos - b->stretch_period, prev);
          const float w = static_cast<float>(std::min(1.0, d / xfade));
          // Blends towards the signal one period earlier, so at the loop's end the output already
          // matches its start and the jump back is inaudible as a step. With a 192-frame
          // crossfade, d = 96 mixes the two equally.
          for (s32 k = 0; k < ch; ++k) v[k] = v[k] * (1 - w) + prev[k] * w;
        }
        // Only the loop position advances; read_pos stays put, so fresh input resumes at the first
        // unread frame.
        b->stretch_pos += b->step;
        if (b->stretch_pos >= b->stretch_loop_start + b->stretch_period) b->stretch_pos -= b->stretch_period;
        b->stats.stretched_frames++;
        b->stretched_this_underrun++;
        target = 1;
      } else {
        if (i + half >= write) b->stats.underrun_frames++;
        target = 0;
      }
    }
    b->last[0] = v[0];
    b->last[1] = ch > 1 ? v[1] : 0.0f;
    fade_toward(b, target, fade_step);
    for (s32 k = 0; k < ch; ++k) {
      // The clamp is needed because filter overshoot can pass full scale, and +1.0 would map to
      // 32768, beyond s16.
      const double s = std::clamp(static_cast<double>(v[k]) * b->fade_gain * 32768.0, -32768.0, 32767.0);
      out[static_cast<size_t>(n) * ch + k] = static_cast<s16>(std::lrint(s));
    }
  }
  b->stats.frames_pulled += static_cast<u64>(count);
}

}  // extern "C"
