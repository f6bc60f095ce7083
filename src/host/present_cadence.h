// How regularly frames reach the display: per-present block time and gap, summarised
// every 360 presents and dumped as CSV at close. Linux has no compositor refresh counter,
// so the refresh count and rate read as unavailable (0); timing comes from SDL's
// performance counter.
#pragma once
#include <string>
#include <vector>

#include "common/types.h"

namespace halvern {

struct CadenceSample {
  u64 present_start = 0;
  u64 refresh_count = 0;
  u32 block_us = 0;
  u32 gap_us = 0;
  u8 fullscreen = 0;
};

u32 summarize(std::vector<u32> values, double q);

struct PresentCadence {
  static constexpr u64 kRing = 16384;
  static constexpr u64 kWindow = 360;

  std::vector<CadenceSample> ring;
  u64 count = 0;
  u64 frequency = 0;
  u64 previous = 0;
  bool enabled = false;
  std::string path;

  void enable(const std::string& out_path, u64 freq);
  // One present between counters t0 and t1; returns the summary line when one is due, else "".
  std::string record(u64 t0, u64 t1, bool fullscreen, u64 refresh_count = 0);
  std::string summary_line() const;
  // Writes the CSV; returns the number of rows, -1 when it cannot be written.
  long long write_csv() const;
};

}  // namespace halvern
