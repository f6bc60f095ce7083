/* Fixed wait states by memory area (WAITCNT is deliberately not consulted). Plain C, so that
 * translated code can inline the same table the bus uses. */
#ifndef HALVERN_GBA_BUS_WAIT_STATES_H
#define HALVERN_GBA_BUS_WAIT_STATES_H

#include <stdint.h>

static inline uint32_t gba_wait_cycles(uint32_t address, uint32_t width, int sequential) {
  const int word = width == 4;
  switch ((address >> 24) & 0xF) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xC:
    case 0xD: return word ? (sequential ? 6 : 8) : (sequential ? 3 : 5);
    case 0x2: return word ? 6 : 3;
    case 0x5:
    case 0x6: return word ? 2 : 1;
    case 0xE: return 5;
    default: return 1;
  }
}

#endif
