/* A small interactive demo cartridge: a text-background scene, a sprite moved with the D-pad,
 * a square-wave tone on every new key press, and a boot counter kept in SRAM. */
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define VCOUNT REG16(0x04000006)
#define BG0CNT REG16(0x04000008)
#define SOUND1CNT_L REG16(0x04000060)
#define SOUND1CNT_H REG16(0x04000062)
#define SOUND1CNT_X REG16(0x04000064)
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define KEYINPUT REG16(0x04000130)
#define DISPSTAT REG16(0x04000004)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define IRQ_HANDLER REG32(0x03FFFFFC)

#define BG_PALETTE ((volatile uint16_t*)0x05000000)
#define OBJ_PALETTE ((volatile uint16_t*)0x05000200)
#define BG_TILES ((volatile uint32_t*)0x06000000)
#define BG_MAP ((volatile uint16_t*)0x0600F800) /* screen block 31 */
#define OBJ_TILES ((volatile uint32_t*)0x06010000)
#define OAM ((volatile uint16_t*)0x07000000)
#define SRAM ((volatile uint8_t*)0x0E000000)

#define KEY_RIGHT 0x10
#define KEY_LEFT 0x20
#define KEY_UP 0x40
#define KEY_DOWN 0x80

/* The save library tag the cartridge header scan looks for (with room after it, as the scan wants). */
__attribute__((used, aligned(4))) const char demo_save_tag[32] = "SRAM_V113";

/* Tile numbers of the background. */
enum { TILE_SKY = 0, TILE_GROUND = 1, TILE_FONT = 2 };

static const char kGlyphChars[] = "0123456789ABDEHLMNORSTV";
/* 5x7 glyphs, one byte per row, bit 4 = leftmost column. */
static const uint8_t kGlyphs[][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, /* 0 */
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, /* 1 */
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, /* 2 */
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, /* 3 */
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, /* 4 */
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, /* 5 */
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, /* 6 */
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, /* 7 */
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, /* 8 */
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, /* 9 */
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, /* A */
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, /* B */
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, /* D */
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, /* E */
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, /* H */
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, /* L */
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, /* M */
    {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}, /* N */
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, /* O */
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, /* R */
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, /* S */
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, /* T */
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, /* V */
};

#define GLYPH_COUNT ((int)(sizeof kGlyphs / sizeof kGlyphs[0]))

static const uint8_t kSaveMagic[4] = {'H', 'D', 'B', '1'};

/* Boot counter: magic, then a little-endian count. SRAM is a byte-wide bus. */
static uint32_t count_boot(void) {
  uint32_t count = 0;
  int valid = 1;
  for (int i = 0; i < 4; ++i)
    if (SRAM[i] != kSaveMagic[i]) valid = 0;
  if (valid)
    for (int i = 0; i < 4; ++i) count |= (uint32_t)SRAM[4 + i] << (8 * i);
  ++count;
  for (int i = 0; i < 4; ++i) SRAM[4 + i] = (uint8_t)(count >> (8 * i));
  for (int i = 0; i < 4; ++i) SRAM[i] = kSaveMagic[i];
  return count;
}

/* 4 bits per pixel; every row is one word. */
static uint32_t solid_row(uint32_t colour) { return colour * 0x11111111u; }

static void load_tiles(void) {
  for (int r = 0; r < 8; ++r) {
    BG_TILES[TILE_SKY * 8 + r] = 0;
    BG_TILES[TILE_GROUND * 8 + r] = solid_row(2);
    OBJ_TILES[r] = solid_row(1);
  }
  for (int g = 0; g < GLYPH_COUNT; ++g) {
    for (int r = 0; r < 8; ++r) {
      uint32_t row = 0;
      if (r < 7)
        for (int x = 0; x < 5; ++x)
          if (kGlyphs[g][r] & (0x10 >> x)) row |= 1u << (4 * (x + 1));
      BG_TILES[(TILE_FONT + g) * 8 + r] = row;
    }
  }
}

static uint16_t glyph_tile(char c) {
  for (int i = 0; kGlyphChars[i]; ++i)
    if (kGlyphChars[i] == c) return (uint16_t)(TILE_FONT + i);
  return TILE_SKY;
}

static void put_text(int col, int row, const char* text) {
  for (; *text; ++text, ++col) BG_MAP[row * 32 + col] = glyph_tile(*text);
}

static void put_number(int col, int row, uint32_t value) {
  char digits[5];
  for (int i = 3; i >= 0; --i) {
    digits[i] = (char)('0' + value % 10);
    value /= 10;
  }
  digits[4] = 0;
  put_text(col, row, digits);
}

static volatile uint32_t frames_seen;

/* Called by the BIOS's IRQ stub in ARM state; only VBlank is enabled. */
ARM_CODE void demo_irq(void) {
  IF = 1;
  ++frames_seen;
}

/* Halts in the BIOS until the next VBlank interrupt has been served. */
static void wait_frame(void) {
  const uint32_t seen = frames_seen;
  while (frames_seen == seen) __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory");
}

static void tone(void) {
  SOUND1CNT_L = 0;            /* no sweep */
  SOUND1CNT_H = 0xF780;       /* full volume, slow fade, half duty */
  SOUND1CNT_X = 0x8000 | 1750; /* restart near 440 Hz */
}

int main(void) {
  DISPCNT = 0x0080; /* forced blank while the scene is built */
  BG_PALETTE[0] = 0x7C00;  /* sky: blue */
  BG_PALETTE[1] = 0x7FFF;  /* text: white */
  BG_PALETTE[2] = 0x03E0;  /* ground: green */
  OBJ_PALETTE[1] = 0x001F; /* sprite: red */
  load_tiles();
  for (int i = 0; i < 32 * 32; ++i) BG_MAP[i] = i / 32 >= 16 && i / 32 < 20 ? TILE_GROUND : TILE_SKY;
  put_text(1, 1, "HALVERN DEMO");
  put_text(1, 3, "BOOTS");
  put_number(7, 3, count_boot());

  for (int i = 0; i < 128; ++i) OAM[i * 4] = 0x0200; /* every sprite hidden */
  int x = 116, y = 76;
  OAM[0] = (uint16_t)y;
  OAM[1] = (uint16_t)x;
  OAM[2] = 0;

  SOUNDCNT_X = 0x0080;
  SOUNDCNT_L = 0x1177; /* square 1 on both sides, master volume 7 */
  SOUNDCNT_H = 0x0002;

  BG0CNT = 0x1F00;
  DISPCNT = 0x1140; /* mode 0, BG0, sprites, 1D sprite tiles */

  IRQ_HANDLER = (uint32_t)demo_irq;
  DISPSTAT = 0x0008; /* VBlank interrupt */
  IE = 1;
  IME = 1;

  uint16_t held = 0;
  for (;;) {
    wait_frame();
    const uint16_t keys = (uint16_t)(~KEYINPUT & 0x03FF);
    if (keys & ~held) tone();
    held = keys;
    if ((keys & KEY_LEFT) && x > 0) --x;
    if ((keys & KEY_RIGHT) && x < 232) ++x;
    if ((keys & KEY_UP) && y > 0) --y;
    if ((keys & KEY_DOWN) && y < 120) ++y;
    OAM[0] = (uint16_t)y;
    OAM[1] = (uint16_t)x;
  }
}
