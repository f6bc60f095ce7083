/*
 * Checks the table of function-entry hooks: what may be registered, enabling by name, the order of
 * calls and the handling of processor state. Each test hands its body to in_fresh_process, which
 * forks, runs it in the child and reports the child's exit code as one expectation in the parent.
 * The hook functions leave traces in g_calls and g_seen_address, which the body reads back; the
 * child has its own copy of memory, so nothing carries over between tests.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debug/mod_hooks/mod_function_hooks.h"
#include "runtime/core/runtime_api.h"

// The hook table is process-wide and never shrinks, so each test body runs in a
// child process forked from a parent that never registers a hook.
namespace {

template <typename Body>
void in_fresh_process(Body body) {
  // Text still buffered at the fork would be copied into the child and printed twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    std::fflush(stdout);
    // The child must end here, or it would return and run the remaining tests as well. _exit does
    // not flush stdio, hence the flush before it. A failed ASSERT in the body leaves only the
    // body, so control still gets here.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has not exited normally, so a crash fails the test too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failures above come from the child";
}

std::vector<std::string> g_calls;
u32 g_seen_address = 0;

// Changes R0 and then declines, so a test can tell whether the dispatcher undoes the change.
int declines_and_scribbles(u32 address, u32, void* cpu) {
  g_calls.push_back("declines");
  g_seen_address = address;
  static_cast<ArmCpuState*>(cpu)->R[0] = 5;
  return 0;
}

// Records the R0 it was given, which reveals what an earlier hook left behind, and returns 1 to
// claim the call.
int takes_over(u32, u32, void* cpu) {
  auto* c = static_cast<ArmCpuState*>(cpu);
  g_calls.push_back("takes R0=" + std::to_string(c->R[0]));
  c->R[1] = 0x1234;
  return 1;
}

int never(u32, u32, void*) {
  g_calls.push_back("never");
  return 1;
}

TEST(ModFunctionHooks, RegistrationRules) {
  in_fresh_process([] {
    // ARM entries need a multiple of 4 and Thumb entries an even address, so 0x08000002 is refused
    // for one and accepted for the other. A mode other than 0 or 1, a null function and a null or
    // empty name are refused too.
    const struct {
      const char* name;
      u32 address;
      u32 thumb;
      gba_mod_function_entry_fn fn;
      int result;
    } cases[] = {
        {"arm", 0x08000002, 0, never, 0},    {"thumb", 0x08000002, 1, never, 1}, {"mode2", 0x08000000, 2, never, 0},
        {"nofn", 0x08000000, 0, nullptr, 0}, {"", 0x08000000, 0, never, 0},      {nullptr, 0x08000000, 0, never, 0},
        {"odd", 0x08000001, 1, never, 0},    {"arm", 0x08000004, 0, never, 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name ? c.name : "(null)");
      EXPECT_EQ(gba_mod_register_function_entry_plugin(c.name, c.address, c.thumb, c.fn), c.result);
    }
    EXPECT_EQ(gba_mod_function_hook_enabled(nullptr), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled(nullptr, 1), 0);
  });
}

TEST(ModFunctionHooks, DuplicatesEnablingAndTheLimit) {
  in_fresh_process([] {
    EXPECT_EQ(gba_mod_set_function_hook_enabled("x", 1),
              0);  // nothing registered yet
    ASSERT_EQ(gba_mod_register_function_entry_plugin("x", 0x08000100, 0, never), 1);
    // An exact repeat succeeds without using a slot: the table counts two entries after these
    // three calls.
    ASSERT_EQ(gba_mod_register_function_entry_plugin("x", 0x08000100, 0, never), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("x", 0x08000200, 0, never), 1);
    EXPECT_EQ(gba_mod_function_hook_enabled("x"), 0);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("x", 1), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("x", 1), 1);
    EXPECT_EQ(gba_mod_function_hook_enabled("x"), 1);
    EXPECT_EQ(gba_mod_set_function_hook_enabled("absent", 0), 0);

    // Both entries of the name are live: a call at either address reaches the hook.
    ArmCpuState cpu{};
    EXPECT_EQ(gba_mod_function_entry(0x08000100, 0, &cpu), 1);
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 0, &cpu), 1);
    EXPECT_EQ(gba_mod_function_hook_hits(), 2u);

    // Two entries used so far; thirty more fill the table.
    for (int i = 0; i < 30; ++i) {
      // Static and sized in advance, so the name pointers stay valid for the rest of the child's
      // life. 2 + 30 entries reach the limit of 32.
      static std::vector<std::string> names(30);
      names[i] = "fill" + std::to_string(i);
      ASSERT_EQ(gba_mod_register_function_entry_plugin(names[i].c_str(), 0x08001000 + 4 * i, 0, never), 1);
    }
    EXPECT_EQ(gba_mod_register_function_entry_plugin("full", 0x08002000, 0, never), 0);
    // An exact repeat still answers 1 with the table full.
    EXPECT_EQ(gba_mod_register_function_entry_plugin("x", 0x08000100, 0, never), 1);

    // Clears the enabled state but keeps the registrations, which is why "x" can be enabled again
    // below without registering it.
    gba_mod_disable_all_function_hooks();
    EXPECT_EQ(gba_mod_function_hook_enabled("x"), 0);
    EXPECT_EQ(gba_mod_function_entry(0x08000100, 0, &cpu), 0);
    // Counting starts again from zero: enabling after the reset counts once.
    EXPECT_EQ(gba_mod_set_function_hook_enabled("x", 1), 1);
    EXPECT_EQ(gba_mod_function_entry(0x08000100, 0, &cpu), 1);
  });
}

TEST(ModFunctionHooks, OrderMatchingAndStatePutBack) {
  in_fresh_process([] {
    ASSERT_EQ(gba_mod_register_function_entry_plugin("first", 0x08000200, 1, declines_and_scribbles), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("arm-twin", 0x08000200, 0, never), 1);
    ASSERT_EQ(gba_mod_register_function_entry_plugin("second", 0x08000200, 1, takes_over), 1);
    ArmCpuState cpu{};
    cpu.R[0] = 77;

    // Registered but not enabled: nothing is called and the state is untouched.
    EXPECT_EQ(gba_mod_function_entry(0x08000201, 1, &cpu), 0);
    EXPECT_TRUE(g_calls.empty());

    ASSERT_EQ(gba_mod_set_function_hook_enabled("first", 1), 1);
    ASSERT_EQ(gba_mod_set_function_hook_enabled("arm-twin", 1), 1);
    // Bit 0 is ignored for matching, so 0x08000201 finds the hook at 0x08000200. The ARM entry at
    // that address is enabled but not called, because its mode differs.
    EXPECT_EQ(gba_mod_function_entry(0x08000201, 1, &cpu), 0);
    EXPECT_EQ(g_calls, std::vector<std::string>{"declines"});
    EXPECT_EQ(g_seen_address, 0x08000200u);
    EXPECT_EQ(cpu.R[0], 77u);
    // Only calls that a hook takes over are counted, not those it declines.
    EXPECT_EQ(gba_mod_function_hook_hits(), 0u);

    ASSERT_EQ(gba_mod_set_function_hook_enabled("second", 1), 1);
    g_calls.clear();
    // Any non-zero mode counts as Thumb here, although registration accepts only 1.
    EXPECT_EQ(gba_mod_function_entry(0x08000201, 7, &cpu), 1);
    // The second hook saw the state from before the first one changed it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"declines", "takes R0=77"}));
    EXPECT_EQ(cpu.R[0], 77u);
    EXPECT_EQ(cpu.R[1], 0x1234u);
    EXPECT_EQ(gba_mod_function_hook_hits(), 1u);

    g_calls.clear();
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 0, &cpu), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"never"});
    EXPECT_EQ(gba_mod_function_entry(0x08000200, 1, nullptr), 0);
  });
}

}  // namespace
