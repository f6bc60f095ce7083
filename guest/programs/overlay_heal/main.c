/* Calls the untranslated ovl_hidden once per frame, then runs three routines copied into
 * one EWRAM buffer (add, sub, add again). Results go to the block in order; the last word
 * marks a finished run. */
#include "guest.h"

#define OVL_CALLS 6
#define OVL_RESULTS (OVL_CALLS + 4)

GUEST_RESULTS(OVL_RESULTS);

uint32_t ovl_helper(uint32_t x);
extern char ovl_hidden[];

/* Offset so that no literal pool or table of the image holds the address itself. */
static volatile uint32_t hidden_ref = (uint32_t)ovl_hidden + 0x10000000u;

/* ARM "add r0, r0, r1; bx lr" and "sub r0, r0, r1; bx lr". */
static const uint32_t kAdd[2] = {0xE0800001u, 0xE12FFF1Eu};
static const uint32_t kSub[2] = {0xE0400001u, 0xE12FFF1Eu};
static uint32_t ram_code[2] __attribute__((section(".ewram"), aligned(4)));

#define VCOUNT REG16(0x04000006)

/* Past the start of the next vertical blank. */
static void wait_frame(void) {
  while (VCOUNT == 160) {
  }
  while (VCOUNT != 160) {
  }
}

static uint32_t call_ram(const uint32_t* code, uint32_t a, uint32_t b) {
  ram_code[0] = code[0];
  ram_code[1] = code[1];
  uint32_t (*fn)(uint32_t, uint32_t) = (uint32_t(*)(uint32_t, uint32_t))(uintptr_t)ram_code;
  __asm__ volatile("" ::: "memory");
  return fn(a, b);
}

int main(void) {
  uint32_t (*hidden)(uint32_t) = (uint32_t(*)(uint32_t))(hidden_ref - 0x10000000u);
  for (uint32_t i = 0; i < OVL_CALLS; ++i) {
    guest_results[i] = hidden(i * 0x01234567u + 1u);
    wait_frame();
  }
  guest_results[OVL_CALLS] = call_ram(kAdd, 7, 5);
  wait_frame();
  guest_results[OVL_CALLS + 1] = call_ram(kSub, 7, 5);
  wait_frame();
  guest_results[OVL_CALLS + 2] = call_ram(kAdd, 9, 4);
  guest_results[OVL_CALLS + 3] = 0x600DF00Du;
  return 0;
}
