// Weak stand-in for the yield test until it exists in this library; delete it when
// its real definition lands (inside one static library a weak copy can shadow the
// real one).
#include "runtime/core/runtime_api.h"

extern "C" {

// Never yield.
__attribute__((weak)) bool runtime_should_yield(void) { return false; }

}  // extern "C"
