// Resampling bridge between the game thread's 65536 Hz stream and the audio device.
// Plain functions so the audio callback needs nothing but the struct and its lock.
#pragma once
#include "common/types.h"

extern "C" {

struct rab_config {
  s32 channels;
  double in_rate;
  double out_rate;
  s32 taps;
  s32 phases;
  double target_ms;
  double max_ms;
  double gain;
  double max_correction;
  double smoothing;
  double slew;
  double dead_band_ms;
  double reserved0;
  double reserved1;
  double prime_ms;
  s32 stretch_enabled;
  double stretch_min_ms;
  double stretch_max_ms;
  double crossfade_ms;
  double stretch_budget_ms;
};

struct rab_stats {
  u64 frames_pushed;
  u64 frames_pulled;
  u64 underrun_frames;
  u64 overflow_drops;
  u64 stretched_frames;
  u64 stretch_events;
  double fill_ms;
  double correction;
};

struct rab_bridge {
  rab_config cfg;
  s32 half;
  float* filter;  // phases x taps, row by phase
  float* ring;    // ring_frames x channels
  s64 ring_frames;
  u64 write_pos;
  double read_pos;
  double step;
  double smoothed_error;
  double correction;
  double fade_gain;
  s32 started;
  double start_threshold_ms;
  float last[2];
  s32 stretch_active;
  double stretch_loop_start;
  double stretch_period;
  double stretch_pos;
  u64 stretched_this_underrun;
  rab_stats stats;
};

void rab_config_defaults(rab_config* cfg);
int rab_init(rab_bridge* b, const rab_config* cfg);
void rab_free(rab_bridge* b);
void rab_push(rab_bridge* b, const s16* frames, int count);
void rab_pull(rab_bridge* b, s16* out, int count);
double rab_fill_ms(const rab_bridge* b);
void rab_get_stats(const rab_bridge* b, rab_stats* out);
void rab__sample_at(const rab_bridge* b, double position, float* out);

}  // extern "C"
