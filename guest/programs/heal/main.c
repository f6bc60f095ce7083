/* The self-heal guest program: Thumb and ARM functions calling each other, ARM code copied
 * into IWRAM by the start-up code, a timer interrupt served by an IWRAM handler, a software
 * interrupt, and two routines that main copies into the same EWRAM buffer one after the other.
 * Every result follows from heal_compute.h, so any way of running it must leave the same block. */
#include "guest.h"
#include "heal_compute.h"

GUEST_RESULTS(HEAL_RESULTS);

#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define TM0CNT_L REG16(0x04000100)
#define TM0CNT_H REG16(0x04000102)
#define IRQ_HANDLER REG32(0x03007FFC)

uint32_t heal_arm_sum(uint32_t n);
uint32_t heal_arm_scale(uint32_t x);

static volatile uint32_t timer_irqs;
static volatile uint32_t irq_mix;

/* Thumb code in two tiny routines: "adds r0, r0, r1; bx lr" and "subs r0, r0, r1; bx lr". */
static const uint16_t kAddRoutine[2] = {0x1840, 0x4770};
static const uint16_t kSubRoutine[2] = {0x1A40, 0x4770};
static uint16_t ram_routine[4] __attribute__((section(".ewram"), aligned(4)));

__attribute__((noinline)) uint32_t heal_mix(uint32_t seed, uint32_t n) { return heal_mix_ref(seed, n); }

__attribute__((noinline)) uint32_t heal_after_swi(uint32_t x) {
  /* A call the test BIOS returns from at once. */
  __asm__ volatile("swi 0x0D" ::: "r0", "r1", "r2", "r3", "memory");
  return heal_after_swi_ref(x);
}

__attribute__((noinline)) uint32_t heal_chain(uint32_t x) { return heal_mix(x, 3) + heal_arm_scale(x + 1); }

IWRAM_CODE ARM_CODE uint32_t heal_iwram_scale(uint32_t x) { return heal_scale_ref(x); }

IWRAM_CODE ARM_CODE void heal_irq_handler(void) {
  uint16_t raised = IF & IE;
  IF = raised;
  if (raised & (1u << 3)) {
    if (timer_irqs == 0) irq_mix = heal_mix(timer_irqs + 77u, 5);
    timer_irqs = timer_irqs + 1;
  }
}

static uint32_t call_ram_routine(const uint16_t* code, uint32_t a, uint32_t b) {
  ram_routine[0] = code[0];
  ram_routine[1] = code[1];
  uint32_t (*fn)(uint32_t, uint32_t) = (uint32_t(*)(uint32_t, uint32_t))((uintptr_t)ram_routine | 1u);
  __asm__ volatile("" ::: "memory");
  return fn(a, b);
}

int main(void) {
  guest_results[1] = heal_mix(0x1234, 40);
  guest_results[2] = heal_arm_sum(HEAL_SUM_WORDS);
  guest_results[3] = heal_iwram_scale(guest_results[1]);

  IRQ_HANDLER = (uint32_t)heal_irq_handler;
  TM0CNT_L = 0xFF00;
  TM0CNT_H = 0x00C1; /* enabled, interrupt, prescaler 64 */
  IE = 1u << 3;
  IME = 1;
  while (timer_irqs < HEAL_TIMER_IRQS) {
  }
  TM0CNT_H = 0;
  IME = 0;
  guest_results[4] = timer_irqs;
  guest_results[5] = irq_mix;

  guest_results[6] = heal_after_swi(guest_results[1]);
  guest_results[7] = call_ram_routine(kAddRoutine, 7, 5);
  guest_results[8] = call_ram_routine(kSubRoutine, 7, 5);
  guest_results[9] = heal_chain(5);
  guest_results[10] = heal_mix(guest_results[2], 9);
  guest_results[0] = 0x600D0000u;
  return 0;
}
