/* For its first frames, once per frame, hf_mix stirs a table of words and hf_paint sets the
 * first colours from the result (the backdrop among them); then hf_run stirs the table and
 * paints the backdrop for ever. None of them is translated (see hidden.s), so all the work is
 * missed code; the table carries each result into the next, so the final picture shows
 * whether the whole run computed the same. */
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define IRQ_HANDLER REG32(0x03FFFFFC)

extern char hf_mix[], hf_paint[], hf_run[];

/* Offset so that no literal pool of the image holds the addresses themselves. */
static volatile uint32_t mix_ref = (uint32_t)hf_mix + 0x10000000u;
static volatile uint32_t paint_ref = (uint32_t)hf_paint + 0x10000000u;
static volatile uint32_t run_ref = (uint32_t)hf_run + 0x10000000u;

#define CALLED_FRAMES 300

static volatile uint32_t frames_seen;
static uint32_t mix_table[64];

ARM_CODE void heal_frames_irq(void) {
  IF = 1;
  ++frames_seen;
}

/* Spins until the next VBlank interrupt has been served; a halt would end the run's step. */
static void wait_frame(void) {
  const uint32_t seen = frames_seen;
  while (frames_seen == seen) {
  }
}

int main(void) {
  uint32_t (*mix)(uint32_t, uint32_t*) = (uint32_t(*)(uint32_t, uint32_t*))(mix_ref - 0x10000000u);
  void (*paint)(uint32_t) = (void (*)(uint32_t))(paint_ref - 0x10000000u);
  void (*run)(uint32_t*) = (void (*)(uint32_t*))(run_ref - 0x10000000u);
  DISPCNT = 0x0000; /* mode 0, no layers: the backdrop fills the screen */
  IRQ_HANDLER = (uint32_t)heal_frames_irq;
  DISPSTAT = 1u << 3; /* VBlank interrupt */
  IE = 1;
  IME = 1;
  for (uint32_t n = 0; n < CALLED_FRAMES; ++n) {
    wait_frame();
    paint(mix(n, mix_table));
  }
  run(mix_table);
  return 0;
}
