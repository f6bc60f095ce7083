/* Every frame main stirs a table through oc_step, which it reaches only through an address
 * computed at run time: the translation, seeded with the entry and the game's table alone,
 * never sees it, so each run misses it and self-heal has to heal it. The result words hold the
 * last step's value and the frames stepped. It keeps a battery save, as the game does, and shows
 * the step's value as the backdrop colour. */
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define IRQ_HANDLER REG32(0x03FFFFFC)

GUEST_RESULTS(4);

/* The save chip's tag, found by the save-type detection. */
__attribute__((used)) static const char save_tag[] = "SRAM_V113";
#define BACKDROP REG16(0x05000000)
#define SRAM ((volatile uint8_t*)0x0E000000)

static uint32_t table[16];
static volatile uint32_t frames_seen;

__attribute__((noinline, used)) uint32_t oc_step(uint32_t x) {
  for (uint32_t i = 0; i < 16; ++i) {
    x = x * 0x9E3779B1u + table[i];
    table[i] = x ^ (x >> 13);
  }
  return x;
}

/* Offset so that no word of the image holds the address itself. */
static volatile uint32_t step_ref = (uint32_t)oc_step + 0x10000000u;

ARM_CODE void own_cartridge_irq(void) {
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
  uint32_t (*step)(uint32_t) = (uint32_t(*)(uint32_t))(step_ref - 0x10000000u);
  DISPCNT = 0x0000;
  IRQ_HANDLER = (uint32_t)own_cartridge_irq;
  DISPSTAT = 1u << 3;
  IE = 1;
  IME = 1;
  uint32_t x = 1;
  for (;;) {
    wait_frame();
    x = step(x);
    guest_results[0] = x;
    ++guest_results[1];
    BACKDROP = (uint16_t)(x & 0x7FFF);
    SRAM[guest_results[1] & 0xFF] = (uint8_t)x;
  }
  return 0;
}
