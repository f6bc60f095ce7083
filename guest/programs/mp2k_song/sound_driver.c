/* The driver's mixing: per frame each active channel takes one envelope step, then adds its
 * samples at the PCM rate (no interpolation) into the frame of the PCM ring that plays next.
 * Levels are (sample x ((master x envelope) >> 4) x volume >> 8) >> 8 per side.
 */
#include "guest.h"
#include "sound_driver.h"

#define SOUNDCNT_H REG16(0x04000082)
#define SOUNDCNT_X REG16(0x04000084)
#define SOUNDBIAS REG16(0x04000088)
#define DMA1_SAD REG32(0x040000BC)
#define DMA1_DAD REG32(0x040000C0)
#define DMA1_CNT_H REG16(0x040000C6)
#define DMA2_SAD REG32(0x040000C8)
#define DMA2_DAD REG32(0x040000CC)
#define DMA2_CNT_H REG16(0x040000D2)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)

enum {
  kSoundDma = 0xB640, /* enable, sound FIFO timing, 32-bit, repeat, fixed destination */
  kVoicesUsed = 5,
};

SoundInfo sound_info;

static int32_t acc_right[kSamplesPerFrame];
static int32_t acc_left[kSamplesPerFrame];

void sound_init(void) {
  SoundInfo* info = &sound_info;
  info->dma_counter = 1; /* the first VBlank starts the ring */
  info->reverb = 0;
  info->max_chans = kVoicesUsed;
  info->master_vol = 15;
  info->dma_period = kDmaPeriod;
  info->spv = kSamplesPerFrame;
  info->pcm_freq = kPcmFreq;
  sound_install();

  SOUNDCNT_X = 0x0080;
  SOUNDBIAS = 0x4200;   /* 65536 output samples a second */
  SOUNDCNT_H = 0xA90E;  /* A right, B left, both full volume on timer 0, queues emptied */
  DMA1_DAD = 0x040000A0;
  DMA2_DAD = 0x040000A4;
  TM0CNT_L = kTimerReload;
  TM0CNT_H = 0x0080;
}

void sound_vsync(void) {
  SoundInfo* info = &sound_info;
  if (--info->dma_counter != 0) return;
  info->dma_counter = info->dma_period;
  DMA1_CNT_H = 0;
  DMA2_CNT_H = 0;
  DMA1_SAD = (uint32_t)info->pcm_right;
  DMA2_SAD = (uint32_t)info->pcm_left;
  DMA1_CNT_H = kSoundDma;
  DMA2_CNT_H = kSoundDma;
}

void sound_stop(void) {
  TM0CNT_H = 0;
  DMA1_CNT_H = 0;
  DMA2_CNT_H = 0;
  SOUNDCNT_X = 0;
}

/* One envelope step; returns 0 when the channel has stopped. */
static int envelope_step(SoundChannel* c) {
  uint32_t st = c->status;
  uint32_t env = c->env;
  if (st & kStart) {
    if (st & kStop) {
      c->status = 0;
      return 0;
    }
    c->pos = 0;
    c->count = c->wav->size;
    c->inc = (c->type & kFixedFrequency) ? 0x10000u : ((c->freq << 8) / kPcmFreq) << 8;
    env = c->attack;
    st = kAttack;
  } else if (st & kEcho) {
    if (--c->echo_len == 0) {
      c->status = 0;
      return 0;
    }
  } else if (st & kStop) {
    env = (env * c->release) >> 8;
    if (env <= c->echo_vol) {
      if (c->echo_vol == 0) {
        c->env = 0;
        c->status = 0;
        return 0;
      }
      env = c->echo_vol;
      st = kEcho;
    }
  } else if ((st & 3) == kAttack) {
    env += c->attack;
    if (env >= 255) {
      env = 255;
      st = (st & ~3u) | kDecay;
    }
  } else if ((st & 3) == kDecay) {
    const uint32_t x = (env * c->decay) >> 8;
    if (x > c->sustain) {
      env = x;
    } else if (c->sustain != 0) {
      env = c->sustain;
      st = (st & ~3u) | kSustain;
    } else if (c->echo_vol != 0) {
      env = c->echo_vol;
      st = kEcho;
    } else {
      c->env = 0;
      c->status = 0;
      return 0;
    }
  }
  c->env = (uint8_t)env;
  c->status = (uint8_t)st;
  return 1;
}

static void mix_channel(SoundChannel* c, int32_t right, int32_t left) {
  const WaveData* w = c->wav;
  const uint32_t size = w->size;
  const int loops = w->status > 0x3FFF;
  uint32_t pos = c->pos;
  const uint32_t inc = c->inc;
  for (int i = 0; i < kSamplesPerFrame; ++i) {
    if ((pos >> 16) >= size) {
      if (!loops) {
        c->status = 0;
        break;
      }
      pos -= (size - w->loop_start) << 16;
    }
    const int32_t s = w->data[pos >> 16];
    acc_right[i] += s * right;
    acc_left[i] += s * left;
    pos += inc;
  }
  c->pos = pos;
  c->count = (pos >> 16) < size ? size - (pos >> 16) : 0;
}

static int8_t level(int32_t acc) {
  int32_t v = acc >> 8;
  if (v > 127) v = 127;
  if (v < -128) v = -128;
  return (int8_t)v;
}

void sound_main(void) {
  SoundInfo* info = &sound_info;
  /* The DMA plays frame (period - counter) of the ring now; this mixes the one after it. */
  uint32_t target = (uint32_t)(info->dma_period - info->dma_counter) + 1;
  if (target >= info->dma_period) target = 0;
  for (int i = 0; i < kSamplesPerFrame; ++i) acc_right[i] = acc_left[i] = 0;

  const uint32_t master = (info->master_vol & 15u) + 1;
  for (int ch = 0; ch < info->max_chans; ++ch) {
    SoundChannel* c = &info->chans[ch];
    if ((c->status & 0xC7) == 0 || !envelope_step(c)) continue;
    const uint32_t scaled = (master * c->env) >> 4;
    mix_channel(c, (int32_t)((scaled * c->right_vol) >> 8), (int32_t)((scaled * c->left_vol) >> 8));
  }

  int8_t* right = info->pcm_right + target * kSamplesPerFrame;
  int8_t* left = info->pcm_left + target * kSamplesPerFrame;
  for (int i = 0; i < kSamplesPerFrame; ++i) {
    right[i] = level(acc_right[i]);
    left[i] = level(acc_left[i]);
  }
  if (target == 0) {
    /* The refill that runs past the ring's end before the restart plays the ring's start. */
    for (int i = 0; i < kPcmSlack; ++i) {
      info->pcm_right[kDmaPeriod * kSamplesPerFrame + i] = right[i];
      info->pcm_left[kDmaPeriod * kSamplesPerFrame + i] = left[i];
    }
  }
}

void sound_note_on(int ch, const WaveData* wav, uint32_t freq, uint8_t type, uint8_t right, uint8_t left) {
  SoundChannel* c = &sound_info.chans[ch];
  c->type = type;
  c->right_vol = right;
  c->left_vol = left;
  c->attack = 255;
  c->decay = 235;
  c->sustain = 170;
  c->release = 190;
  c->echo_vol = 0;
  c->echo_len = 0;
  c->wav = wav;
  c->freq = freq;
  c->count = 0;
  c->status = kStart; /* last: the driver and onlookers see a whole note */
}

void sound_note_off(int ch) {
  SoundChannel* c = &sound_info.chans[ch];
  if (c->status & 0xC7) c->status |= kStop;
}
