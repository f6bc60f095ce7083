/*
 * Prints the time since the previous mark and since the first one to standard error. The first
 * mark reads the switch and starts both times, so its own line shows about zero.
 */
#include "launcher/platform/launcher_boot_timing.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

int s_on = -1;
double s_t0 = 0;
double s_prev = 0;

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

bool launcher_boot_timing_wanted(const char* psx_value, const char* raz_value) {
  const char* v = nullptr;
  // The first non-empty value decides alone: "0" with "1" as the second value means off.
  if (psx_value && *psx_value)
    v = psx_value;
  else if (raz_value && *raz_value)
    v = raz_value;
  return v && v[0] != '0';
}

void launcher_boot_timing_mark(const char* label) {
  if (s_on < 0) {
    s_on = launcher_boot_timing_wanted(std::getenv("PSX_LAUNCHER_BOOT_TIMING"), std::getenv("RAZ_BOOT_TIMING")) ? 1 : 0;
    s_t0 = s_prev = now_ms();
  }
  if (!s_on) return;
  double now = now_ms();
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", now - s_prev, now - s_t0,
               label && *label ? label : "?");
  s_prev = now;
  std::fflush(stderr);
}
