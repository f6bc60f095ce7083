// Addresses of the unit tests' static dispatch rows (test_tables.cpp).
#pragma once

#include "runtime/core/runtime_api.h"

namespace heal_test {

inline constexpr u32 kStaticArm = 0x03006000;
inline constexpr u32 kStaticThumb = 0x03006100;
// Entries into either row since the last reset by a test.
extern u32 g_static_entries;

// ARM and Thumb encodings the tests place in guest memory.
namespace arm {
inline constexpr u32 kMovR0_5 = 0xE3A00005;
inline constexpr u32 kAddR0_1 = 0xE2800001;
inline constexpr u32 kBxLr = 0xE12FFF1E;
// swi 0x0D: a call the test BIOS returns from at once (0 would be SoftReset).
inline constexpr u32 kSwiNoOp = 0xEF0D0000;
inline constexpr u32 kSelfLoop = 0xEAFFFFFE;
inline constexpr u32 kUndefined = 0xE7F000F0;
inline constexpr u32 kNop = 0xE1A00000;
inline u32 bl(u32 from, u32 to) { return 0xEB000000u | (((to - from - 8) >> 2) & 0xFFFFFFu); }
inline u32 b(u32 from, u32 to) { return 0xEA000000u | (((to - from - 8) >> 2) & 0xFFFFFFu); }
}  // namespace arm

namespace thumb {
inline constexpr u16 kMovsR0_5 = 0x2005;
inline constexpr u16 kAddsR0_1 = 0x3001;
inline constexpr u16 kBxLr = 0x4770;
}  // namespace thumb

}  // namespace heal_test
