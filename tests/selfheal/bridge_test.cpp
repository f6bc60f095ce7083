// The interpreter bridge and the forced step on a real console: where the bridge stops, what
// it leaves on the call-return stack, software interrupts, IRQ handlers, mod hooks, limits
// and the failures that stop the process.
#include <gtest/gtest.h>

#include "heal_console.h"
#include "heal_tables.h"
#include "runtime/core/sched_api.h"
#include "runtime/selfheal/self_heal.h"
#include "support/guest_image.h"

namespace heal_test {
namespace {

constexpr u32 kCode = 0x03001000;
constexpr u32 kRet = 0x03002000;
constexpr u32 kSystemMode = 0x1F;

// Each test gets a new console. Building it resets the runtime, so SetUp can only fill in
// registers and memory afterwards.
class Bridge : public ::testing::Test {
 protected:
  // Each mode has its own stack: bank 2 serves the IRQ entry and bank 3 the software interrupts.
  // kRet holds a branch to itself, so code that runs past the stop circles there and does not
  // wander through memory.
  void SetUp() override {
    g_static_entries = 0;
    g_cpu.cpsr = kSystemMode;
    g_cpu.R[13] = 0x03007F00;
    g_cpu.r13_bank[2] = 0x03007FA0;
    g_cpu.r13_bank[3] = 0x03007FE0;
    g_cpu.r14_bank[3] = 0;
    c.poke_code(kRet, {arm::kSelfLoop});
  }

  // What translated code does around a call: push the return address, then dispatch.
  void translated_call(u32 target, u32 ret) {
    // Bit 0 of target only selects Thumb, so R15 gets the address without it while the dispatcher
    // gets the full value. R14 and the pushed entry carry the same return address, which is how
    // the bridge can recognise that the callee is done.
    g_cpu.R[14] = ret;
    g_cpu.R[15] = target & ~1u;
    runtime_call_push_return(ret);
    runtime_dispatch(target);
  }

  Console c;
};

struct CallCase {
  const char* name;
  bool thumb;
};

class BridgeCall : public Bridge, public ::testing::WithParamInterface<CallCase> {};

// The stack holds two entries during the call, and only the upper one may go when the callee
// returns. In the Thumb case kRet carries bit 0, so bx lr stays in Thumb while R15 ends at the
// even address.
TEST_P(BridgeCall, MissedFunctionCalledFromTranslatedCodeRunsToItsReturnAddress) {
  const bool thumb = GetParam().thumb;
  if (thumb)
    c.poke_thumb(kCode, {thumb::kMovsR0_5, thumb::kAddsR0_1, thumb::kBxLr});
  else
    c.poke_code(kCode, {arm::kMovR0_5, arm::kAddR0_1, arm::kBxLr});
  runtime_call_push_return(0x03003000);  // an outer call still in progress
  // The state bit has to agree with bit 0 of the target, since the same halfwords would mean
  // something else as ARM code.
  if (thumb) g_cpu.cpsr |= CPSR_T_BIT;
  translated_call(kCode | (thumb ? 1 : 0), kRet | (thumb ? 1 : 0));

  EXPECT_EQ(g_cpu.R[0], 6u);
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(runtime_call_stack_depth(), 1u) << "the completed call's entry is gone";
  EXPECT_EQ(runtime_call_stack_data()[0], 0x03003000u);
  EXPECT_EQ(halvern::g_interp_insns, 3u);
  ASSERT_EQ(halvern::g_misses.size(), 1u);
  EXPECT_EQ(halvern::g_misses.at(kCode).count, 1u);
  EXPECT_EQ(halvern::g_misses.at(kCode).thumb, thumb);
  // The top-level notice belongs to misses with an empty call-return stack, and here the stack was
  // not empty.
  EXPECT_FALSE(halvern::g_misses.at(kCode).top_logged);
  EXPECT_EQ(g_cpu.cpsr & CPSR_MODE_MASK, kSystemMode);
}

INSTANTIATE_TEST_SUITE_P(Sets, BridgeCall, ::testing::Values(CallCase{"arm", false}, CallCase{"thumb", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing was pushed, so the stack offers no return address and R14 at entry serves as the stop.
// This is also the case that marks the record as top-level logged.
TEST_F(Bridge, AtTopLevelStopsAtR14) {
  c.poke_code(kCode, {arm::kMovR0_5, arm::kAddR0_1, arm::kBxLr});
  g_cpu.R[14] = kRet;
  runtime_dispatch(kCode);
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(g_cpu.R[0], 6u);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
  EXPECT_TRUE(halvern::g_misses.at(kCode).top_logged);
}

// The bl is encoded for the place it sits at, kCode + 4. It sets R14 to kCode + 8 and jumps to the
// static row, where the bridge stops after two instructions, leaving the static function for the
// next dispatch.
TEST_F(Bridge, AtTopLevelStopsAtTheFirstStaticEntryWithoutEnteringIt) {
  c.poke_code(kCode, {arm::kMovR0_5, arm::bl(kCode + 4, kStaticArm), arm::kBxLr});
  g_cpu.R[14] = kRet;
  runtime_dispatch(kCode);
  EXPECT_EQ(g_cpu.R[15], kStaticArm);
  EXPECT_EQ(g_cpu.R[14], kCode + 8);
  EXPECT_EQ(g_static_entries, 0u);
  EXPECT_EQ(halvern::g_interp_insns, 2u);
}

// The loop passes its own start with r0 at 1 and 2 and leaves at 3, so a stop at the entry address
// would show as r0 = 1. The bridge is called directly because a dispatch would find the static row
// and run that instead.
TEST_F(Bridge, TheEntryAddressItselfIsNoStop) {
  // At the static row's address: add r0,#1; cmp r0,#3; bne back to the entry; bx lr.
  c.poke_code(kStaticArm, {arm::kAddR0_1, 0xE3500003, 0x1AFFFFFC, arm::kBxLr});
  g_cpu.R[0] = 0;
  g_cpu.R[14] = kRet;
  EXPECT_EQ(runtime_bridge_interpret(kStaticArm, false, 0, 0), 1);
  EXPECT_EQ(g_cpu.R[0], 3u);
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(g_static_entries, 0u);
}

// The inner bl overwrites r14, so the outer return address has to come back from the guest stack.
// The interpreted inner call must leave nothing on the call-return stack either, which is why the
// depth ends at 0.
TEST_F(Bridge, WithCallsInProgressStaticEntriesAreNoStops) {
  // The callee at the static row is interpreted too: the bridge only stops at the return.
  c.poke_code(kCode, {0xE92D4000 /* push {lr} */, arm::bl(kCode + 4, kStaticArm), 0xE8BD8000 /* pop {pc} */});
  c.poke_code(kStaticArm, {arm::kMovR0_5, arm::kBxLr});
  translated_call(kCode, kRet);
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(g_cpu.R[0], 5u);
  EXPECT_EQ(g_static_entries, 0u);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

TEST_F(Bridge, AYieldPointLeavesWithTheStateSavedAtTheInterruptedInstruction) {
  c.poke_code(kCode, {arm::kMovR0_5, arm::kAddR0_1, arm::kBxLr});
  g_runtime_break_pc = kCode + 4;  // the yield point answers true there
  translated_call(kCode, kRet);
  // Cleared before the second dispatch, which would otherwise yield again at the same instruction
  // and make no progress.
  g_runtime_break_pc = 0;
  EXPECT_EQ(g_cpu.R[15], kCode + 4) << "the instruction that was about to run";
  EXPECT_EQ(g_cpu.R[0], 5u);
  EXPECT_EQ(halvern::g_interp_insns, 1u);
  ASSERT_EQ(runtime_call_stack_depth(), 1u) << "the translated caller cancels its own entry";
  // With its entry cancelled the stack is empty, so the resumed run is a top-level one and stops
  // at R14, which still holds kRet. It adds two instructions to the one already counted.
  runtime_call_cancel_return(kRet);

  // The next dispatch resumes there and runs on to the return address.
  runtime_dispatch(g_cpu.R[15]);
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(g_cpu.R[0], 6u);
  EXPECT_EQ(halvern::g_interp_insns, 3u);
  // Only the function's entry is a miss: where the bridge resumed is none, and no proposal names it.
  EXPECT_EQ(halvern::g_misses.at(kCode).count, 1u);
  EXPECT_EQ(halvern::g_misses.count(kCode + 4), 0u);
  EXPECT_EQ(halvern::g_misses.size(), 1u);
}

// kRet is both in R14 and on top of the stack, yet the run must go through it: the branch placed
// there leads to the static row, and that is where it stops. The entry belongs to the interrupted
// code, so it has to survive.
TEST_F(Bridge, InsideAnIrqHandlerIgnoresTheReturnAddressAndLeavesTheStackAlone) {
  c.poke_code(kCode, {arm::kMovR0_5, arm::kBxLr});
  c.poke_code(kRet, {arm::b(kRet, kStaticArm)});
  g_irq_nest_depth = 1;
  g_irq_iret_depth = 0;
  runtime_call_push_return(kRet);
  g_cpu.R[14] = kRet;
  EXPECT_EQ(runtime_bridge_interpret(kCode, false, 0, 0), 1);
  EXPECT_EQ(g_cpu.R[15], kStaticArm);
  EXPECT_EQ(runtime_call_stack_depth(), 1u);
  g_irq_nest_depth = 0;
}

TEST_F(Bridge, AnIrqHandlerRunThroughTheBiosEndsWhenItsLevelReturns) {
  // Handler: add r7, r7, #1; bx lr. The BIOS stub around it is bridged as well.
  c.poke_code(kCode, {0xE2877001, arm::kBxLr});
  // The BIOS interrupt stub takes the address of the user handler from this word at the top of
  // internal RAM.
  c.poke32(0x03007FFC, kCode);
  g_cpu.R[7] = 0;
  g_cpu.R[15] = kRet;
  runtime_irq(kRet);
  EXPECT_EQ(g_cpu.R[15], kRet);
  // Exactly 1 shows that the handler ran once and that the run ended with its level and did not
  // start it again.
  EXPECT_EQ(g_cpu.R[7], 1u);
  EXPECT_EQ(g_cpu.cpsr, kSystemMode);
  EXPECT_EQ(g_irq_nest_depth, 0u);
  EXPECT_EQ(g_cpu.R[13], 0x03007F00u);
  EXPECT_EQ(g_cpu.r13_bank[2], 0x03007FA0u) << "the BIOS stub popped what it pushed";
}

// r0 goes from 10 to 11 only if the add after the SWI runs exactly once. The BIOS handler returns
// through the supervisor bank's r14, so that register has to hold kCode + 4 and not the address of
// the SWI.
TEST_F(Bridge, SoftwareInterruptReturnsToTheNextInstruction) {
  c.poke_code(kCode, {arm::kSwiNoOp, arm::kAddR0_1, arm::kBxLr});
  g_cpu.R[0] = 10;
  g_cpu.R[14] = kRet;
  runtime_dispatch(kCode);
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(g_cpu.R[0], 11u);
  EXPECT_EQ(g_cpu.r14_bank[3], kCode + 4) << "R15 held the next instruction when the SWI was entered";
  EXPECT_EQ(g_cpu.cpsr, kSystemMode);
  // The test BIOS's handler ran through the bridge too: its address was missed.
  EXPECT_EQ(halvern::g_misses.count(0x08u), 1u);
}

// The mov and the first add run, then the hook is asked at kCode + 8 before the second add. Had
// the bridge carried on after the hook took over, r0 would have become 43. The hook returns for
// the guest by copying R14 to R15, and the call's entry is dropped as for an ordinary return.
TEST_F(Bridge, ModHookAtAnInteriorAddressTakesOverAtOnce) {
  c.poke_code(kCode, {arm::kMovR0_5, arm::kAddR0_1, arm::kAddR0_1, arm::kBxLr});
  g_mod_hook.pc = kCode + 8;
  g_mod_hook.take_over = [] {
    g_cpu.R[0] = 42;
    g_cpu.R[15] = g_cpu.R[14];
    return 1;
  };
  translated_call(kCode, kRet);
  EXPECT_EQ(g_mod_hook.calls, 1u);
  EXPECT_EQ(g_cpu.R[0], 42u) << "what the hook left stands";
  EXPECT_EQ(g_cpu.R[15], kRet);
  EXPECT_EQ(halvern::g_interp_insns, 2u);
  EXPECT_EQ(runtime_call_stack_depth(), 0u);
}

// The self-loop never reaches a stop, so the limit of 10 ends the run. The result 0 tells this
// apart from the 1 of a run that reached its stop, and the instructions that did run stay out of
// the counter.
TEST_F(Bridge, AnExplicitLimitReturnsZeroAndCountsNothing) {
  c.poke_code(kCode, {arm::kSelfLoop});
  g_cpu.R[14] = kRet;
  EXPECT_EQ(runtime_bridge_interpret(kCode, false, 0, 10), 0);
  EXPECT_EQ(halvern::g_interp_insns, 0u);
  EXPECT_EQ(g_cpu.R[15], kCode);
}

// The stop address is checked before the instruction there runs: mov and one add give 6, and the
// second add is left undone. It takes effect although R14 names another address.
TEST_F(Bridge, AnExplicitStopAddress) {
  c.poke_code(kCode, {arm::kMovR0_5, arm::kAddR0_1, arm::kAddR0_1, arm::kBxLr});
  g_cpu.R[14] = kRet;
  EXPECT_EQ(runtime_bridge_interpret(kCode, false, kCode + 8, 0), 1);
  EXPECT_EQ(g_cpu.R[15], kCode + 8);
  EXPECT_EQ(g_cpu.R[0], 6u);
}

TEST_F(Bridge, DeviceRegistersReadTheSameAsInTheForcedStep) {
  // Start timer 0 at prescaler 1, run a stretch of instructions, read its counter.
  const std::vector<u32> code = {
      0xE3A01301,  // mov r1, #0x04000000
      0xE2811C01,  // add r1, r1, #0x100
      0xE3A02080,  // mov r2, #0x80
      0xE1C120B2,  // strh r2, [r1, #2]: TM0CNT_H = enabled
      arm::kNop,   arm::kNop, arm::kNop, arm::kNop, arm::kNop, arm::kNop,
      0xE1D100B0,  // ldrh r0, [r1]: TM0CNT_L
      arm::kBxLr,
  };
  // Each run builds its own console, so timer, clock and registers start alike and the two counts
  // can be compared. The registers are set after that, because building the console resets the
  // runtime. R15 matters for the forced loop, which reads it, while the dispatch is given its
  // address.
  auto run = [&](bool forced) {
    Console fresh;
    fresh.poke_code(kCode, code);
    g_cpu.cpsr = kSystemMode;
    g_cpu.R[14] = kRet;
    g_cpu.R[15] = kCode;
    if (forced) {
      while (g_cpu.R[15] != kRet) runtime_force_interp_step();
    } else {
      runtime_dispatch(kCode);
    }
    return g_cpu.R[0];
  };
  const u32 bridged = run(false);
  const u32 stepped = run(true);
  EXPECT_EQ(bridged, stepped);
  // Six one-word no-ops lie between starting the timer and reading it, and each takes at least one
  // cycle at prescaler 1.
  EXPECT_GT(bridged, 6u) << "the counter ran while the instructions did";
}

// The leading no-op makes the two addresses in the message differ: 0x03001004 is the failing
// instruction and 0x03001000 the entry that was missed.
TEST_F(Bridge, UndefinedInstructionStopsTheProcess) {
  c.poke_code(kCode, {arm::kNop, arm::kUndefined});
  g_cpu.R[14] = kRet;
  EXPECT_DEATH(runtime_dispatch(kCode),
               "runtime_arm: SELF-HEAL bridge hit interpreter Undefined at pc=0x03001004 while bridging dispatch "
               "miss 0x03001000\\. The reference interpreter cannot execute this op");
}

// There is no console here to reset the runtime or to register a bus, so the test does the first
// and makes sure of the second itself.
TEST(BridgeDeath, NoActiveBusStopsTheProcess) {
  reset_runtime();
  halvern::set_active_bus(nullptr);
  EXPECT_DEATH(runtime_bridge_interpret(0x08000100, false, 0, 0),
               "runtime_arm: bridge interpret for pc=0x08000100 with no active bus \xE2\x80\x94 cannot bridge\\.");
}

TEST(BridgeDeath, UnimplementedOpNamesNullAsSuch) {
  EXPECT_DEATH(runtime_unimplemented_op(nullptr, 0x08001234),
               "runtime_arm: unimplemented op \\(null\\) at pc=0x08001234 \\(a CODEGEN gap, not a dispatch miss");
  EXPECT_DEATH(runtime_unimplemented_op("undefined", 0x08000010), "unimplemented op undefined at pc=0x08000010");
}

class ForcedStep : public Bridge {};

// The tick context is "gen" before the step and has to be put back afterwards, or later cycles
// would be booked under the wrong name.
TEST_F(ForcedStep, RunsExactlyOneInstruction) {
  c.poke_code(kCode, {arm::kMovR0_5, arm::kAddR0_1});
  g_cpu.R[15] = kCode;
  const u64 before = g_runtime_cycles;
  runtime_force_interp_step();
  EXPECT_EQ(g_cpu.R[0], 5u);
  EXPECT_EQ(g_cpu.R[15], kCode + 4);
  EXPECT_GT(g_runtime_cycles, before);
  EXPECT_STREQ(g_tick_ctx, "gen");
  runtime_force_interp_step();
  EXPECT_EQ(g_cpu.R[0], 6u);
  EXPECT_TRUE(halvern::g_misses.empty()) << "a forced step is no miss";
}

// The break address is cleared between the halves so that the second one tests the hook alone.
// This hook takes over without moving R15, so an unchanged R15 shows that the step added nothing
// of its own.
TEST_F(ForcedStep, YieldPointOrModHookRunsNothing) {
  c.poke_code(kCode, {arm::kMovR0_5});
  g_cpu.R[15] = kCode;
  g_runtime_break_pc = kCode;
  runtime_force_interp_step();
  g_runtime_break_pc = 0;
  EXPECT_EQ(g_cpu.R[0], 0u);
  EXPECT_EQ(g_cpu.R[15], kCode);

  g_mod_hook.pc = kCode;
  g_mod_hook.take_over = [] { return 1; };
  runtime_force_interp_step();
  EXPECT_EQ(g_mod_hook.calls, 1u);
  EXPECT_EQ(g_cpu.R[0], 0u);
  EXPECT_EQ(g_cpu.R[15], kCode);
}

// One step covers the SWI together with the whole BIOS handler behind it, and it ends before the
// add at kCode + 4.
TEST_F(ForcedStep, SoftwareInterruptEntersTheBiosAtTheNextInstruction) {
  c.poke_code(kCode, {arm::kSwiNoOp, arm::kAddR0_1});
  g_cpu.R[15] = kCode;
  runtime_force_interp_step();
  EXPECT_EQ(g_cpu.r14_bank[3], kCode + 4);
  EXPECT_EQ(g_cpu.R[15], kCode + 4) << "the BIOS handler has returned";
  EXPECT_EQ(g_cpu.cpsr, kSystemMode);
}

TEST_F(ForcedStep, HaltInsideTheBiosLeavesTheFetchOnTheOpenBus) {
  const halvern::test::GuestSymbols bios("test_bios");
  // The address is taken from the BIOS symbols, so the test follows the image when its layout
  // changes. The stored byte is the low byte of r2, which is 0, and a clear bit 7 in that register
  // asks for halt rather than stop.
  const u32 halt_store = bios.at("swi_done") - 4;  // strb r2, [r2, #0x301]
  g_cpu.cpsr = 0xD3;
  g_cpu.R[2] = 0x04000000;
  g_cpu.R[15] = halt_store;
  // Zeroed first, so a nonzero latch afterwards must have been written by this step.
  c.bus->bios_open_bus = 0;
  runtime_force_interp_step();
  ASSERT_TRUE(c.bus->io.halted);
  EXPECT_EQ(g_cpu.R[15], halt_store + 4);
  EXPECT_TRUE(c.bus->bios_readable);
  EXPECT_EQ(c.bus->bios_open_bus, c.bus->prefetch_word(halt_store + 4, false));
  EXPECT_NE(c.bus->bios_open_bus, 0u);
}

TEST_F(ForcedStep, UndefinedInstructionStopsTheProcess) {
  c.poke_code(kCode, {arm::kUndefined});
  g_cpu.R[15] = kCode;
  EXPECT_DEATH(runtime_force_interp_step(),
               "runtime_arm: FORCE-INTERP hit interpreter Undefined at pc=0x03001000\\. The reference interpreter "
               "cannot execute this op");
}

// Without a bus the step returns and leaves R15 alone, unlike the bridge, which ends the process
// in the same situation.
TEST(ForcedStepNoBus, ReturnsWithoutRunning) {
  reset_runtime();
  halvern::set_active_bus(nullptr);
  g_cpu.R[15] = 0x03001000;
  runtime_force_interp_step();
  EXPECT_EQ(g_cpu.R[15], 0x03001000u);
}

}  // namespace
}  // namespace heal_test
