// The two worked examples: their text comes out of the emitter byte for byte, and the
// compiled text runs on the runtime with the cycle counts and trace events it implies.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "armv4t/codegen/function_emitter.h"
#include "codegen_runtime.h"
#include "support/armv4t_machine.h"

// Both functions are compiled from the golden files that the text test compares with the emitter's
// output, so the run tests below exercise emitted text as long as that test passes.
extern "C" void gf_tfunc_030019BA(void);
extern "C" void gf_afunc_03000D84(void);

namespace {

using namespace codegen_test;

// A golden file that can't be opened gives an empty string, so it shows up as a text mismatch and
// not as a read error.
std::string read_golden(const char* name) {
  std::ifstream in(std::string(HALVERN_SOURCE_DIR) + "/tests/codegen/golden/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits each opcode into bytes with the low byte first, as the guest stores them: the halfword
// 0x89A0 becomes A0 89. T sets the width, u16 for Thumb and u32 for ARM.
template <typename T>
std::vector<u8> bytes_of(std::initializer_list<T> words) {
  std::vector<u8> out;
  for (T w : words)
    for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<u8>(w >> (8 * i)));
  return out;
}

// Seven halfwords fill 0x030019BA up to 0x030019C8, and the ten ARM words fill 0x03000D84 up to
// 0x03000DAC. The ranges given to the emitter must match these sizes.
const std::vector<u8> kThumbCode = bytes_of<u16>({0x89A0, 0x8010, 0x3202, 0x3B01, 0x2B00, 0xD1F9, 0x1C0B});
const std::vector<u8> kArmCode = bytes_of<u32>({0xE8BD4000, 0xE10F3000, 0xE3C330DF, 0xE3833092, 0xE129F003,
                                                0xE8BD400F, 0xE1C320B0, 0xE1C310B8, 0xE169F000, 0xE12FFF1E});

// Marks every instruction but the first as a resume point. The start is left out because entering
// there is a full entry. For the Thumb loop this gives six points, 0x030019BC to 0x030019C6.
halvern::Function every_instruction_resumes(u32 start, u32 end, halvern::CpuMode mode) {
  halvern::Function f;
  f.start = start;
  f.end = end;
  f.mode = mode;
  for (u32 a = start + halvern::mode_width(mode); a < end; a += halvern::mode_width(mode)) f.resume_points.push_back(a);
  return f;
}

// An intended change in the emitter's output means updating the golden files, which also changes
// the code the run tests execute.
TEST(WorkedExamples, TextComesOutByteForByte) {
  const halvern::FunctionNameTable names;
  auto t = every_instruction_resumes(0x030019BA, 0x030019C8, halvern::CpuMode::THUMB);
  EXPECT_EQ(halvern::emit_function_body_str(t, kThumbCode.data(), kThumbCode.size(), 0x030019BA, names, nullptr, nullptr),
            read_golden("gf_tfunc_030019BA.inc"));
  auto a = every_instruction_resumes(0x03000D84, 0x03000DAC, halvern::CpuMode::ARM);
  EXPECT_EQ(halvern::emit_function_body_str(a, kArmCode.data(), kArmCode.size(), 0x03000D84, names, nullptr, nullptr),
            read_golden("gf_afunc_03000D84.inc"));
}

// Sets up three turns of the loop: r3 counts down from 3, r4 + 12 is the address loaded from, r2
// is where the stores start, and r1 ends up in r3. Tests call SetUp again to restart from the same
// registers, but it does not clear the halfwords stored by an earlier run.
struct ThumbLoop : ::testing::Test {
  halvern::test::FlatBus flat;
  RecordingBus bus{flat};
  void SetUp() override {
    flat.nonseq_waits[2] = 2;  // EWRAM: 2 wait cycles per access
    reset_runtime(&bus);
    g_cpu.cpsr = 0x1F | CPSR_T_BIT;
    g_cpu.R[4] = 0x02000100;
    flat.write16(0x0200010C, 0xBEEF);
    g_cpu.R[2] = 0x02000200;
    g_cpu.R[3] = 3;
    g_cpu.R[1] = 0x77;
  }
};

TEST_F(ThumbLoop, RunsWithItsCyclesAndTraceEvents) {
  g_runtime_trace_enabled = 1;
  gf_tfunc_030019BA();
  // Per turn: load 2 + 2 waits, store 1 + 2 waits, add, sub, compare, branch 3 (1 when it falls out).
  const std::vector<u32> turn = {4, 3, 1, 1, 1, 3};
  std::vector<u32> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), turn.begin(), turn.end());
  // The branch falls through on the last turn, so the 18th tick is 1 and not 3. With the final
  // move the run has 19 ticks.
  expected.back() = 1;
  expected.push_back(1);  // movs r3, r1
  EXPECT_EQ(g_rec.ticks, expected);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(flat.read16(0x02000200 + 2 * i), 0xBEEF);
  EXPECT_EQ(g_cpu.R[2], 0x02000206u);
  EXPECT_EQ(g_cpu.R[3], 0x77u);
  EXPECT_EQ(g_cpu.R[15], 0x030019C8u);
  // Nothing in the function returns. Running past its last instruction hands 0x030019C8 to
  // dispatch, which records one miss.
  EXPECT_EQ(g_rec.misses, std::vector<u32>{0x030019C8u});

  RuntimeTraceEntry tr[16];
  const u32 n = runtime_trace_copy_recent(tr, 16);
  std::vector<std::vector<u32>> events;
  for (u32 i = 0; i < n; ++i) events.push_back({tr[i].kind, tr[i].pc, tr[i].addr, tr[i].value, tr[i].aux});
  // Each turn leaves a store event (kind 4, width 2 in the last field) and, when the branch is
  // taken, a kind 5 event from 0x030019C4 to the loop start. The third turn falls through, so its
  // store is followed by the exit event instead. Loads leave nothing.
  const std::vector<std::vector<u32>> want = {
      {4, 0x030019BC, 0x02000200, 0xBEEF, 2}, {5, 0x030019C4, 0x030019BA, 0, 0},
      {4, 0x030019BC, 0x02000202, 0xBEEF, 2}, {5, 0x030019C4, 0x030019BA, 0, 0},
      {4, 0x030019BC, 0x02000204, 0xBEEF, 2}, {1, 0x030019C8, 0x030019C8, 0, 0},
  };
  EXPECT_EQ(events, want);
}

TEST_F(ThumbLoop, AgreesWithTheInterpreter) {
  armv4t::CPUState cpu;
  for (int i = 0; i < 16; ++i) cpu.r[i] = g_cpu.R[i];
  cpu.cpsr.mode = 0x1F;
  // The interpreter state holds the Thumb state twice, in the CPSR and as a flag of its own, and
  // both are set here.
  cpu.cpsr.t = 1;
  cpu.thumb = true;
  cpu.r[15] = 0x030019BA;
  // The interpreter fetches its code from memory, so the bytes go to offset 0x19BA of IWRAM, which
  // starts at 0x03000000.
  for (size_t i = 0; i < kThumbCode.size(); ++i) flat.iwram[0x19BA + i] = kThumbCode[i];
  halvern::test::FlatBus& ib = flat;
  const auto r = halvern::test::run_interpreter(cpu, ib, 0x030019C8, 1000);
  ASSERT_TRUE(r.reached_stop);
  // Undo the interpreter's stores so the translated run starts from the same memory.
  for (u32 i = 0; i < 6; ++i) flat.write8(0x02000200 + i, 0);
  gf_tfunc_030019BA();
  for (int i = 0; i < 15; ++i) EXPECT_EQ(g_cpu.R[i], cpu.r[i]) << "r" << i;
  EXPECT_EQ(g_rec.cycles, r.cycles);
  EXPECT_EQ(g_cpu.cpsr >> 28, armv4t::pack_psr(cpu.cpsr) >> 28);
}

TEST_F(ThumbLoop, YieldInsideTheLoopResumesWithoutDoubleCharge) {
  gf_tfunc_030019BA();
  const u64 straight = g_rec.cycles;
  const std::vector<u32> straight_ticks = g_rec.ticks;
  SetUp();
  // The yield strikes in the second turn, with the loop half done, so both registers and charges
  // have to carry over.
  g_rec.yield_at = 0x030019C0;  // subs, second turn
  g_rec.yield_on_hit = 2;
  gf_tfunc_030019BA();
  EXPECT_EQ(g_cpu.R[15], 0x030019C0u);
  EXPECT_TRUE(g_rec.misses.empty());
  // The resume address has to be set before the function is entered again; the function clears it
  // once used. The recorder is not reset in between, so the ticks of both halves add up, and an
  // instruction charged twice would make the list differ from the straight run.
  g_runtime_resume_pc = 0x030019C0;
  u32 hook_calls = 0;
  // The hook lambda captures nothing, so it reaches the local counter through a static pointer.
  static u32* calls;
  calls = &hook_calls;
  g_runtime_fn_entry_hook = [](u32) { ++*calls; };
  gf_tfunc_030019BA();
  EXPECT_EQ(hook_calls, 0u);  // a resume point is no full entry
  EXPECT_EQ(g_runtime_resume_pc, 0u);
  EXPECT_EQ(g_rec.cycles, straight);
  EXPECT_EQ(g_rec.ticks, straight_ticks);
  EXPECT_EQ(g_cpu.R[3], 0x77u);
}

TEST_F(ThumbLoop, UnknownResumeAddressIsAFullEntry) {
  // The function's own start, an odd address inside it and an address outside it are no resume
  // points. Each one is cleared and the whole loop runs, giving 19 ticks.
  for (u32 bogus : {0x030019BAu, 0x030019BDu, 0x08000000u}) {
    SetUp();
    u32 hook_arg = 0;
    static u32* arg;
    arg = &hook_arg;
    g_runtime_fn_entry_hook = [](u32 a) { *arg = a; };
    g_runtime_resume_pc = bogus;
    gf_tfunc_030019BA();
    EXPECT_EQ(hook_arg, 0x030019BAu);
    EXPECT_EQ(g_runtime_resume_pc, 0u);
    EXPECT_EQ(g_rec.ticks.size(), 19u);
  }
}

TEST(WorkedExamples, ArmHandlerTailRuns) {
  halvern::test::FlatBus flat;
  RecordingBus bus{flat};
  reset_runtime(&bus);
  // System mode with interrupts nested; the IRQ stack holds r0-r3 and lr.
  g_cpu.cpsr = 0x1F;
  g_cpu.R[13] = 0x03007E00;
  flat.write32(0x03007E00, 0x08001235);  // lr popped in system mode
  g_cpu.r13_bank[2] = 0x03007FA0;
  // The words pop in register order: r0 gets the value that ends up in the SPSR, r1 and r2 the
  // halfwords to store, r3 the store address, and lr the address to leave to. Five words move the
  // IRQ stack pointer from 0x03007FA0 to 0x03007FB4.
  const u32 saved[5] = {0x6000001F, 0x1111, 0x2222, 0x04000200, 0x08000500};
  for (u32 i = 0; i < 5; ++i) flat.write32(0x03007FA0 + 4 * i, saved[i]);
  g_runtime_trace_enabled = 1;
  gf_afunc_03000D84();
  EXPECT_EQ(g_cpu.cpsr & 0xFFu, 0x92u);  // IRQ mode, IRQs masked
  EXPECT_EQ(g_cpu.R[13], 0x03007FB4u);
  // After the switch to IRQ mode the system registers sit in bank 0, with the stack pointer moved
  // by the one word popped before the switch.
  EXPECT_EQ(g_cpu.r13_bank[0], 0x03007E04u);
  EXPECT_EQ(g_cpu.r14_bank[0], 0x08001235u);
  EXPECT_EQ(g_cpu.spsr_bank[2], 0x6000001Fu);
  EXPECT_EQ(g_cpu.R[15], 0x08000500u);
  EXPECT_EQ(g_rec.misses, std::vector<u32>{0x08000500u});
  // Flat bus: 1 wait per access.
  EXPECT_EQ(g_rec.ticks, (std::vector<u32>{3, 1, 1, 1, 1, 7, 2, 2, 1, 3}));
  RuntimeTraceEntry tr[8];
  const u32 n = runtime_trace_copy_recent(tr, 8);
  // Leaving the function can add events after the two stores, so only the first two are compared.
  ASSERT_GE(n, 2u);
  EXPECT_EQ(tr[0].kind, 4u);
  EXPECT_EQ(tr[0].addr, 0x04000200u);
  EXPECT_EQ(tr[0].value, 0x2222u);
  EXPECT_EQ(tr[1].addr, 0x04000208u);
  EXPECT_EQ(tr[1].value, 0x1111u);
}

}  // namespace
