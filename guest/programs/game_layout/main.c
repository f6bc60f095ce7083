/* Runs the routines of fixed.S the way the game does: the two IWRAM blocks copied at
 * start-up, the stack routines copied to stack addresses and called there, and the
 * observed functions, once a frame. Results go to SRAM, which the run saves:
 *   [0..3]   "GLT1"
 *   [4]      input: nonzero makes frame 10 change one byte of the IWRAM copy of block A
 *   [8..11]  frames run          [12..15] mismatches against the expected results
 *   [16..19] block A(5)          [20..23] block B(0x21)
 *   [24..27] stack routine 0 at 0x03007D38   [28..31] the same at 0x03007D08
 *   [32..35] stack routine 1 at 0x03007D8C   [36..39] sum of the observed functions */
#include "guest.h"

#define VCOUNT REG16(0x04000006)
#define SRAM ((volatile uint8_t*)0x0E000000)

extern const uint8_t stack0_src[], stack1_src[], block_a_src[], block_b_src[];
extern const uint8_t obs0[], obs1[], obs2[], obs3[], obs4[], obs5[], obs6[], obs7[];
extern const uint8_t obs8[], obs9[], obs10[], obs11[], obs12[], obs13[], obs14[], obs15[];

__attribute__((used, aligned(4))) const char layout_save_tag[32] = "SRAM_V113";

typedef uint32_t (*fn1)(uint32_t);
typedef uint32_t (*fn2)(uint32_t, uint32_t);

static const uint8_t* const kObserved[16] = {obs0, obs1, obs2,  obs3,  obs4,  obs5,  obs6,  obs7,
                                             obs8, obs9, obs10, obs11, obs12, obs13, obs14, obs15};
static const uint16_t kData[5] = {1, 20, 300, 4000, 5};

static void copy(uint32_t dest, const uint8_t* src, uint32_t n) {
  volatile uint8_t* d = (volatile uint8_t*)dest;
  for (uint32_t i = 0; i < n; ++i) d[i] = src[i];
}

static void put32(int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) SRAM[at + i] = (uint8_t)(v >> (8 * i));
}

static void wait_vblank(void) {
  while (VCOUNT >= 160) {}
  while (VCOUNT < 160) {}
}

static uint32_t call1(uint32_t addr, uint32_t a) { return ((fn1)(addr | 1))(a); }
static uint32_t call2(uint32_t addr, uint32_t a, uint32_t b) { return ((fn2)(addr | 1))(a, b); }

int main(void) {
  const int change_block_a = SRAM[4] != 0;
  copy(0x030016C4, block_a_src, 640);
  copy(0x03001944, block_b_src, 512);
  const char magic[4] = {'G', 'L', 'T', '1'};
  for (int i = 0; i < 4; ++i) SRAM[i] = (uint8_t)magic[i];
  uint32_t mismatches = 0;
  for (uint32_t frame = 1;; ++frame) {
    wait_vblank();
    if (frame == 10 && change_block_a) *(volatile uint8_t*)(0x030016C4 + 600) ^= 0xFF;
    const uint32_t a = call1(0x030016C4, 5);
    const uint32_t b = call1(0x03001944, 0x21);
    copy(0x03007D38, stack0_src, 48);
    const uint32_t s0 = call2(0x03007D38, (uint32_t)kData, 5);
    copy(0x03007D08, stack0_src, 48);
    const uint32_t s6 = call2(0x03007D08, (uint32_t)kData, 4);
    copy(0x03007D8C, stack1_src, 36);
    const uint32_t s1 = call2(0x03007D8C, 20, 1);
    uint32_t observed = 0;
    for (int i = 0; i < 16; ++i) observed += call1((uint32_t)kObserved[i], 0);
    mismatches += (a != 22) + (b != (0x21 ^ 0x5A)) + (s0 != 4326) + (s6 != 4321) + (s1 != 42) + (observed != 136);
    put32(8, frame);
    put32(12, mismatches);
    put32(16, a);
    put32(20, b);
    put32(24, s0);
    put32(28, s6);
    put32(32, s1);
    put32(36, observed);
  }
}
