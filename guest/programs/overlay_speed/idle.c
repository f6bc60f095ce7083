/* Runs a handful of checks, draws their results and then idles in a branch to itself for
 * good; only the VBlank interrupt handler runs from then on, marking one pixel a frame. */
#include "speed.h"

void on_irq(void);
void idle_forever(void);

static __attribute__((noinline)) uint32_t check_sum(uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 1; i <= n; ++i) s += i * i;
  return s;
}

static __attribute__((noinline)) uint32_t check_div(uint32_t a, uint32_t b) {
  uint32_t q = 0;
  while (a >= b) {
    a -= b;
    ++q;
  }
  return q ^ (a << 16);
}

int main(void) {
  DISPCNT = 0x0403; /* mode 3, BG2 */
  const uint32_t results[4] = {check_sum(100), check_div(100000, 7), check_sum(255), check_div(4096, 3)};
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t x = 0; x < 240; ++x) VRAM16[(8 + i * 4) * 240 + x] = (uint16_t)(results[i] >> (x % 16)) & 0x7FFFu;
  IRQ_HANDLER = (uint32_t)on_irq;
  DISPSTAT = 0x0008; /* VBlank interrupt */
  IE = 0x0001;
  IME = 1;
  idle_forever();
  return 0;
}
