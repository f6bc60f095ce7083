/* A frame loop that never halts: each frame it waits for VBlank in one of three functions in
 * turn, each adding its own step to a running total. The VBlank yield therefore lands in a
 * different function from frame to frame. The total and the frame count are published in
 * BG0HOFS/BG0VOFS/BG1HOFS/BG1VOFS, which the tests read from the register file at each frame
 * start. */
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define VCOUNT REG16(0x04000006)
#define OUT_TOTAL_LO REG16(0x04000010)
#define OUT_TOTAL_HI REG16(0x04000012)
#define OUT_FRAMES_LO REG16(0x04000014)
#define OUT_FRAMES_HI REG16(0x04000016)

static uint32_t total;
static uint32_t frames;

static void publish(void) {
  OUT_TOTAL_LO = (uint16_t)total;
  OUT_TOTAL_HI = (uint16_t)(total >> 16);
  OUT_FRAMES_LO = (uint16_t)frames;
  OUT_FRAMES_HI = (uint16_t)(frames >> 16);
}

/* Spins until the next VBlank starts, then adds the step. */
__attribute__((noinline)) static void wait_adding_1(void) {
  while (VCOUNT >= 160) {}
  while (VCOUNT < 160) {}
  total = total * 3 + 1;
}
__attribute__((noinline)) static void wait_adding_7(void) {
  while (VCOUNT >= 160) {}
  while (VCOUNT < 160) {}
  total = total * 5 + 7;
}
__attribute__((noinline)) static void wait_adding_11(void) {
  while (VCOUNT >= 160) {}
  while (VCOUNT < 160) {}
  total = total * 7 + 11;
}

int main(void) {
  DISPCNT = 0x0100;
  for (;;) {
    switch (frames % 3) {
      case 0: wait_adding_1(); break;
      case 1: wait_adding_7(); break;
      default: wait_adding_11(); break;
    }
    ++frames;
    publish();
  }
}
