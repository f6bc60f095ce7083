/* An ordinary translated ARM function that the hidden one calls. */
#include <stdint.h>

__attribute__((noinline)) uint32_t ovl_helper(uint32_t x) { return (x * 2654435761u) ^ (x >> 13); }
