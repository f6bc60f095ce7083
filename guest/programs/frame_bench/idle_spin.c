/* A test program's shape: runs its checks once, leaves the results in EWRAM and returns;
 * the start-up code's branch to itself then spins for the rest of the run, interrupts off. */
#include "guest.h"

GUEST_RESULTS(4);

static uint32_t checksum(uint32_t n) {
  uint32_t h = 2166136261u;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ i) * 16777619u;
  return h;
}

int main(void) {
  guest_results[0] = checksum(5000);
  guest_results[1] = 1;
  return 0;
}
