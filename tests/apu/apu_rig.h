// Small driver around one sound unit: register writes, whole events, drained samples.
#pragma once
#include <algorithm>
#include <memory>
#include <vector>

#include "gba/apu/gba_audio.h"

namespace apu_test {

constexpr u32 kClock = 16777216;

struct Rig {
  std::unique_ptr<gba::GbaAudio> a = std::make_unique<gba::GbaAudio>();
  std::vector<s16> pending;

  // Runs the event that reset leaves due, so the unit starts at an event boundary.
  Rig() {
    a->tick(0);
    s16 tmp[16];
    a->drain_samples(tmp, 16);
  }

  void w8(u32 off, u8 v) { a->write_io8(off, v); }
  void w16(u32 off, u16 v) { a->write_io16(off, v); }
  void w32(u32 off, u32 v) { a->write_io32(off, v); }

  u32 sps() const { return kClock / a->sample_period; }

  // Master on, both PSG masters at 7 and the PSG at full ratio, so a sample is 600 x the
  // sum of the routed channel outputs.
  void psg_full(u8 routing) {
    w8(0x84, 0x80);
    w8(0x80, 0x77);
    w8(0x81, routing);
    w8(0x82, 0x02);
  }

  void set_bias(u16 bias) { w16(0x88, bias); }

  void pull() {
    s16 buf[gba::GbaAudio::kMaxSamplesPerEvent];
    const u64 n = a->drain_samples(buf, gba::GbaAudio::kMaxSamplesPerEvent);
    pending.insert(pending.end(), buf, buf + n);
  }

  // Runs exactly n more samples (the catch-up path mixes the slots inside an event);
  // what they produce reaches the output ring at the end of their event.
  void advance(u64 n) {
    for (u64 i = 0; i < n; ++i) {
      a->tick(a->sample_period);
      a->sample_until_current_time();
    }
  }

  // The next n samples, whole events at a time.
  std::vector<s16> produce(size_t n) {
    while (pending.size() < n) {
      a->tick(gba::GbaAudio::kCyclesPerEvent);
      pull();
    }
    std::vector<s16> out(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }
};

// Rising zero crossings per second of a stream at the given sample rate.
inline double measured_hz(const std::vector<s16>& s, u32 rate) {
  int crossings = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] > 0) ++crossings;
  }
  return crossings * static_cast<double>(rate) / static_cast<double>(s.size());
}

}  // namespace apu_test
