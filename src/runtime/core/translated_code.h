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

namespace halvern {

// Held for the whole call of an observed function; a headless frame yield that falls
// due meanwhile is taken once the outermost one is gone.
class DeferHeadlessFrameYield {
 public:
  DeferHeadlessFrameYield() { ++g_runtime_headless_yield_deferred; }
  ~DeferHeadlessFrameYield() { --g_runtime_headless_yield_deferred; }
  DeferHeadlessFrameYield(const DeferHeadlessFrameYield&) = delete;
  DeferHeadlessFrameYield& operator=(const DeferHeadlessFrameYield&) = delete;
};

}  // namespace halvern
#endif

#endif
