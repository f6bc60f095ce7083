/* Calls the BIOS services with the swi instruction and leaves their results in the
 * result block and the output buffers of hle_layout.h. */
#include "guest.h"
#include "hle_layout.h"

/* Runs a fixed list of BIOS calls and records what they give. Each call fills a Regs, goes through
   SWI, and either has chosen registers copied to the result block or leaves its output in memory.
   The copy and decompression streams must already be in EWRAM when main reaches them. The end
   marker is stored last, so it shows that every call returned. */
GUEST_RESULTS(HLE_RESULTS);

typedef struct {
  uint32_t r0, r1, r2, r3;
} Regs;

/* The BIOS may change R0-R3 and R12; the result registers come back in io. */
#define SWI(n, io)                                                                   \
  do {                                                                               \
    register uint32_t a0 __asm__("r0") = (io).r0;                                    \
    register uint32_t a1 __asm__("r1") = (io).r1;                                    \
    register uint32_t a2 __asm__("r2") = (io).r2;                                    \
    register uint32_t a3 __asm__("r3") = (io).r3;                                    \
    __asm__ volatile("swi " #n : "+r"(a0), "+r"(a1), "+r"(a2), "+r"(a3) : : "r12", "memory", "cc"); \
    (io).r0 = a0, (io).r1 = a1, (io).r2 = a2, (io).r3 = a3;                          \
  } while (0)

/* Numerator and divisor, with mixed signs, a zero divisor and 0x80000000 / -1, whose quotient does
   not fit a signed word. Division truncates: 7 / -2 leaves R0 = -3, R1 = 1 and R3 = 3. */
static const int32_t kDiv[HLE_DIV_CASES][2] = {{7, -2}, {-7, 2}, {100, 3}, {-5, 0}, {(int32_t)0x80000000, -1},
                                               {123456789, 1000}};
/* Roots are rounded down: 2 gives 1 and 0xFFFFFFFF gives 65535. */
static const uint32_t kSqrt[HLE_SQRT_CASES] = {0, 2, 100, 0xFFFFFFFFu, 123456789u, 65536u};
static const int32_t kAtan[HLE_ATAN_CASES] = {0, 0x2000, -0x4000, 0x1000};
static const int32_t kAtan2[HLE_ATAN2_CASES][2] = {{100, 30}, {-30, 100}, {-100, -30}, {30, -100}, {0, -5}, {-1, 0}};

/* Wave header for MidiKey2Freq: the frequency word at +4. */
static const uint32_t kWave[2] = {0, 0x00AC4400u};

/* Units are taken from the low bit up and set ones become 1 + 1 = 2, so 0xA5 unpacks to
   0x20200202. */
static const uint8_t kBits[2] = {0xA5, 0x3C};
/* BitUnPack record: 2 source bytes, 1 bit to 4 bits, offset 1 on nonzero units. */
static const struct {
  uint16_t length;
  uint8_t src_width, dst_width;
  uint32_t offset;
} kUnpack = {2, 1, 4, 1};

int main(void) {
  volatile uint32_t* out = guest_results;
  out[HLE_RES_MAGIC] = HLE_MAGIC;
  for (int i = 0; i < HLE_DIV_CASES; ++i) {
    Regs io = {(uint32_t)kDiv[i][0], (uint32_t)kDiv[i][1], 0, 0};
    SWI(6, io);
    out[HLE_RES_DIV + 3 * i] = io.r0;
    out[HLE_RES_DIV + 3 * i + 1] = io.r1;
    out[HLE_RES_DIV + 3 * i + 2] = io.r3;
  }
  {
    /* DivArm takes the divisor first: 1000 / 7 gives 142, remainder 6. */
    Regs io = {7, 1000, 0, 0};
    SWI(7, io);
    out[HLE_RES_DIVARM] = io.r0;
    out[HLE_RES_DIVARM + 1] = io.r1;
  }
  for (int i = 0; i < HLE_SQRT_CASES; ++i) {
    Regs io = {kSqrt[i], 0, 0, 0};
    SWI(8, io);
    out[HLE_RES_SQRT + i] = io.r0;
  }
  for (int i = 0; i < HLE_ATAN_CASES; ++i) {
    Regs io = {(uint32_t)kAtan[i], 0, 0, 0};
    SWI(9, io);
    out[HLE_RES_ATAN + i] = io.r0;
  }
  for (int i = 0; i < HLE_ATAN2_CASES; ++i) {
    Regs io = {(uint32_t)kAtan2[i][0], (uint32_t)kAtan2[i][1], 0, 0};
    SWI(10, io);
    out[HLE_RES_ATAN2 + i] = io.r0;
  }
  {
    Regs io = {HLE_IN_COPY, HLE_OUT_CPUSET, 7, 0}; /* 7 halfwords */
    SWI(11, io);
    /* Bit 24 holds the source still and bit 26 selects words, so one word is written five times. */
    Regs fill = {HLE_IN_COPY, HLE_OUT_FILL, 5 | (1u << 24) | (1u << 26), 0};
    SWI(11, fill);
    /* CpuFastSet works in blocks of eight words, so a count of 3 moves 32 bytes. */
    Regs fast = {HLE_IN_COPY, HLE_OUT_FAST, 3, 0};
    SWI(12, fast);
  }
  {
    Regs io = {0, 0, 0, 0};
    SWI(13, io);
    out[HLE_RES_CHECKSUM] = io.r0;
  }
  {
    Regs io = {(uint32_t)kBits, HLE_OUT_UNPACK, (uint32_t)&kUnpack, 0};
    SWI(16, io);
  }
  {
    Regs lz = {HLE_IN_LZ, HLE_OUT_LZ, 0, 0};
    SWI(17, lz);
    /* The VRAM variants store halfwords, since VRAM cannot take single byte writes. */
    Regs lzv = {HLE_IN_LZ_VRAM, HLE_OUT_LZ_VRAM, 0, 0};
    SWI(18, lzv);
    Regs huff = {HLE_IN_HUFF, HLE_OUT_HUFF, 0, 0};
    SWI(19, huff);
    Regs rl = {HLE_IN_RL, HLE_OUT_RL, 0, 0};
    SWI(20, rl);
    Regs rlv = {HLE_IN_RL, HLE_OUT_RL_VRAM, 0, 0};
    SWI(21, rlv);
    Regs d8 = {HLE_IN_DIFF8, HLE_OUT_DIFF8, 0, 0};
    SWI(22, d8);
    Regs d16 = {HLE_IN_DIFF16, HLE_OUT_DIFF16, 0, 0};
    SWI(24, d16);
  }
  {
    /* Key 60 lies ten octaves below 180, so the frequency word is divided by 1024, giving 11025. */
    Regs io = {(uint32_t)kWave, 60, 0, 0};
    SWI(31, io);
    out[HLE_RES_MIDI] = io.r0;
  }
  out[HLE_RES_END] = HLE_DONE;
  return 0;
}
