// The two worked examples of the translated-code format, compiled from their golden text.
#include "runtime/core/runtime_api.h"

#pragma GCC diagnostic ignored "-Wunused-variable"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"

extern "C" {

void gf_tfunc_030019BA(void) {
#include "golden/gf_tfunc_030019BA.inc"
}

void gf_afunc_03000D84(void) {
#include "golden/gf_afunc_03000D84.inc"
}

}  // extern "C"
