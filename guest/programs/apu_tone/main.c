/* The sound unit driven the way a game drives it: a square tone on channel 2, a short
 * silence, then a sample streamed into Direct Sound A by timer 0 and the sound DMA on
 * channel 1, each held for a few frames with the BIOS Halt call between VBlanks.
 *
 * Output runs at 65536 samples a second (SOUNDBIAS bits 14-15 = 1).
 *
 * Result block:
 *   0 0x600D0000 when main finished
 *   1 VBlanks seen
 *   2 frequency value of the tone (131072 / (2048 - value) Hz)
 *   3 timer 0 reload of the sample (one byte per 0x10000 - reload cycles)
 */
#include "guest.h"

GUEST_RESULTS(4);

#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define DISPSTAT REG16(0x04000004)
#define SOUND2CNT_L REG16(0x04000068)
#define SOUND2CNT_H REG16(0x0400006C)
#define SOUNDCNT_L REG16(0x04000080)
#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define SOUNDBIAS REG16(0x04000088)
#define DMA1_SAD REG32(0x040000BC)
#define DMA1_DAD REG32(0x040000C0)
#define DMA1_CNT_H REG16(0x040000C6)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define IRQ_HANDLER REG32(0x03007FFC)

enum {
  kToneFrequency = 1792, /* 512 Hz */
  kSampleReload = 0xFE00, /* 512 cycles a byte: 32768 bytes a second */
  kSampleBytes = 4096,
};

/* Signed 8-bit sample, never zero so that its start shows in the output. */
__attribute__((section(".sbss.sample"), aligned(4))) int8_t sample_data[kSampleBytes];

static volatile uint32_t vblanks;

ARM_CODE void irq_handler(void) {
  uint16_t raised = IF & IE;
  IF = raised;
  if (raised & 1) vblanks++;
}

static void halt(void) { __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory"); }

static void wait_vblanks(uint32_t n) {
  uint32_t target = vblanks + n;
  while (vblanks < target) halt();
}

int main(void) {
  for (int i = 0; i < kSampleBytes; ++i) {
    int v = (i * 29) % 201 - 100;
    sample_data[i] = (int8_t)(v ? v : 1);
  }

  IRQ_HANDLER = (uint32_t)irq_handler;
  IE = 0x0001;
  DISPSTAT = 0x0008;
  IME = 1;

  SOUNDCNT_X = 0x0080;  /* master enable */
  SOUNDBIAS = 0x4200;   /* 256-cycle samples */
  SOUNDCNT_H = 0x0002;  /* PSG at full ratio, Direct Sound off */
  SOUNDCNT_L = 0x2277;  /* channel 2 on both sides, both master volumes 7 */
  wait_vblanks(1);

  /* Square tone: duty 50 %, volume 15, no envelope step, no length. */
  SOUND2CNT_L = 0xF080;
  SOUND2CNT_H = 0x8000 | kToneFrequency;
  wait_vblanks(3);
  SOUNDCNT_L = 0x0077; /* the tone leaves the mix */
  wait_vblanks(1);

  /* Direct Sound A on both sides at full volume, on timer 0, its queue emptied first. */
  SOUNDCNT_H = 0x0B06;
  DMA1_SAD = (uint32_t)sample_data;
  DMA1_DAD = 0x040000A0;
  DMA1_CNT_H = 0xB640; /* enable, sound FIFO timing, 32-bit, repeat, fixed destination */
  TM0CNT_L = kSampleReload;
  TM0CNT_H = 0x0080;
  wait_vblanks(3);
  TM0CNT_H = 0;
  DMA1_CNT_H = 0;
  SOUNDCNT_X = 0; /* silence */
  wait_vblanks(1);

  guest_results[1] = vblanks;
  guest_results[2] = kToneFrequency;
  guest_results[3] = kSampleReload;
  guest_results[0] = 0x600D0000;
  return 0;
}
