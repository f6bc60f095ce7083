// The game table of the self-heal unit tests: two rows in IWRAM that stand for translated
// functions; each counts its entries, adds 100 to R0 and returns to R14. The BIOS table is
// empty, so the test BIOS always runs through the bridge.
#include "heal_tables.h"

namespace heal_test {

u32 g_static_entries;

namespace {

void static_fn() {
  ++g_static_entries;
  g_cpu.R[0] += 100;
  g_cpu.R[15] = g_cpu.R[14] & ~1u;
}

}  // namespace
}  // namespace heal_test

extern "C" {
const DispatchEntry kDispatchTable[] = {
    {heal_test::kStaticArm, 0, 0, heal_test::static_fn},
    {heal_test::kStaticThumb, 1, 0, heal_test::static_fn},
};
const u32 kDispatchTableLen = sizeof kDispatchTable / sizeof kDispatchTable[0];
}
