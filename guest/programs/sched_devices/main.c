/* Timers, DMA and the serial port driven the way a game drives them: program the hardware,
 * wait for its interrupts with the BIOS Halt call, and leave what happened in the result
 * block. Every expected value follows from the hardware's documented behaviour alone.
 *
 * Result block:
 *   0 0x600D0000 when main finished
 *   1 word copy ROM -> EWRAM (DMA 3, increment both): mismatching words
 *   2 halfword fill (fixed source): mismatching halfwords
 *   3 word copy into a decrementing destination: mismatching words
 *   4 DMA 3 end-of-transfer interrupts seen
 *   5 timer 0 overflows counted when timer 1 (cascade, 4 counts) overflowed
 *   6 timer 1 interrupts seen
 *   7 HBlank DMA of VCOUNT over one frame: entries that differ from their line
 *   8 that table's entry for line 159
 *   9 the entry after it (untouched: 0xFFFF)
 *  10 the word a repeating VBlank DMA left after three VBlanks
 *  11 SIODATA32 after an internal-clock transfer with nothing attached
 *  12 SIOCNT after it
 *  13 serial interrupts seen
 *  14 VCOUNT read by the first VBlank interrupt
 */
#include "guest.h"

GUEST_RESULTS(16);

#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define DISPSTAT REG16(0x04000004)
#define VCOUNT REG16(0x04000006)
#define DMA_SAD(c) REG32(0x040000B0 + 12 * (c))
#define DMA_DAD(c) REG32(0x040000B4 + 12 * (c))
#define DMA_CNT(c) REG32(0x040000B8 + 12 * (c))
#define DMA_CNT_H(c) REG16(0x040000BA + 12 * (c))
#define TM_CNT_L(t) REG16(0x04000100 + 4 * (t))
#define TM_CNT_H(t) REG16(0x04000102 + 4 * (t))
#define SIODATA32 REG32(0x04000120)
#define SIOCNT REG16(0x04000128)
#define IRQ_HANDLER REG32(0x03007FFC)

enum {
  DMA_ENABLE = 0x8000,
  DMA_IRQ = 0x4000,
  DMA_HBLANK = 0x2000,
  DMA_VBLANK = 0x1000,
  DMA_WORD = 0x0400,
  DMA_REPEAT = 0x0200,
  DMA_SRC_FIXED = 0x0100,
  DMA_DST_DEC = 0x0020,
};

static const uint32_t kWords[16] = {
    0x01234567, 0x89ABCDEF, 0xDEADBEEF, 0x0BADF00D, 0x11111111, 0x22222222, 0x33333333, 0x44444444,
    0x55555555, 0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC,
};
static const uint16_t kFill = 0x5A3C;

static volatile uint32_t irq_count[14];
static volatile uint32_t timer0_at_timer1;
static volatile uint32_t first_vblank_vcount = 0xFFFFFFFF;

static uint32_t copy_dst[16];
static uint32_t reverse_dst[4];
static uint16_t fill_dst[8];
static uint16_t line_table[161];
static volatile uint32_t vblank_word;

ARM_CODE void irq_handler(void) {
  uint16_t raised = IF & IE;
  IF = raised;
  for (int bit = 0; bit < 14; ++bit) {
    if (raised & (1u << bit)) irq_count[bit]++;
  }
  if ((raised & 1) && first_vblank_vcount == 0xFFFFFFFF) first_vblank_vcount = VCOUNT;
  if (raised & (1u << 4)) timer0_at_timer1 = irq_count[3];
}

/* DMA writes memory behind the compiler's back. */
static inline void dma_barrier(void) { __asm__ volatile("" ::: "memory"); }

static void halt(void) { __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory"); }

static void wait_vblanks(uint32_t n) {
  uint32_t target = irq_count[0] + n;
  while (irq_count[0] < target) halt();
}

int main(void) {
  IRQ_HANDLER = (uint32_t)irq_handler;
  IE = 0x0001 | 0x0008 | 0x0010 | 0x0080 | 0x0800;  /* VBlank, timers 0 and 1, serial, DMA 3 */
  DISPSTAT = 0x0008;                                /* VBlank interrupt */
  IME = 1;

  /* DMA 3, immediate, 32-bit, both addresses increment, interrupt at the end. */
  DMA_SAD(3) = (uint32_t)kWords;
  DMA_DAD(3) = (uint32_t)copy_dst;
  DMA_CNT(3) = 16 | ((uint32_t)(DMA_ENABLE | DMA_IRQ | DMA_WORD) << 16);
  dma_barrier();
  uint32_t bad = 0;
  for (int i = 0; i < 16; ++i) bad += copy_dst[i] != kWords[i];
  guest_results[1] = bad;

  /* 16-bit fill from a fixed source. */
  DMA_SAD(3) = (uint32_t)&kFill;
  DMA_DAD(3) = (uint32_t)fill_dst;
  DMA_CNT(3) = 8 | ((uint32_t)(DMA_ENABLE | DMA_SRC_FIXED) << 16);
  dma_barrier();
  bad = 0;
  for (int i = 0; i < 8; ++i) bad += fill_dst[i] != kFill;
  guest_results[2] = bad;

  /* Decrementing destination: the words land in reverse order. */
  DMA_SAD(3) = (uint32_t)kWords;
  DMA_DAD(3) = (uint32_t)&reverse_dst[3];
  DMA_CNT(3) = 4 | ((uint32_t)(DMA_ENABLE | DMA_WORD | DMA_DST_DEC) << 16);
  dma_barrier();
  bad = 0;
  for (int i = 0; i < 4; ++i) bad += reverse_dst[3 - i] != kWords[i];
  guest_results[3] = bad;
  guest_results[4] = irq_count[11];

  /* Timer 1 counts timer 0's overflows and interrupts at its fourth. */
  TM_CNT_L(1) = 0xFFFC;
  TM_CNT_H(1) = 0x00C4;
  TM_CNT_L(0) = 0xFF00;
  TM_CNT_H(0) = 0x00C1; /* prescaler 64, interrupt, enable */
  while (irq_count[4] == 0) halt();
  TM_CNT_H(0) = 0;
  TM_CNT_H(1) = 0;
  guest_results[5] = timer0_at_timer1;
  guest_results[6] = irq_count[4];

  /* One frame of HBlank DMA copying VCOUNT into consecutive halfwords. */
  for (int i = 0; i < 161; ++i) line_table[i] = 0xFFFF;
  wait_vblanks(1);
  DMA_SAD(0) = 0x04000006;
  DMA_DAD(0) = (uint32_t)line_table;
  DMA_CNT(0) = 1 | ((uint32_t)(DMA_ENABLE | DMA_HBLANK | DMA_REPEAT | DMA_SRC_FIXED) << 16);
  wait_vblanks(1);
  DMA_CNT_H(0) = 0;
  dma_barrier();
  bad = 0;
  for (int i = 0; i < 160; ++i) bad += line_table[i] != i;
  guest_results[7] = bad;
  guest_results[8] = line_table[159];
  guest_results[9] = line_table[160];

  /* A repeating VBlank DMA walks its source one word per VBlank. */
  DMA_SAD(1) = (uint32_t)kWords;
  DMA_DAD(1) = (uint32_t)&vblank_word;
  DMA_CNT(1) = 1 | ((uint32_t)(DMA_ENABLE | DMA_VBLANK | DMA_REPEAT | DMA_WORD) << 16) | (2u << 21);
  wait_vblanks(3);
  DMA_CNT_H(1) = 0;
  dma_barrier();
  guest_results[10] = vblank_word;

  /* Internal-clock transfer, slow clock, 8 bits, interrupt at the end. */
  SIOCNT = 0x4081;
  while (irq_count[7] == 0) halt();
  guest_results[11] = SIODATA32;
  guest_results[12] = SIOCNT;
  guest_results[13] = irq_count[7];
  guest_results[14] = first_vblank_vcount;

  guest_results[0] = 0x600D0000;
  return 0;
}
