/* Shared pieces of the two speed programs: the bitmap screen and a few kernels. */
#ifndef HALVERN_GUEST_SPEED_H
#define HALVERN_GUEST_SPEED_H
#include "guest.h"

#define DISPCNT REG16(0x04000000)
#define DISPSTAT REG16(0x04000004)
#define IE REG16(0x04000200)
#define IF REG16(0x04000202)
#define IME REG16(0x04000208)
#define BIOS_IF REG16(0x03007FF8)
#define IRQ_HANDLER REG32(0x03007FFC)
#define VRAM16 ((volatile uint16_t*)0x06000000)

uint32_t mix_words(uint32_t* words, uint32_t n, uint32_t seed);
uint32_t sort_words(uint32_t* words, uint32_t n);
void plot_bar(uint32_t row, uint32_t value);

#endif
