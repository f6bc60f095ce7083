/* ARM kernels of the busy program: word mixing, an insertion sort and a bar plot. */
#include "speed.h"

/* Stirs, sorts and plots a table whose contents carry over between calls: mix_words XORs into the
   existing words and feeds each result back into the accumulator, which it returns to serve as the
   next seed. */
__attribute__((noinline)) uint32_t mix_words(uint32_t* words, uint32_t n, uint32_t seed) {
  uint32_t acc = seed;
  for (uint32_t i = 0; i < n; ++i) {
    acc = acc * 1664525u + 1013904223u;
    words[i] ^= acc >> 7;
    acc += words[i] << 3;
  }
  return acc;
}

/* Returns the number of shifts, so {3, 1, 2} gives 2; equal words are not moved. */
__attribute__((noinline)) uint32_t sort_words(uint32_t* words, uint32_t n) {
  uint32_t moves = 0;
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t v = words[i];
    uint32_t j = i;
    while (j > 0 && words[j - 1] > v) {
      words[j] = words[j - 1];
      --j;
      ++moves;
    }
    words[j] = v;
  }
  return moves;
}

__attribute__((noinline)) void plot_bar(uint32_t row, uint32_t value) {
  volatile uint16_t* line = VRAM16 + (row % 160u) * 240u;
  /* At most 239, so the last column is always cleared. */
  const uint32_t len = value % 240u;
  const uint16_t colour = (uint16_t)(value >> 8) & 0x7FFFu;
  for (uint32_t x = 0; x < 240u; ++x) line[x] = x < len ? colour : 0;
}
