// A caller and a callee in the translated form, from their golden text, with the game
// table that the dispatcher finds them in:
//   0x08000000 movs r0, #1; bl 0x08000008; swi 0      0x08000008 adds r0, #1; bx lr
#include "runtime/core/runtime_api.h"

#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"

extern "C" {

void gf_tfunc_08000000(void) {
#include "golden/gf_tfunc_08000000.inc"
}

void gf_tfunc_08000008(void) {
#include "golden/gf_tfunc_08000008.inc"
}

const DispatchEntry kDispatchTable[6] = {
    {0x08000000u, 1u, 0u, gf_tfunc_08000000}, {0x08000002u, 1u, 1u, gf_tfunc_08000000},
    {0x08000004u, 1u, 1u, gf_tfunc_08000000}, {0x08000006u, 1u, 1u, gf_tfunc_08000000},
    {0x08000008u, 1u, 0u, gf_tfunc_08000008}, {0x0800000Au, 1u, 1u, gf_tfunc_08000008},
};
const u32 kDispatchTableLen = 6u;

}  // extern "C"
