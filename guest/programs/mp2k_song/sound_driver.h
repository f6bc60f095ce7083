/* A small software-mixing sound driver laid out like MP2K: its SoundInfo record with twelve
 * 64-byte channel records, the pointer cell at 0x03007FF0, and a PCM ring of seven frames per
 * side that DMA 1 and 2 play through Direct Sound A (right) and B (left) on timer 0.
 */
#ifndef MP2K_SONG_SOUND_DRIVER_H
#define MP2K_SONG_SOUND_DRIVER_H
#include <stddef.h>
#include <stdint.h>

enum {
  kPcmFreq = 13379,        /* 16777216 / 1254 */
  kTimerReload = 65536 - 1254,
  kSamplesPerFrame = 224,  /* 280896 / 1254 */
  kDmaPeriod = 7,          /* frames in the PCM ring */
  kPcmSlack = 32,          /* what the FIFO refill reads past the ring's end */
  kPcmSide = kDmaPeriod * kSamplesPerFrame + kPcmSlack,
  kChannels = 12,
};

/* Channel status: 0x80 start, 0x40 stop (release), 0x04 echo, bits 0-1 the envelope phase. */
enum {
  kStart = 0x80,
  kStop = 0x40,
  kEcho = 0x04,
  kAttack = 3,
  kDecay = 2,
  kSustain = 1,
};

/* Channel type bits: 0x08 plays at the PCM rate whatever the frequency. */
enum { kFixedFrequency = 0x08 };

typedef struct {
  uint16_t type;
  uint16_t status; /* above 0x3FFF: loops */
  uint32_t freq;
  uint32_t loop_start;
  uint32_t size; /* samples */
  int8_t data[];
} WaveData;

typedef struct {
  uint8_t status;      /* +0 */
  uint8_t type;        /* +1 */
  uint8_t right_vol;   /* +2 */
  uint8_t left_vol;    /* +3 */
  uint8_t attack;      /* +4 */
  uint8_t decay;       /* +5 */
  uint8_t sustain;     /* +6 */
  uint8_t release;     /* +7 */
  uint8_t key;         /* +8 */
  uint8_t env;         /* +9 */
  uint8_t reserved_a[2];
  uint8_t echo_vol;    /* +12 */
  uint8_t echo_len;    /* +13 */
  uint8_t reserved_b[10];
  uint32_t count;      /* +0x18: samples left */
  uint32_t reserved_c;
  uint32_t freq;       /* +0x20: the wave's playback rate in samples a second */
  const WaveData* wav; /* +0x24 */
  uint32_t pos;        /* +0x28: 16.16 position, the driver's own */
  uint32_t inc;        /* +0x2C: 16.16 step per PCM sample */
  uint8_t reserved_d[16];
} SoundChannel;

typedef struct {
  uint32_t ident;         /* +0: 0x68736D54 while the driver runs */
  uint8_t dma_counter;    /* +4: frames until the PCM ring restarts */
  uint8_t reverb;         /* +5 */
  uint8_t max_chans;      /* +6 */
  uint8_t master_vol;     /* +7 */
  uint8_t reserved_a[3];
  uint8_t dma_period;     /* +11 */
  uint8_t reserved_b[4];
  int32_t spv;            /* +0x10: samples per frame */
  uint32_t pcm_freq;      /* +0x14 */
  uint8_t reserved_c[0x38];
  SoundChannel chans[kChannels]; /* +0x50 */
  int8_t pcm_right[kPcmSide];    /* +0x350 */
  int8_t pcm_left[kPcmSide];
} SoundInfo;

_Static_assert(sizeof(SoundChannel) == 64, "channel record");
_Static_assert(offsetof(SoundChannel, count) == 0x18, "count");
_Static_assert(offsetof(SoundChannel, wav) == 0x24, "wave");
_Static_assert(offsetof(SoundInfo, spv) == 0x10, "spv");
_Static_assert(offsetof(SoundInfo, chans) == 0x50, "channels");
_Static_assert(offsetof(SoundInfo, pcm_right) == 0x350, "PCM ring");

/* Stores the SoundInfo address in the pointer cell, marks it live, returns its PCM ring. */
int8_t* sound_install(void);

void sound_init(void);
/* VBlank interrupt: restarts the PCM ring every kDmaPeriod frames. */
void sound_vsync(void);
/* Once per frame after the VBlank: envelopes, then the next frame's PCM. */
void sound_main(void);
void sound_stop(void);

/* Starts a note on a channel; the driver picks it up at its next sound_main. */
void sound_note_on(int ch, const WaveData* wav, uint32_t freq, uint8_t type, uint8_t right, uint8_t left);
void sound_note_off(int ch);

extern SoundInfo sound_info;

#endif
