// Empty game and BIOS tables for builds without a generated translation: every
// guest address then goes to self-heal. A generated translation, linked as object
// files, defines the same names and replaces these.
#include "runtime/core/runtime_api.h"

extern "C" {
__attribute__((weak)) extern const DispatchEntry kDispatchTable[1] = {};
__attribute__((weak)) extern const u32 kDispatchTableLen = 0;
__attribute__((weak)) extern const DispatchEntry kBiosDispatchTable[1] = {};
__attribute__((weak)) extern const u32 kBiosDispatchTableLen = 0;
}
