// Clock counters that the trace, the fingerprints and the stop probes read; the
// cycle clock advances them.
#include "runtime/core/runtime_api.h"

extern "C" {
u64 g_runtime_cycles;
u64 g_runtime_vblank_starts;
}
