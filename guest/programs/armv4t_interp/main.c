/* Interpreter test program: the same kernels as Thumb and ARM code, results in EWRAM. */
#include "guest.h"
#include "kernels.h"

enum { RESULT_THUMB = 1, RESULT_ARM = RESULT_THUMB + KERNEL_RESULTS, RESULT_COUNT = RESULT_ARM + KERNEL_RESULTS + 1 };

GUEST_RESULTS(RESULT_COUNT);

int main(void) {
  guest_results[0] = 0x1A7E0001u;
  kernels_thumb((uint32_t*)guest_results + RESULT_THUMB);
  kernels_arm((uint32_t*)guest_results + RESULT_ARM);
  guest_results[RESULT_COUNT - 1] = 0x600DF00Du;
  return 0;
}
