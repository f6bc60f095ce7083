/* Hangs for real: interrupts off, spinning on a value nothing will ever change. */
#include "guest.h"

#define IME REG16(0x04000208)

static volatile uint32_t never_set;

int main(void) {
  IME = 0;
  while (never_set == 0) {
  }
  return 0;
}
