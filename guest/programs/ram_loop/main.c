/* Copies its main loop into RAM (chosen at build time) and runs it there: in IWRAM the loop
 * spins on a counter that the VBlank interrupt raises, in VRAM it halts in the BIOS until the
 * counter moves; either calls back into the cartridge once per frame. The frame's work paints the backdrop from the frame count and keeps the count
 * in SRAM, so the final picture and the save file both say how many frames the guest saw. */
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define IRQ_HANDLER REG32(0x03FFFFFC)
#define BG_PALETTE ((volatile uint16_t*)0x05000000)
#define SRAM ((volatile uint8_t*)0x0E000000)

/* The save library tag the cartridge header scan looks for. */
__attribute__((used, aligned(4))) const char ram_loop_save_tag[32] = "SRAM_V113";

extern const uint16_t ram_spin_code[], ram_spin_code_end[], ram_halt_code[], ram_halt_code_end[];

#ifdef RAM_LOOP_IN_VRAM
/* Past the first 32 KiB of tiles; nothing is displayed from there. */
#define RAM_LOOP_DEST ((volatile uint16_t*)0x06008000)
#define RAM_LOOP_CODE ram_halt_code
#define RAM_LOOP_CODE_END ram_halt_code_end
#else
static uint16_t iwram_loop[32] __attribute__((aligned(4)));
#define RAM_LOOP_DEST ((volatile uint16_t*)iwram_loop)
#define RAM_LOOP_CODE ram_spin_code
#define RAM_LOOP_CODE_END ram_spin_code_end
#endif

static volatile uint32_t frames_seen;

ARM_CODE void ram_loop_irq(void) {
  IF = 1;
  ++frames_seen;
}

/* The backdrop colour of frame n: every 5-bit channel moves. */
static uint16_t backdrop(uint32_t n) { return (uint16_t)((n * 0x0421u + (n >> 5) * 0x0007u) & 0x7FFF); }

void ram_loop_frame(uint32_t n) {
  BG_PALETTE[0] = backdrop(n);
  for (int i = 0; i < 4; ++i) SRAM[i] = (uint8_t)(n >> (8 * i));
}

int main(void) {
  DISPCNT = 0x0000; /* mode 0, no layers: the backdrop fills the screen */
  const int halfwords = (int)(RAM_LOOP_CODE_END - RAM_LOOP_CODE);
  for (int i = 0; i < halfwords; ++i) RAM_LOOP_DEST[i] = RAM_LOOP_CODE[i];
  IRQ_HANDLER = (uint32_t)ram_loop_irq;
  DISPSTAT = 1u << 3; /* VBlank interrupt */
  IE = 1;
  IME = 1;
  void (*loop)(volatile uint32_t*, void (*)(uint32_t)) =
      (void (*)(volatile uint32_t*, void (*)(uint32_t)))((uintptr_t)RAM_LOOP_DEST | 1u);
  loop(&frames_seen, ram_loop_frame);
  return 0;
}
