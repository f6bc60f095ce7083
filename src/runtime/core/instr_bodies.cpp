// Runtime state and entry points that only translated instruction bodies reach.
#include "runtime/core/translated_code.h"

extern "C" {

int g_runtime_headless_yield_deferred = 0;

// Weak stand-in until the idle-loop skipper lands: running the loop turn by turn is
// always correct, only slower. Delete it with the real definition (inside one static
// library a weak copy can shadow the real one).
__attribute__((weak)) void runtime_idle_backedge(u32 loop_head) { (void)loop_head; }

}  // extern "C"
