/* A short song on the MP2K-style driver of sound_driver.c: a square lead and a triangle
 * voice on their own rhythms and a non-looping pluck at the PCM rate, repeating every
 * kLoopFrames frames, kSongFrames frames in all; one sound_main per VBlank.
 *
 * Result block:
 *   0 0x600D0000 when main finished
 *   1 frames mixed
 *   2 address of the SoundInfo record
 */
#include "guest.h"
#include "sound_driver.h"

/* Plays a looping event table through the sound driver, one step per frame. The VBlank interrupt
   counts frames in vblanks and restarts the PCM ring when due; main sleeps until that count moves,
   mixes a frame, then applies the table's events. Notes set in one frame are therefore first heard
   in the mix of the next. */
GUEST_RESULTS(3);

#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define DISPSTAT REG16(0x04000004)
#define IRQ_HANDLER REG32(0x03007FFC)

/* 720 frames are seven and a half loops, so the song stops midway through the eighth. */
enum {
  kSongFrames = 720,
  kLoopFrames = 96,
  kPluckSamples = 1500,
};

/* The header fields must match WaveData, because song_step casts to it; the fixed array allows a
   static initialiser. */
typedef struct {
  uint16_t type, status;
  uint32_t freq, loop_start, size;
  int8_t data[64];
} Wave64;

typedef struct {
  uint16_t type, status;
  uint32_t freq, loop_start, size;
  int8_t data[kPluckSamples];
} PluckWave;

#define SQUARE_HALF 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, \
                    48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48
#define SQUARE_LOW -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, \
                   -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48, -48

static const Wave64 wave_square __attribute__((aligned(4))) = {0, 0x4000, 0, 0, 64, {SQUARE_HALF, SQUARE_LOW}};
/* Status 0x4000 makes the wave loop. Samples 0 to 15 play once; on reaching 64 the position drops
   by 48, back to 16. */
static const Wave64 wave_triangle __attribute__((aligned(4))) = {
    0, 0x4000, 0, 16, 64,
    {0,   7,   14,  21,  28,  35,  42,  49,  56,  49,  42,  35,  28,  21,  14,  7,
     0,   -7,  -14, -21, -28, -35, -42, -49, -56, -49, -42, -35, -28, -21, -14, -7,
     0,   7,   14,  21,  28,  35,  42,  49,  56,  49,  42,  35,  28,  21,  14,  7,
     0,   -7,  -14, -21, -28, -35, -42, -49, -56, -49, -42, -35, -28, -21, -14, -7}};

/* Made at start: decaying noise, played once. */
__attribute__((section(".sbss.pluck"), aligned(4))) static PluckWave wave_pluck;

typedef struct {
  uint8_t frame;  /* within the loop */
  uint8_t ch;
  uint8_t on;
  uint8_t wave;   /* 0 square, 1 triangle, 2 pluck */
  uint8_t right, left;
  uint16_t freq;  /* samples a second; the pluck plays at the PCM rate */
} Event;

/* Order is free, as song_step scans every entry, but frames must be below kLoopFrames to match.
   Channel 2 needs no note-off: the mixer frees it when the pluck runs out. */
static const Event song[] = {
    {0, 0, 1, 0, 200, 140, 14080},  {6, 1, 1, 1, 60, 220, 28160},   {14, 0, 0, 0, 0, 0, 0},
    {20, 1, 0, 0, 0, 0, 0},          {24, 0, 1, 0, 200, 140, 17760}, {30, 2, 1, 2, 170, 170, 0},
    {36, 0, 0, 0, 0, 0, 0},          {40, 1, 1, 1, 60, 220, 25088},  {48, 0, 1, 0, 200, 140, 21120},
    {58, 1, 0, 0, 0, 0, 0},          {60, 2, 1, 2, 170, 170, 0},     {66, 0, 0, 0, 0, 0, 0},
    {72, 0, 1, 0, 200, 140, 14080},  {78, 1, 1, 1, 60, 220, 21120},  {84, 0, 0, 0, 0, 0, 0},
    {88, 2, 1, 2, 170, 170, 0},      {90, 1, 0, 0, 0, 0, 0},
};

static volatile uint32_t vblanks;

ARM_CODE void irq_handler(void) {
  uint16_t raised = IF & IE;
  /* Writing a 1 to an IF bit clears it, so only the interrupts handled here are acknowledged. */
  IF = raised;
  if (raised & 1) {
    vblanks++;
    sound_vsync();
  }
}

static void halt(void) { __asm__ volatile("swi 0x02" ::: "r0", "r1", "r2", "r3", "memory"); }

/* Halt wakes on any enabled interrupt, hence the recheck. The target is taken on entry, so a
   VBlank that passed during mixing is not made up. */
static void wait_vblank(void) {
  uint32_t target = vblanks + 1;
  while (vblanks < target) halt();
}

static void make_pluck(void) {
  uint32_t seed = 0x1234567u;
  wave_pluck.status = 0;
  wave_pluck.size = kPluckSamples;
  for (int i = 0; i < kPluckSamples; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t noise = (int32_t)((seed >> 16) & 0xFF) - 128;
    const int32_t fade = kPluckSamples - i;
    /* Fades linearly from half scale: noise of -128 gives -64 at the first sample and -32 at
       sample 750. */
    wave_pluck.data[i] = (int8_t)(noise * fade / (kPluckSamples * 2));
  }
}

static void song_step(uint32_t frame) {
  const uint32_t at = frame % kLoopFrames;
  for (unsigned i = 0; i < sizeof song / sizeof song[0]; ++i) {
    const Event* e = &song[i];
    if (e->frame != at) continue;
    if (!e->on) {
      sound_note_off(e->ch);
    } else if (e->wave == 2) {
      /* The frequency can be 0 because kFixedFrequency makes the driver step exactly one sample at
         a time. */
      sound_note_on(e->ch, (const WaveData*)&wave_pluck, 0, kFixedFrequency, e->right, e->left);
    } else {
      const WaveData* w = (const WaveData*)(e->wave ? &wave_triangle : &wave_square);
      sound_note_on(e->ch, w, e->freq, 0, e->right, e->left);
    }
  }
}

int main(void) {
  make_pluck();
  /* Must precede the interrupt set-up: sound_vsync decrements dma_counter, and the 1 stored here
     makes the first VBlank start the ring. */
  sound_init();
  IRQ_HANDLER = (uint32_t)irq_handler;
  IE = 0x0001;
  DISPSTAT = 0x0008;
  IME = 1;

  uint32_t frame = 0;
  for (; frame < kSongFrames; ++frame) {
    wait_vblank();
    sound_main();
    song_step(frame);
  }
  sound_stop();

  guest_results[1] = frame;
  guest_results[2] = (uint32_t)&sound_info;
  guest_results[0] = 0x600D0000;
  return 0;
}
