// The game and BIOS dispatch tables of the core tests. Rows whose function logs an
// id stand for translated functions the tests only need to see entered.
#include "core_fakes.h"
#include "translated_program.h"

namespace {

template <int Id>
void logs() {
  core_test::g_entered.push_back({Id, g_runtime_resume_pc});
  g_runtime_resume_pc = 0;
}

}  // namespace

extern "C" {

const DispatchEntry kDispatchTable[] = {
    {0x00003FFE, 1, 0, logs<90>},  // below 0x4000: must never be taken from here
    {0x00004000, 0, 0, logs<40>},
    {0x02000100, 0, 0, logs<20>},
    {0x08000000, 0, 0, logs<10>},
    {0x08000000, 1, 0, logs<11>},
    {0x08000002, 1, 1, logs<11>},
    {0x08000004, 0, 1, logs<10>},
    {0x08000100, 1, 0, gf_tfunc_08000100},
    {0x08000102, 1, 1, gf_tfunc_08000100},
    {0x08000104, 1, 1, gf_tfunc_08000100},
    {0x08000106, 1, 1, gf_tfunc_08000100},
    {0x08000108, 1, 1, gf_tfunc_08000100},
    {0x0800010A, 1, 1, gf_tfunc_08000100},
    {0x0800010C, 1, 1, gf_tfunc_08000100},
    {0x08000200, 1, 0, gf_tfunc_08000200},
    {0x08000202, 1, 1, gf_tfunc_08000200},
    {0x08000204, 1, 1, gf_tfunc_08000200},
    {0x08000206, 1, 1, gf_tfunc_08000200},
    {0x08000300, 1, 0, gf_tfunc_08000300},
    {0x08000302, 1, 1, gf_tfunc_08000300},
    {0x08000304, 0, 0, gf_afunc_08000304},
    {0x08000308, 0, 1, gf_afunc_08000304},
    {0x08000400, 1, 0, gf_tfunc_08000400},
};
const u32 kDispatchTableLen = sizeof kDispatchTable / sizeof kDispatchTable[0];

// BIOS functions overlap: 0x110 is the entry of one function and inside two others.
const DispatchEntry kBiosDispatchTable[] = {
    {0x00000008, 0, 0, logs<1>},
    {0x00000110, 0, 0, logs<3>},  // starts here
    {0x00000110, 0, 1, logs<4>},  // inside the function at 0x100
    {0x00000110, 0, 1, logs<5>},  // inside the function at 0x104
    {0x00000110, 1, 1, logs<6>},
    {0x00000120, 0, 1, logs<7>},  // inside the function at 0x100
    {0x00000120, 0, 1, logs<8>},  // inside the function at 0x110
    {0x00003FFE, 1, 0, logs<30>},
    {0x00004000, 0, 0, logs<91>},  // above 0x3FFF: must never be taken from here
};
const u32 kBiosDispatchTableLen = sizeof kBiosDispatchTable / sizeof kBiosDispatchTable[0];

}  // extern "C"
