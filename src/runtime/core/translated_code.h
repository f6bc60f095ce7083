/* What translated function bodies name beyond the core's flat interface: the
 * multiply timing and, for C++ translation units, the headless-frame guard that the
 * observed functions hold. Valid as C and as C++. */
#ifndef HALVERN_RUNTIME_CORE_TRANSLATED_CODE_H
#define HALVERN_RUNTIME_CORE_TRANSLATED_CODE_H

#include "runtime/core/runtime_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while an observed function runs: a headless frame yield waits for it. */
extern int g_runtime_headless_yield_deferred;

#ifdef __cplusplus
}

// The guard itself belongs to the yield points.
#include "runtime/core/yield.h"
#endif

#endif
