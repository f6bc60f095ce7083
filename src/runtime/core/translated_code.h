/* What translated function bodies name beyond the flat interface: for C++ translation
 * units, the headless-frame guard that the observed functions hold. Valid as C and C++. */
#ifndef HALVERN_RUNTIME_CORE_TRANSLATED_CODE_H
#define HALVERN_RUNTIME_CORE_TRANSLATED_CODE_H

#include "runtime/core/runtime_api.h"

#ifdef __cplusplus
#include "runtime/core/yield.h"
#endif

#endif
