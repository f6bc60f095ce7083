/* A world of 2 x 2-tile metatiles scrolled one metatile to the right every 8 frames. The world
 * tile (wx, wy) is the solid tile 1 + (wx + 2 wy + seed) % 15 on BG1 (BG2 and BG3 get the
 * transparent tile 0); tile i is drawn in palette colour i, whose red level is 2 i.
 * World tile (wx, wy) lives in ring cell ((wx - 12) & 31, (wy - 14) & 31), and the screen's
 * top-left world tile is (2 cam_x - 14, 2 cam_y - 9).
 * SRAM, written every frame: "WSC1", cam_x (u16), cam_y (u16), frames (u32). */
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define VCOUNT REG16(0x04000006)
#define BGCNT(n) REG16(0x04000008 + 2 * (n))
#define BGHOFS(n) REG16(0x04000010 + 4 * (n))
#define BGVOFS(n) REG16(0x04000012 + 4 * (n))
#define PAL ((volatile uint16_t*)0x05000000)
#define VRAM32 ((volatile uint32_t*)0x06000000)
#define SCREEN_BLOCK(n) ((volatile uint16_t*)(0x06000000 + 0x800 * (n)))
#define SRAM ((volatile uint8_t*)0x0E000000)

__attribute__((used, aligned(4))) const char wide_save_tag[32] = "SRAM_V113";

struct MapHeader {
  uint32_t seed;
};
static const struct MapHeader kMap = {7};

/* What the sidecar reads: the map header word, the three tile-map buffer addresses (IWRAM,
 * .data), the main-state record with its callback at offset 4, and the camera in metatiles. */
const struct MapHeader* volatile g_map_header;
volatile uint16_t* volatile g_tilemaps[3] = {SCREEN_BLOCK(28), SCREEN_BLOCK(29), SCREEN_BLOCK(30)};
struct MainState {
  uint32_t state;
  void (*callback)(void);
};
volatile struct MainState g_main;
volatile int16_t g_camera[2];

static volatile uint32_t g_overworld_ticks;
void overworld_callback(void) { ++g_overworld_ticks; }

static uint16_t world_entry(const struct MapHeader* h, int32_t wx, int32_t wy) {
  return (uint16_t)(1 + (uint32_t)(wx + 2 * wy + (int32_t)h->seed) % 15u);
}

/* The metatile-draw routine: metatile (mx, my) into the cells cell, +1, +32, +33. */
__attribute__((noinline)) void draw_metatile(const struct MapHeader* h, uint32_t cell, int32_t mx, int32_t my) {
  const int32_t wx = 2 * mx, wy = 2 * my;
  volatile uint16_t* bg1 = g_tilemaps[0];
  bg1[cell] = world_entry(h, wx, wy);
  bg1[cell + 1] = world_entry(h, wx + 1, wy);
  bg1[cell + 32] = world_entry(h, wx, wy + 1);
  bg1[cell + 33] = world_entry(h, wx + 1, wy + 1);
  for (int n = 1; n < 3; ++n) {
    volatile uint16_t* bg = g_tilemaps[n];
    bg[cell] = bg[cell + 1] = bg[cell + 32] = bg[cell + 33] = 0;
  }
}

static uint32_t ring_cell(int32_t mx, int32_t my) {
  return (uint32_t)(((2 * my - 14) & 31) * 32 + ((2 * mx - 12) & 31));
}

static void draw_column(int32_t mx, int32_t my0) {
  for (int32_t my = my0; my <= my0 + 10; ++my) draw_metatile(g_map_header, ring_cell(mx, my), mx, my);
}

static void wait_vblank(void) {
  while (VCOUNT >= 160) {}
  while (VCOUNT < 160) {}
}

static void put16(int at, uint32_t v) {
  SRAM[at] = (uint8_t)v;
  SRAM[at + 1] = (uint8_t)(v >> 8);
}

int main(void) {
  for (uint32_t i = 1; i < 16; ++i) {
    PAL[i] = (uint16_t)(2 * i);
    for (uint32_t w = 0; w < 8; ++w) VRAM32[i * 8 + w] = i * 0x11111111u;
  }
  for (int n = 1; n < 4; ++n) BGCNT(n) = (uint16_t)((27 + n) << 8 | (n - 1));
  DISPCNT = 0x0200; /* mode 0, BG1 */
  g_map_header = &kMap;
  g_main.callback = overworld_callback;
  int32_t cam_x = 20;
  const int32_t cam_y = 10;
  const int32_t my0 = (2 * cam_y - 9) >> 1;
  for (int32_t mx = (2 * cam_x - 14) >> 1; mx <= ((2 * cam_x - 14) >> 1) + 14; ++mx) draw_column(mx, my0);
  const char magic[4] = {'W', 'S', 'C', '1'};
  for (int i = 0; i < 4; ++i) SRAM[i] = (uint8_t)magic[i];
  for (uint32_t frame = 1;; ++frame) {
    wait_vblank();
    if (frame % 8 == 0) {
      ++cam_x;
      draw_column(((2 * cam_x - 14) >> 1) + 14, my0);
    }
    const int32_t w0x = 2 * cam_x - 14, w0y = 2 * cam_y - 9;
    for (int n = 1; n < 4; ++n) {
      BGHOFS(n) = (uint16_t)(8 * ((w0x - 12) & 31));
      BGVOFS(n) = (uint16_t)(8 * ((w0y - 14) & 31));
    }
    g_camera[0] = (int16_t)cam_x;
    g_camera[1] = (int16_t)cam_y;
    g_main.callback();
    put16(4, (uint32_t)cam_x);
    put16(6, (uint32_t)cam_y);
    put16(8, frame);
    put16(10, frame >> 16);
  }
}
