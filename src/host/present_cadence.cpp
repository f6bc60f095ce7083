/*
 * Measures how evenly frames are presented. After enable, record stores one sample per present in
 * a ring, overwriting the oldest once it is full, and returns a summary line whenever a window of
 * samples is complete. write_csv dumps what the ring still holds. count is the running number of
 * presents; taken modulo kRing it gives the slot, which record, summary_line and write_csv all
 * rely on.
 */
#include "host/present_cadence.h"

#include <algorithm>
#include <cstdio>

namespace halvern {

namespace {

// The 128-bit product cannot overflow: 166667 ticks at 10000000 per second give 16666. Longer
// times stop at the u32 maximum, and a frequency of 0 gives 0.
u32 saturate_us(u64 ticks, u64 freq) {
  if (freq == 0) return 0;
  const unsigned __int128 us = static_cast<unsigned __int128>(ticks) * 1000000u / freq;
  return us > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(us);
}

}  // namespace

u32 summarize(std::vector<u32> values, double q) {
  if (values.empty()) return 0;
  const size_t idx = static_cast<size_t>(static_cast<double>(values.size() - 1) * q);
  std::nth_element(values.begin(), values.begin() + static_cast<long>(idx), values.end());
  return values[idx];
}

// Also restarts a recording: old samples are dropped and numbering begins at 0. freq must be the
// tick rate of the times given to record.
void PresentCadence::enable(const std::string& out_path, u64 freq) {
  enabled = true;
  ring.assign(kRing, CadenceSample{});
  count = 0;
  previous = 0;
  frequency = freq;
  path = out_path;
}

std::string PresentCadence::record(u64 t0, u64 t1, bool fullscreen, u64 refresh_count) {
  if (!enabled || ring.empty()) return {};
  CadenceSample s;
  s.present_start = t0;
  s.refresh_count = refresh_count;
  s.block_us = saturate_us(t1 - t0, frequency);
  // Gaps run from start to start, so they include the blocking time. The first sample has no
  // predecessor and stores 0, which summary_line leaves out.
  s.gap_us = previous ? saturate_us(t0 - previous, frequency) : 0;
  s.fullscreen = fullscreen ? 1 : 0;
  previous = t0;
  ring[count % kRing] = s;
  ++count;
  if (count % kWindow == 0 && count > 1) return summary_line();
  return {};
}

std::string PresentCadence::summary_line() const {
  const u64 n = std::min(count, kWindow);
  std::vector<u32> blocks, gaps;
  blocks.reserve(n);
  gaps.reserve(n);
  u64 gap_sum = 0;
  int buckets[6] = {};
  int na = 0, fs = 0;
  bool chain = false;
  u64 prev_refresh = 0;
  for (u64 k = 0; k < n; ++k) {
    // Walks the window from oldest to newest, as the refresh differences below need.
    const CadenceSample& s = ring[(count - n + k) % kRing];
    blocks.push_back(s.block_us);
    if (s.gap_us) {
      gaps.push_back(s.gap_us);
      gap_sum += s.gap_us;
    }
    if (s.refresh_count == 0) {
      ++na;
      chain = false;
    } else {
      // Compares only neighbouring samples that both have a refresh count: 100, 101, 103 adds one
      // to bucket 1 and one to bucket 2. Differences of 5 or more share the last bucket.
      if (chain) buckets[std::min<u64>(s.refresh_count - prev_refresh, 5)]++;
      chain = true;
      prev_refresh = s.refresh_count;
    }
    fs += s.fullscreen;
  }
  // The mean rate over the window: 59 gaps adding up to 983333 us give 60.00.
  const double fps = gaps.empty() ? 0.0 : static_cast<double>(gaps.size()) * 1000000.0 / static_cast<double>(gap_sum);
  const u32 bmax = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
  const double dwm_hz = 0.0;  // no compositor timing query on this platform
  char line[512];
  std::snprintf(line, sizeof line,
                "[present-cadence] n=%llu fps=%.2f block_us p50=%u p95=%u max=%u gap_us p50=%u "
                "rdel{0:%d 1:%d 2:%d 3:%d 4:%d 5+:%d na:%d} dwm_hz=%.2f fs=%d/%d\n",
                static_cast<unsigned long long>(count), fps, summarize(blocks, 0.5), summarize(blocks, 0.95), bmax,
                summarize(gaps, 0.5), buckets[0], buckets[1], buckets[2], buckets[3], buckets[4], buckets[5], na,
                dwm_hz, fs, static_cast<int>(n));
  return line;
}

// Returns the rows written, 0 when there is nothing to write, or -1 when the file cannot be
// opened.
long long PresentCadence::write_csv() const {
  if (!enabled || count == 0) return 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "[present-cadence] cannot write %s\n", path.c_str());
    std::fflush(stderr);
    return -1;
  }
  std::fputs("idx,t_ms,gap_us,block_us,dwm_refresh,rdelta,fullscreen\n", f);
  const u64 rows = std::min(count, kRing);
  // The oldest sample still held; idx keeps its running number, so after a wrap the first row is
  // not 0.
  const u64 first = count - rows;
  const u64 t_oldest = ring[first % kRing].present_start;
  u64 prev_refresh = 0;
  bool have_prev = false;
  for (u64 idx = first; idx < count; ++idx) {
    const CadenceSample& s = ring[idx % kRing];
    const double t_ms = frequency ? static_cast<double>(s.present_start - t_oldest) * 1000.0 / static_cast<double>(frequency) : 0.0;
    // -1 marks a row with no count of its own or no earlier one. Unlike in summary_line, a sample
    // without a count does not break the chain; the next difference spans it.
    long long rdelta = -1;
    if (s.refresh_count) {
      if (have_prev) rdelta = static_cast<long long>(s.refresh_count - prev_refresh);
      prev_refresh = s.refresh_count;
      have_prev = true;
    }
    std::fprintf(f, "%llu,%.3f,%u,%u,%llu,%lld,%u\n", static_cast<unsigned long long>(idx), t_ms, s.gap_us, s.block_us,
                 static_cast<unsigned long long>(s.refresh_count), rdelta, static_cast<unsigned>(s.fullscreen));
  }
  std::fclose(f);
  std::fprintf(stderr, "[present-cadence] dumped %llu presents -> %s\n", static_cast<unsigned long long>(rows),
               path.c_str());
  std::fflush(stderr);
  return static_cast<long long>(rows);
}

}  // namespace halvern
