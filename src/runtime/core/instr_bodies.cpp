// Runtime entry points that only the translated instruction bodies call.
#include "armv4t/format.h"
#include "runtime/core/translated_code.h"

extern "C" {

int g_runtime_headless_yield_deferred = 0;

// Wait cycles of a multiply from the multiplier's value: the same table the
// interpreter charges, so both sides count alike.
u32 runtime_mul_cycles(u32 rs, int signed_multiply, u32 base) {
  return armv4t::mul_wait_cycles(rs, signed_multiply != 0, base);
}

}  // extern "C"
