/* Computes without a pause: mixes and sorts a table of words and plots one bar per round, so
 * every frame shows how far the work has come. Nothing waits for the display. */
#include "speed.h"

static uint32_t table[48];

static __attribute__((noinline)) uint32_t checksum(const uint32_t* words, uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum = (sum << 5 | sum >> 27) ^ words[i];
  return sum;
}

int main(void) {
  DISPCNT = 0x0403; /* mode 3, BG2 */
  uint32_t seed = 1;
  for (uint32_t round = 0;; ++round) {
    seed = mix_words(table, 48, seed);
    const uint32_t moves = sort_words(table, 48);
    plot_bar(round, checksum(table, 48) ^ moves);
  }
}
