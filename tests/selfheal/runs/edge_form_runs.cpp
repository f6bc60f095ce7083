// The edge-forms program translated at build time and run again in the forced interpreter, on the
// test BIOS and on the emulated one: every row leaves the same words both ways, and they are the
// words the ARM7TDMI leaves.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "edge_forms.h"
#include "heal_console.h"
#include "program_runs.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"

namespace heal_test {
namespace {

using Words = std::array<u32, EDGE_WORDS_PER_ROW>;

struct Row {
  const char* name;
  u32 row;
  Words want;
};

// Rows that jump through R15 land on "mov r2, #3" (r2 = 3), skipping the instructions that
// set r1; r3 is what the transfer loaded, or the stored value.
const Row kRows[] = {
    {"ldrh r3, [pc, #4]!", EDGE_ROW_LDRH_PRE, {0, 3, 0x2003}},
    {"ldrsh r3, [pc, #4]!", EDGE_ROW_LDRSH_PRE, {0, 3, 0xFFFF8003}},
    {"ldrsb r3, [pc], #4", EDGE_ROW_LDRSB_POST, {0, 3, 0xFFFFFF83}},
    {"ldrh r3, [pc], #8", EDGE_ROW_LDRH_POST, {0, 3, 0x1002}},
    {"ldr r3, [pc, #4]!", EDGE_ROW_LDR_PRE, {0, 3, 0xE3A02003}},
    {"ldrb r3, [pc], #4", EDGE_ROW_LDRB_POST, {0, 3, 0x02}},
    {"str r3, [pc, #4]!", EDGE_ROW_STR_PRE, {0, 3, 0x55}},
    {"strh r3, [pc], #4", EDGE_ROW_STRH_POST, {0, 3, 0x55}},
    {"ldmia pc!, {r3}", EDGE_ROW_LDM_PC, {0, 3, 0xE3A01002}},
    {"stmia pc!, {r3}", EDGE_ROW_STM_PC, {0, 3, 0x55}},
    {"ldr and ldrh with pc as offset register", EDGE_ROW_OFFSET_PC, {0, 0xC05A, 0xE3A0C0A5}},
    {"mul pc, r4, r5", EDGE_ROW_MUL_PC, {1, 0, 0}},
    {"swp pc, r5, [r6]", EDGE_ROW_SWP_PC, {1, 0x99, 0}},
    {"msr cpsr_x and cpsr_fsxc with bits 8-27, then a BIOS call", EDGE_ROW_CPSR_BITS, {0x1F, 0x6000001F, 0x6000001F}},
    {"msr spsr with bits 8-27, then movs pc, lr", EDGE_ROW_SPSR_BITS, {0xF00000FF, 0x8000001F, 0x8000001F}},
    {"msr spsr in system mode", EDGE_ROW_SPSR_SYSTEM, {0, 0, 0}},
    {"msr cpsr_fsxc in user mode", EDGE_ROW_USER_FLAGS, {0x40000010, 0, 0}},
};

std::string hex(const Words& w) {
  std::string s;
  for (u32 v : w) {
    char b[16];
    std::snprintf(b, sizeof b, " %08X", v);
    s += b;
  }
  return s;
}

Words row_words(const ProgramRun& run, u32 row) {
  Words w{};
  for (u32 k = 0; k < EDGE_WORDS_PER_ROW; ++k) w[k] = run.results.at(row * EDGE_WORDS_PER_ROW + k);
  return w;
}

class EdgeForms : public ::testing::TestWithParam<bool> {};

TEST_P(EdgeForms, TranslationAndInterpreterLeaveTheProcessorsWords) {
  const bool emulated_bios = GetParam();
  const halvern::test::GuestSymbols syms("edge_forms");
  ASSERT_GT(kDispatchTableLen, 0u);
  for (const char* at : {"row_ldrh_pre_at", "row_ldm_pc_at", "row_spsr_bits_back"})
    ASSERT_TRUE(runtime_has_static_entry(syms.at(at), 0)) << at << " has no translated entry";

  const ProgramRun translated = run_program("edge_forms", false, emulated_bios);
  // Nothing ran outside the translation.
  EXPECT_TRUE(halvern::g_misses.empty()) << halvern::g_misses.size() << " dispatch misses";
  const ProgramRun interpreted = run_program("edge_forms", true, emulated_bios);
  ASSERT_TRUE(translated.finished);
  ASSERT_TRUE(interpreted.finished);
  ASSERT_EQ(translated.results.size(), EDGE_RESULTS + 0u);
  EXPECT_EQ(translated.results[EDGE_END], EDGE_DONE);
  EXPECT_EQ(interpreted.results[EDGE_END], EDGE_DONE);

  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(hex(row_words(translated, r.row)), hex(r.want)) << "translated";
    EXPECT_EQ(hex(row_words(interpreted, r.row)), hex(r.want)) << "interpreted";
  }
  EXPECT_EQ(translated.results, interpreted.results);
}

INSTANTIATE_TEST_SUITE_P(BiosModes, EdgeForms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "EmulatedBios" : "TestBios"; });

}  // namespace
}  // namespace heal_test
