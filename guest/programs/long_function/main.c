/* Calls the long functions of long.s and leaves what they return in the result block, in IWRAM
 * and on the screen (mode 3: a band of dots per result, white or blue for each bit).
 *
 * Result block: [0..3] the four calls of main in order, [4] 0x600DF00D. */
#include "guest.h"

GUEST_RESULTS(5);

uint32_t long_thumb(uint32_t x, uint32_t n);
uint32_t long_arm(uint32_t x, uint32_t n);

uint32_t iwram_words[4]; /* .bss: IWRAM */

int main(void) {
  iwram_words[0] = long_thumb(0x1234u, 7u);
  iwram_words[1] = long_arm(iwram_words[0], 5u);
  iwram_words[2] = long_thumb(iwram_words[1], 1u);
  iwram_words[3] = long_arm(0xC0FFEEu, 3u);
  REG16(0x04000000) = 0x0403; /* mode 3, BG2 */
  volatile uint16_t* vram = (volatile uint16_t*)0x06000000;
  for (uint32_t k = 0; k < 4; ++k)
    for (uint32_t bit = 0; bit < 32; ++bit)
      for (uint32_t y = 0; y < 4; ++y)
        vram[(k * 8 + y) * 240 + bit * 7] = (iwram_words[k] >> bit) & 1u ? 0x7FFFu : 0x001Fu;
  for (uint32_t k = 0; k < 4; ++k) guest_results[k] = iwram_words[k];
  guest_results[4] = 0x600DF00Du;
  return 0;
}
