// Guards for the routines the game copies from the cartridge into RAM: a translated
// copy runs only while the RAM holds exactly the bytes it was translated from.
#pragma once

#include "common/types.h"
#include "runtime/core/runtime_api.h"

namespace ovk {

// Where one copy of a stack routine lies and which cartridge bytes it must equal.
struct StackImage {
  u32 iwram_address;
  u32 rom_offset;
  u32 length;
};

inline constexpr u32 kStackImageCount = 7;
// Row i belongs to stack_variant_i.
extern const StackImage kStackImages[kStackImageCount];

// One translated copy of a stack routine per row, produced by the translation step
// from the cartridge. Weak: a build without them has a null entry, and its copies go
// through the ordinary dispatch path.
void stack_variant_0() __attribute__((weak));
void stack_variant_1() __attribute__((weak));
void stack_variant_2() __attribute__((weak));
void stack_variant_3() __attribute__((weak));
void stack_variant_4() __attribute__((weak));
void stack_variant_5() __attribute__((weak));
void stack_variant_6() __attribute__((weak));

// Nonzero: the code at pc must run in the interpreter (installed as
// g_runtime_force_interp_hook).
int copied_code_interpreter_guard(u32 pc, int thumb);
// Nonzero: a stack variant ran or a re-entry of the running one was queued
// (installed as g_runtime_ram_dispatch_hook).
int copied_code_ram_dispatch(u32 pc, int thumb);

// HALVERN_STRICT_STATIC, read at start-up: every must-interpret answer first reports
// a dispatch miss.
extern bool g_strict_static;

// Tail re-entries of a running variant, and the deepest nesting of variants seen.
u64 copied_code_tail_reentries();
u32 copied_code_max_nesting();

}  // namespace ovk
