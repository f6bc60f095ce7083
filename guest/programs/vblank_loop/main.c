/* The frame loop of a typical homebrew game: the IRQ handler runs from IWRAM, acknowledges
 * its interrupts in IF and in the BIOS flags word, and the main loop waits for each frame
 * with VBlankIntrWait before taking one step. The step count is published in BG0HOFS/BG0VOFS
 * for the tests, which read the register file at every frame start. */
#include "guest.h"

#define DISPSTAT REG16(0x04000004)
#define OUT_STEPS_LO REG16(0x04000010)
#define OUT_STEPS_HI REG16(0x04000012)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define BIOS_IF REG16(0x03007FF8)
#define IRQ_HANDLER REG32(0x03007FFC)

IWRAM_CODE ARM_CODE void on_irq(void) {
  const uint16_t raised = IF & IE;
  IF = raised;
  BIOS_IF |= raised;
}

static void vblank_intr_wait(void) { __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory"); }

int main(void) {
  IRQ_HANDLER = (uint32_t)on_irq;
  DISPSTAT = 0x0008; /* VBlank interrupt */
  IE = 0x0001;
  IME = 1;
  uint32_t steps = 0;
  for (;;) {
    vblank_intr_wait();
    ++steps;
    OUT_STEPS_LO = (uint16_t)steps;
    OUT_STEPS_HI = (uint16_t)(steps >> 16);
  }
}
