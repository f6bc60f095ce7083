/*
 * Builds the shared kernels as kernels_arm; the name must precede the include.
 */
#include "kernels.h"
#define KERNEL_NAME kernels_arm
#include "kernels.inc"
