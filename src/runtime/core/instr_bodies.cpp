// Runtime state that only the translated instruction bodies touch.
#include "runtime/core/translated_code.h"

extern "C" {

int g_runtime_headless_yield_deferred = 0;

}  // extern "C"
