/* A small mode 3 game: every frame it waits with VBlankIntrWait, erases the ball it drew
 * last frame, moves it, bounces it off the edges, draws it again and plots one pixel of a
 * growing trail. A square-wave blip sounds on every bounce. */
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define SOUND1CNT_L REG16(0x04000060)
#define SOUND1CNT_H REG16(0x04000062)
#define SOUND1CNT_X REG16(0x04000064)
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define BIOS_IF REG16(0x03007FF8)
#define IRQ_HANDLER REG32(0x03007FFC)
#define VRAM ((volatile uint16_t*)0x06000000)

enum { kWidth = 240, kHeight = 160, kBall = 12 };

IWRAM_CODE ARM_CODE void on_irq(void) {
  const uint16_t raised = IF & IE;
  IF = raised;
  BIOS_IF |= raised;
}

static void vblank_intr_wait(void) { __asm__ volatile("swi 0x05" ::: "r0", "r1", "r2", "r3", "memory"); }

static void fill_box(int x, int y, uint16_t colour) {
  for (int row = 0; row < kBall; ++row) {
    volatile uint16_t* line = VRAM + (y + row) * kWidth + x;
    for (int col = 0; col < kBall; ++col) line[col] = colour;
  }
}

static void blip(void) {
  SOUND1CNT_H = 0xA281; /* volume 10, short fade, quarter duty */
  SOUND1CNT_X = 0x8000 | 1900;
}

int main(void) {
  for (int i = 0; i < kWidth * kHeight; ++i) VRAM[i] = (uint16_t)(((i / kWidth) >> 3) << 10);
  DISPCNT = 0x0403; /* mode 3, BG2 */
  SOUNDCNT_X = 0x0080;
  SOUNDCNT_L = 0x1177;
  SOUNDCNT_H = 0x0002;
  SOUND1CNT_L = 0;
  IRQ_HANDLER = (uint32_t)on_irq;
  DISPSTAT = 0x0008;
  IE = 0x0001;
  IME = 1;

  int x = 10, y = 20, dx = 2, dy = 1;
  uint32_t trail = 0;
  uint16_t colour = 0x03FF;
  for (;;) {
    vblank_intr_wait();
    fill_box(x, y, (uint16_t)((y >> 3) << 10));
    x += dx;
    y += dy;
    if (x <= 0 || x >= kWidth - kBall) {
      dx = -dx;
      colour = (uint16_t)(colour * 5 + 0x1234);
      blip();
    }
    if (y <= 0 || y >= kHeight - kBall) {
      dy = -dy;
      blip();
    }
    fill_box(x, y, colour | 0x8000);
    trail = (trail * 1103515245u + 12345u) & 0x7FFFFFFFu;
    VRAM[(trail >> 8) % (kWidth * kHeight)] = (uint16_t)(trail & 0x7FFF);
  }
}
