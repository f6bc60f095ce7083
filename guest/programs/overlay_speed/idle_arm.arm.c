/* ARM pieces of the idle program: the interrupt handler, run from the cartridge, and the
 * branch to itself that the program ends in. */
#include "speed.h"

volatile uint32_t vblanks;

__attribute__((noinline)) void on_irq(void) {
  const uint16_t raised = IF & IE;
  IF = raised;
  BIOS_IF |= raised;
  if (raised & 1u) {
    const uint32_t n = ++vblanks;
    VRAM16[(n % 160u) * 240u + (n / 160u) % 240u] = (uint16_t)(n * 37u) & 0x7FFFu;
  }
}

__attribute__((naked, noinline)) void idle_forever(void) { __asm__ volatile("1: b 1b"); }
