// SWI and IRQ entry: the BIOS call emulation hook, the supervisor and IRQ mode switches, the
// handler run to its return or abandoned, the depth gate, and the two logs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console.h"
#include "hand_translated.h"

namespace sched_test {
namespace {

u32 g_hle_number, g_hle_comment, g_hle_calls;
int g_hle_answer;

int record_hle(u32 number, u32 comment) {
  ++g_hle_calls;
  g_hle_number = number;
  g_hle_comment = comment;
  return g_hle_answer;
}

class SwiTest : public ::testing::Test {
 protected:
  SwiTest() {
    g_interpret_misses = false;
    g_hle_calls = 0;
    g_hle_answer = 1;
    g_bios_hle_hook = record_hle;
  }
  Console c;
};

TEST_F(SwiTest, EmulationHookGetsTheCallNumberOfEitherState) {
  struct Case {
    u32 cpsr;
    u32 comment;
    u32 number;
    u32 low;
  };
  const Case cases[] = {
      {0x3F, 5, 5, 5},             // Thumb: the 8-bit field
      {0x1F, 5u << 16, 5, 0},      // ARM: bits 16-23
      {0x1F, 0x00AB12CD, 0xAB, 0xCD},
      {0x3F, 0xFF, 0xFF, 0xFF},
  };
  for (const Case& k : cases) {
    g_cpu.cpsr = k.cpsr;
    g_cpu.R[15] = 0x08000102;
    runtime_swi(k.comment);
    EXPECT_EQ(g_hle_number, k.number);
    EXPECT_EQ(g_hle_comment, k.low);
    // Handled: no mode change, no dispatch, R15 at the return address.
    EXPECT_EQ(g_cpu.cpsr, k.cpsr);
    EXPECT_EQ(g_cpu.R[15], 0x08000102u);
    EXPECT_EQ(g_misses, 0u);
  }
}

TEST_F(SwiTest, UnhandledCallEntersSupervisorModeAtTheVectorAfterThreeCycles) {
  struct Case {
    const char* what;
    u32 cpsr;
    bool hook;
  };
  const Case cases[] = {
      {"no hook, Thumb user mode with FIQ masked", 0x70000070, false},
      {"hook declines, ARM system mode", 0xA000001F, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reset_runtime();
    halvern::set_active_bus(c.bus.get());
    halvern::set_active_ppu(c.ppu.get());
    g_interpret_misses = false;
    g_bios_hle_hook = k.hook ? record_hle : nullptr;
    g_hle_answer = 0;
    g_cpu.cpsr = k.cpsr;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.R[14] = 0x1234;
    g_cpu.r13_bank[3] = 0x03007FE0;
    g_cpu.R[15] = 0x08000200;
    runtime_swi(0x02);
    EXPECT_EQ(g_cpu.cpsr, (k.cpsr & 0xFFFFFF40u) | 0x93);
    EXPECT_EQ(g_cpu.spsr_bank[3], k.cpsr);
    EXPECT_EQ(g_cpu.R[14], 0x08000200u);
    EXPECT_EQ(g_cpu.R[13], 0x03007FE0u);
    EXPECT_EQ(g_cpu.r13_bank[0], 0x03007F00u);
    EXPECT_EQ(g_cpu.r14_bank[0], 0x1234u);
    // The vector is dispatched once the entry's three cycles are on the clock.
    EXPECT_EQ(g_misses, 1u);
    EXPECT_EQ(g_last_miss, 0x08u);
    EXPECT_EQ(g_last_miss_cycles, 3u);
  }
}

TEST_F(SwiTest, BanksFromSupervisorAndFiqMode) {
  g_bios_hle_hook = nullptr;
  // From supervisor mode: R13 kept, R14 replaced by the return address.
  g_cpu.cpsr = 0x13;
  g_cpu.R[13] = 0x03007FD0;
  g_cpu.R[14] = 0x77;
  g_cpu.R[15] = 0x08000300;
  runtime_swi(0);
  EXPECT_EQ(g_cpu.R[13], 0x03007FD0u);
  EXPECT_EQ(g_cpu.R[14], 0x08000300u);
  EXPECT_EQ(g_cpu.spsr_bank[3], 0x13u);
  // From FIQ mode: R8-R12 swap to the user copies.
  g_cpu.cpsr = 0x11;
  for (int i = 0; i < 5; ++i) {
    g_cpu.R[8 + i] = 0xF0 + i;
    g_cpu.usr_r8_r12[i] = 0x80 + i;
  }
  runtime_swi(0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g_cpu.R[8 + i], 0x80u + i);
    EXPECT_EQ(g_cpu.fiq_r8_r12[i], 0xF0u + i);
  }
  EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x13u);
}

u32 g_last_read_address;
int note_reads(u32, u32 address, u32, u32, u32*) {
  g_last_read_address = address;
  return 0;
}

TEST_F(SwiTest, InterruptWaitFlagsAreReadForEverySwi) {
  g_runtime_bus_read_override = note_reads;
  g_last_read_address = 0;
  g_cpu.cpsr = 0x3F;
  runtime_swi(4);
  EXPECT_EQ(g_last_read_address, 0x03007FF8u);
}

TEST_F(SwiTest, TraceRecordsTheSwi) {
  runtime_trace_reset();
  g_runtime_trace_enabled = 1;
  g_cpu.cpsr = 0x3F;
  g_cpu.R[15] = 0x08000444;
  runtime_swi(0x0B);
  RuntimeTraceEntry e[4];
  ASSERT_GE(runtime_trace_copy_recent(e, 4), 1u);
  g_runtime_trace_enabled = 0;
  EXPECT_EQ(e[0].kind, static_cast<u32>(RUNTIME_TRACE_SWI));
  EXPECT_EQ(e[0].pc, 0x08000444u);
  EXPECT_EQ(e[0].addr, 0x0Bu);
  EXPECT_EQ(e[0].value, 0x3Fu);
}

TEST(SwiLogDeathTest, LogsEverySwiWhenSwitchedOnAndWritesTheCsv) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from the start, so the name must not depend on the process.
  const std::string path = (std::filesystem::temp_directory_path() / "halvern_sched_swi_log.csv").string();
  EXPECT_EXIT(
      {
        setenv("HALVERN_SWI_LOG", "", 1);
        Console c;
        g_interpret_misses = false;
        bus_write_u32(0x03007FF8, 0x00000011);
        g_cpu.cpsr = 0x3F;
        g_cpu.R[0] = 1;
        g_cpu.R[1] = 2;
        g_cpu.R[2] = 3;
        g_cpu.R[14] = 0x08000101;
        g_cpu.R[15] = 0x08000100;
        runtime_swi(5);
        g_cpu.cpsr = 0x1F;
        g_cpu.R[15] = 0x08000204;
        runtime_swi(0x00020000);
        const u32 n = runtime_swi_log_save_file(path.c_str());
        std::exit(n == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  EXPECT_EQ(text,
            "seq,cycles,imm,ret,r0,r1,r2,lr,iwflags\n"
            "0,0,5,0x08000100,0x00000001,0x00000002,0x00000003,0x08000101,0x00000011\n"
            "1,3,131072,0x08000204,0x00000001,0x00000002,0x00000003,0x08000100,0x00000011\n");
}

TEST(SwiLogTest, NothingIsLoggedWhileTheSwitchIsOff) {
  if (std::getenv("HALVERN_SWI_LOG")) GTEST_SKIP() << "switched on in this environment";
  Console c;
  g_interpret_misses = false;
  runtime_swi(1);
  const std::string path = (std::filesystem::temp_directory_path() / "swi_log_off.csv").string();
  EXPECT_EQ(runtime_swi_log_save_file(path.c_str()), 0u);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// IRQ entry through the hand-translated test BIOS stub and handler.
class IrqTest : public ::testing::Test {
 protected:
  IrqTest() {
    g_cpu.r13_bank[2] = 0x03007FA0;
    bus_write_u32(0x03FFFFFC, kAckHandler);
    bus_write_u16(0x04000200, 1);
    bus_write_u16(0x04000208, 1);
    c.io().request_irq(1);
  }
  Console c;
};

ArmCpuState g_at_vector;
void snapshot_at_vector(u32 start) {
  if (start == 0x18) g_at_vector = g_cpu;
}

TEST_F(IrqTest, UserModeInterruptRunsTheHandlerAndComesBackWithItsRegisters) {
  g_cpu.cpsr = 0x60000010;
  g_cpu.R[15] = 0x08000100;
  for (u32 i = 0; i < 13; ++i) g_cpu.R[i] = 0x100 + i;
  g_cpu.R[13] = 0x03007F00;
  g_cpu.R[14] = 0x0800AAAB;
  g_runtime_fn_entry_hook = snapshot_at_vector;
  const u64 entries = g_runtime_irq_entries;
  runtime_irq(0x08000100);
  g_runtime_fn_entry_hook = nullptr;
  // At the vector: IRQ mode, interrupts masked, ARM state, the return address + 4 in R14.
  EXPECT_EQ(g_at_vector.cpsr, 0x60000092u);
  EXPECT_EQ(g_at_vector.R[14], 0x08000104u);
  EXPECT_EQ(g_at_vector.R[15], 0x18u);
  EXPECT_EQ(g_at_vector.R[13], 0x03007FA0u);
  EXPECT_EQ(g_at_vector.spsr_bank[2], 0x60000010u);
  // After the handler's exception return: user mode again, at the interrupted address.
  EXPECT_EQ(g_cpu.R[15], 0x08000100u);
  EXPECT_EQ(g_cpu.cpsr, 0x60000010u);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.R[14], 0x0800AAABu);
  for (u32 i : {0u, 1u, 2u, 3u, 12u}) EXPECT_EQ(g_cpu.R[i], 0x100 + i) << i;
  EXPECT_EQ(g_cpu.R[9], 0x109u + 1);  // the handler ran once
  EXPECT_EQ(g_irq_nest_depth, 0u);
  EXPECT_EQ(g_irq_iret_depth, 0u);
  EXPECT_EQ(g_runtime_irq_entries, entries + 1);
  EXPECT_EQ(c.io().if_reg(), 0);
  const std::vector<RuntimeIrqLogEntry> log = irq_log_since(entries);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].src, 1u);
  EXPECT_EQ(log[0].ret, 0x08000100u);
  EXPECT_EQ(log[0].cpsr, 0x60000010u);
}

// The same handler as ARM machine code in IWRAM, for the interpreter.
constexpr u32 kIwramHandler[] = {0xE3A01301, 0xE2811C02, 0xE1D120B2, 0xE1C120B2, 0xE2899001, 0xE12FFF1E};

TEST_F(IrqTest, InterpreterSwitchRunsTheTestBiosImageStepByStepToItsReturn) {
  for (u32 i = 0; i < 6; ++i) bus_write_u32(0x03000000 + 4 * i, kIwramHandler[i]);
  bus_write_u32(0x03FFFFFC, 0x03000000);
  g_cpu.cpsr = 0x3F;
  g_cpu.R[15] = 0x08000102;
  g_cpu.R[9] = 40;
  g_force_interp = 1;
  runtime_irq(0x08000102);
  g_force_interp = 0;
  // Vector branch, six stub instructions and six handler instructions, one step each.
  EXPECT_EQ(g_interpreted, 1u + 6u + 6u);
  EXPECT_EQ(g_cpu.R[15], 0x08000102u);
  EXPECT_EQ(g_cpu.cpsr, 0x3Fu);
  EXPECT_EQ(g_cpu.R[9], 41u);
  EXPECT_EQ(c.io().if_reg(), 0);
  EXPECT_EQ(g_irq_nest_depth, 0u);
}

TEST_F(IrqTest, ForcedInterpretationHookIsAskedAboutEveryHandlerStep) {
  for (u32 i = 0; i < 6; ++i) bus_write_u32(0x03000000 + 4 * i, kIwramHandler[i]);
  bus_write_u32(0x03FFFFFC, 0x03000000);
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000100;
  // The hook claims the IWRAM handler only; the BIOS stub runs translated.
  static std::vector<u32> asked;
  asked.clear();
  g_runtime_force_interp_hook = [](u32 pc, int thumb) -> int {
    asked.push_back(pc | static_cast<u32>(thumb));
    return (pc >> 24) == 0x03;
  };
  runtime_irq(0x08000100);
  g_runtime_force_interp_hook = nullptr;
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), 0x18u);
  EXPECT_EQ(g_interpreted, 6u);
  EXPECT_EQ(g_cpu.R[15], 0x08000100u);
  EXPECT_EQ(g_irq_nest_depth, 0u);
}

TEST_F(IrqTest, RuntimePutsBackTheScratchRegistersAndTheCallReturnFloor) {
  // A handler that leaves R0-R3 and R12 changed is undone by the entry itself.
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000100;
  g_cpu.R[0] = 0xAAAA;
  g_cpu.R[12] = 0xCCCC;
  runtime_call_push_return(0x08000500);
  g_call_return_floor = 0;
  static u32 floor_in_handler;
  floor_in_handler = 99;
  g_runtime_fn_entry_hook = [](u32 start) {
    if (start != 0x08100100) return;
    floor_in_handler = g_call_return_floor;
    g_cpu.R[0] = 0;
    g_cpu.R[12] = 0;
  };
  runtime_irq(0x08000100);
  g_runtime_fn_entry_hook = nullptr;
  EXPECT_EQ(floor_in_handler, 1u);
  EXPECT_EQ(g_call_return_floor, 0u);
  EXPECT_EQ(g_call_return_depth, 1u);
  EXPECT_EQ(g_cpu.R[0], 0xAAAAu);
  EXPECT_EQ(g_cpu.R[12], 0xCCCCu);
}

TEST_F(IrqTest, HandlerThatNeverReturnsIsAbandoned) {
  g_interpret_misses = false;
  bus_write_u32(0x03FFFFFC, 0x08200000);  // nothing translated there: every step misses
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000100;
  g_irq_nest_depth = 0;
  ::testing::internal::CaptureStderr();
  runtime_irq(0x08000100);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("runtime_irq: handler at depth 1 did not iret after 4000000 dispatches (R15=0x08200000, "
                     "cpsr=0x00000092) \xE2\x80\x94 abandoning\n"),
            std::string::npos)
      << err.substr(0, 300);
  // The first step ran the vector's translated code, whose jump to the handler missed too.
  EXPECT_EQ(g_misses, 4000000u);
  EXPECT_EQ(g_irq_nest_depth, 0u);
  EXPECT_EQ(g_cpu.cpsr & 0x1F, 0x12u);  // left as the handler left it
}

TEST_F(IrqTest, NestedInterruptAtTheDepthGateStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        setenv("HALVERN_ABORT_ON_IRQ_DEPTH", "2", 1);
        g_cpu.cpsr = 0x1F;
        g_cpu.R[15] = 0x08000100;
        g_runtime_fn_entry_hook = [](u32 start) {
          if (start == 0x08100100) runtime_irq(g_cpu.R[15]);
        };
        runtime_irq(0x08000100);
        std::fprintf(stderr, "the second level was entered\n");
        std::exit(0);
      },
      "runtime_irq: nesting depth 2 reached \\(entries=[0-9]+\\) ret=0x08100100 cpsr=0x00000092");
}

// Each handler takes the same interrupt again at its entry, 100 levels deep. Past 64 levels on
// the host stack they all unwind to the caller, and each level's exception return then gives
// back what its entry saved, one level down, with dispatch suspended at the return address.
TEST_F(IrqTest, NestingPastTheHostLevelsUnwindsAndEachReturnRestoresItsLevel) {
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000100;
  g_cpu.R[0] = 0xA0;
  g_cpu.R[3] = 0xA3;
  g_cpu.R[12] = 0xAC;
  static u32 nests;
  nests = 99;
  g_runtime_fn_entry_hook = [](u32 start) {
    if (start != 0x08100100 || nests == 0) return;
    g_cpu.R[0] = --nests;
    // An IRQ taken in IRQ mode replaces its R14; one that returned here gets it back.
    const u32 lr = g_cpu.R[14];
    runtime_irq(g_cpu.R[15]);
    if (!halvern::g_dispatch_suspended) g_cpu.R[14] = lr;
  };
  runtime_irq(0x08000100);
  g_runtime_fn_entry_hook = nullptr;
  EXPECT_TRUE(halvern::g_dispatch_suspended);
  EXPECT_EQ(halvern::g_suspended_pc, 0x18u);
  EXPECT_EQ(g_irq_nest_depth, 65u);
  EXPECT_EQ(halvern::g_irq_hostless_depth, 65u);
  EXPECT_EQ(nests, 35u);
  for (u32 level = 65; level >= 1; --level) {
    SCOPED_TRACE(level);
    halvern::runtime_end_suspended_dispatch();
    g_cpu.cpsr = 0x92;
    g_cpu.spsr_bank[2] = level == 1 ? 0x1F : 0x92;
    g_cpu.R[0] = 0;
    const u32 ret = level == 1 ? 0x08000100 : 0x08100100;
    runtime_exception_return(ret);
    EXPECT_TRUE(halvern::g_dispatch_suspended);
    EXPECT_EQ(halvern::g_suspended_pc, ret);
    EXPECT_EQ(g_irq_nest_depth, level - 1);
    EXPECT_EQ(halvern::g_irq_hostless_depth, level - 1);
    EXPECT_EQ(g_cpu.R[0], level == 1 ? 0xA0u : 100 - level);
  }
  halvern::runtime_end_suspended_dispatch();
  EXPECT_EQ(g_cpu.R[15], 0x08000100u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_cpu.R[3], 0xA3u);
  EXPECT_EQ(g_cpu.R[12], 0xACu);
  EXPECT_EQ(g_call_return_floor, 0u);
}

// Each time the run loop starts the unwound level's handler, 64 more levels nest on the host
// before the next unwinds. Past 64 + 1,024 levels the saved states wrap: a level whose slot a
// level 1,024 deeper took returns with the registers its handler left, the others get theirs.
TEST_F(IrqTest, ReturnsWhoseSavedStateADeeperLevelOverwroteKeepTheHandlersRegisters) {
  constexpr u32 kHostLevels = 64, kSlots = 1024;
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000100;
  g_cpu.R[0] = 0xA0;
  static u32 nests;
  nests = 5000;
  g_runtime_fn_entry_hook = [](u32 start) {
    if (start != 0x08100100) return;
    g_cpu.R[0] = --nests;
    const u32 lr = g_cpu.R[14];
    runtime_irq(g_cpu.R[15]);
    if (!halvern::g_dispatch_suspended) g_cpu.R[14] = lr;
  };
  runtime_irq(0x08000100);
  while (g_irq_nest_depth <= kHostLevels + kSlots) {
    ASSERT_TRUE(halvern::g_dispatch_suspended);
    ASSERT_EQ(halvern::g_suspended_pc, 0x18u);
    ASSERT_EQ(halvern::g_irq_hostless_depth, g_irq_nest_depth);
    halvern::runtime_end_suspended_dispatch();
    runtime_dispatch(g_cpu.R[15]);
  }
  g_runtime_fn_entry_hook = nullptr;
  const u32 top = g_irq_nest_depth;
  ASSERT_EQ(top % (kHostLevels + 1), 0u) << top;
  ASSERT_EQ(nests, 5000 - (top - 1));
  for (u32 level = top; level >= 1; --level) {
    SCOPED_TRACE(level);
    halvern::runtime_end_suspended_dispatch();
    g_cpu.cpsr = 0x92;
    g_cpu.spsr_bank[2] = level == 1 ? 0x1F : 0x92;
    g_cpu.R[0] = 0;
    const u32 ret = level == 1 ? 0x08000100 : 0x08100100;
    runtime_exception_return(ret);
    ASSERT_TRUE(halvern::g_dispatch_suspended);
    EXPECT_EQ(halvern::g_suspended_pc, ret);
    ASSERT_EQ(g_irq_nest_depth, level - 1);
    EXPECT_EQ(halvern::g_irq_hostless_depth, level - 1);
    // What level's entry saved: R0 as the handler one level down set it.
    const u32 saved_r0 = level == 1 ? 0xA0u : 5000 + 1 - level;
    EXPECT_EQ(g_cpu.R[0], level + kSlots <= top ? 0u : saved_r0);
  }
  halvern::runtime_end_suspended_dispatch();
  EXPECT_EQ(g_cpu.R[15], 0x08000100u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_EQ(g_call_return_floor, 0u);
}

TEST_F(IrqTest, SelectedContextSuspendsAtTheVectorAndItsReturnRestores) {
  halvern::RuntimeArmContext ctx;
  halvern::g_resumable_context = &ctx;
  halvern::g_return_yield = true;
  g_cpu.cpsr = 0x1F;
  g_cpu.R[15] = 0x08000100;
  g_cpu.R[1] = 0x11;
  runtime_irq(0x08000100);
  EXPECT_TRUE(halvern::g_dispatch_suspended);
  EXPECT_EQ(halvern::g_suspended_pc, 0x18u);
  EXPECT_EQ(g_irq_nest_depth, 1u);
  ASSERT_EQ(ctx.irq_continuations.size(), 1u);
  EXPECT_EQ(ctx.irq_continuations[0].r1, 0x11u);
  // The handler's exception return restores through the continuation.
  halvern::g_dispatch_suspended = false;
  g_cpu.R[1] = 0;
  runtime_exception_return(0x08000100);
  EXPECT_EQ(g_irq_nest_depth, 0u);
  EXPECT_EQ(g_cpu.R[1], 0x11u);
  EXPECT_EQ(g_cpu.cpsr, 0x1Fu);
  EXPECT_TRUE(ctx.irq_continuations.empty());
  halvern::g_resumable_context = nullptr;
  halvern::g_return_yield = false;
  halvern::g_dispatch_suspended = false;
}

TEST(IrqLogTest, RingKeepsTheNewestRecordsAndTheCsvNumbersThemFromTheOldest) {
  for (u32 i = 0; i <= RUNTIME_IRQ_LOG_CAPACITY; ++i) runtime_irq_log_record(i & 0x3FFF, i, 0x1F);
  EXPECT_EQ(runtime_irq_log_count(), RUNTIME_IRQ_LOG_CAPACITY);
  RuntimeIrqLogEntry last[2];
  ASSERT_EQ(runtime_irq_log_copy_recent(last, 2), 2u);
  EXPECT_EQ(last[0].ret, RUNTIME_IRQ_LOG_CAPACITY - 1);
  EXPECT_EQ(last[1].ret, RUNTIME_IRQ_LOG_CAPACITY);
  EXPECT_EQ(runtime_irq_log_copy_recent(nullptr, 2), 0u);
  EXPECT_EQ(runtime_irq_log_copy_recent(last, 0), 0u);
  const std::string path = (std::filesystem::temp_directory_path() / ("irq_log_" + std::to_string(::getpid()) + ".csv")).string();
  EXPECT_EQ(runtime_irq_log_save_file(path.c_str()), RUNTIME_IRQ_LOG_CAPACITY);
  std::ifstream in(path);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  u32 lines = 2;
  for (std::string l; std::getline(in, l);) ++lines;
  std::filesystem::remove(path);
  EXPECT_EQ(header, "seq,cycles,src,ret,cpsr,from_halt");
  EXPECT_EQ(first.substr(0, 2), "0,");
  EXPECT_NE(first.find(",0x0001,0x00000001,0x0000001f,"), std::string::npos) << first;
  EXPECT_EQ(lines, RUNTIME_IRQ_LOG_CAPACITY + 1);
  EXPECT_EQ(runtime_irq_log_save_file(nullptr), 0u);
  EXPECT_EQ(runtime_irq_log_save_file("/nonexistent-dir/irq.csv"), 0u);
}

}  // namespace
}  // namespace sched_test
