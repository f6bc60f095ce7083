/* Compute kernels that the interpreter tests run as guest code (Thumb and ARM builds of the
 * same source) and on the host; the two must write the same results. */
#ifndef ARMV4T_INTERP_KERNELS_H
#define ARMV4T_INTERP_KERNELS_H
#include <stdint.h>

enum { KERNEL_RESULTS = 64 };

#ifdef __cplusplus
extern "C" {
#endif
void kernels_thumb(uint32_t* out); /* Thumb code */
void kernels_arm(uint32_t* out);   /* ARM code */
#ifdef __cplusplus
}
#endif
#endif
