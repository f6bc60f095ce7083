/*
 * Runs small generated shell scripts through run_process and checks what comes back: the started
 * and timed_out flags, the exit code, and the log file holding the program's output. Each test
 * builds its own TempDir, so scripts, logs and marker files are not shared between tests. The log
 * is read only after run_process has returned.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "overlay_fixture.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

namespace {

using namespace overlay_test;
using halvern::overlay_detail::run_process;
using std::chrono::milliseconds;

TEST(OverlayProcess, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  TempDir dir;
  const std::string prog = write_script(dir.path() / "echo_args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  const std::string log = dir.str("run.log");
  const std::string marker = dir.str("pwned");
  // A shell anywhere on the way would split the first two arguments and run the touch, creating
  // the marker file. The script prints one bracketed line per argument, so wrong splitting shows
  // in the log as well.
  const std::vector<std::string> argv{prog, "two words", "semi;colon", "$(touch " + marker + ")", "\"quoted\""};
  const auto r = run_process(argv, log, milliseconds(10000));
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(read_file(log), "[two words]\n[semi;colon]\n[$(touch " + marker + ")]\n[\"quoted\"]\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(OverlayProcess, ExitCodesAndOutputGoToTheCaller) {
  TempDir dir;
  struct Case {
    const char* body;
    int code;
    const char* log;
  };
  const Case cases[] = {
      {"echo out; echo err >&2; exit 0\n", 0, "out\nerr\n"},
      {"echo broken >&2; exit 3\n", 3, "broken\n"},
      {"read line && echo got-input; exit 0\n", 0, ""},  // standard input is empty
      {"kill -9 $$\n", 1, ""},                          // no exit status to read
  };
  for (const Case& c : cases) {
    // Script and log paths are reused on each pass, so the exact log match also fails if output
    // from the previous case is left in the file.
    const std::string prog = write_script(dir.path() / "prog", c.body);
    const auto r = run_process({prog}, dir.str("out.log"), milliseconds(10000));
    EXPECT_TRUE(r.started) << c.body;
    EXPECT_EQ(r.exit_code, c.code) << c.body;
    EXPECT_EQ(read_file(dir.path() / "out.log"), c.log) << c.body;
  }
}

TEST(OverlayProcess, ProgramThatCannotStartReportsMinusOne) {
  TempDir dir;
  // One name is a full path to a file that does not exist, the other a bare name without a slash.
  for (const std::string& prog : {dir.str("missing"), std::string("halvern-no-such-compiler")}) {
    const auto r = run_process({prog, "-shared"}, dir.str("x.log"), milliseconds(1000));
    EXPECT_FALSE(r.started) << prog;
    EXPECT_EQ(r.exit_code, -1) << prog;
  }
}

TEST(OverlayProcess, HangingProgramIsKilledWithItsChildrenAtTheLimit) {
  TempDir dir;
  const std::string pidfile = dir.str("child.pid");
  // The script records the pid of its background sleep and then waits, so killing only the script
  // would leave the sleep running.
  const std::string prog = write_script(dir.path() / "hang", "sleep 30 & echo $! > " + pidfile + "\nwait\n");
  const auto t0 = std::chrono::steady_clock::now();
  const auto r = run_process({prog}, dir.str("hang.log"), milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_NE(read_file(dir.path() / "hang.log").find("time limit"), std::string::npos);
  // The compiler's own child (here the sleep) is gone too.
  const pid_t child = std::atoi(read_file(pidfile).c_str());
  // An empty pid file reads as 0, and kill(0, 0) would probe the test's own process group instead
  // of the child.
  ASSERT_GT(child, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // An unreaped zombie counts as gone: it no longer runs.
    const std::string stat = read_file("/proc/" + std::to_string(child) + "/stat");
    // The state letter follows the parenthesised command name, which may itself contain ')', hence
    // the search from the end. In "412 (sleep) Z" the last ')' is at index 10 and the state at 12.
    const size_t close_paren = stat.rfind(')');
    gone = kill(child, 0) != 0 || stat.empty() ||
           (close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] == 'Z');
    if (!gone) std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
