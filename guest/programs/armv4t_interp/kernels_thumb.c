/*
 * Builds the shared kernels as kernels_thumb; the name must precede the include.
 */
#include "kernels.h"
#define KERNEL_NAME kernels_thumb
#include "kernels.inc"
