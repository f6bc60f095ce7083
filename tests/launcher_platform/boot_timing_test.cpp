/*
 * Checks which pairs of settings switch boot timing on, and what the marks then print. The
 * decision is tested by plain calls, but the marks run in a forked child that executes this same
 * binary with one disabled test selected, and their standard error comes back through a pipe. The
 * parent reads to end of file, reaps the child and parses the text. A last test covers the text
 * lookup in English.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/platform/launcher_boot_timing.h"
#include "launcher/util/launcher_i18n.h"

namespace {

TEST(BootTiming, SwitchDecision) {
  // A non-empty first value decides alone, so "0" beats "1"; null or empty leaves it to the
  // second. "0x" is off too, so not just an exact "0" switches timing off.
  const struct {
    const char* psx;
    const char* raz;
    bool on;
  } cases[] = {{nullptr, nullptr, false}, {nullptr, "1", true},  {"", "1", true},   {"0", "1", false},
               {"1", "0", true},         {"yes", nullptr, true}, {nullptr, "0x", false}, {"", "", false},
               {nullptr, "", false}};
  for (const auto& c : cases)
    EXPECT_EQ(launcher_boot_timing_wanted(c.psx, c.raz), c.on)
        << (c.psx ? c.psx : "(unset)") << " / " << (c.raz ? c.raz : "(unset)");
}

// Run only inside a fresh copy of this executable (the decision is taken once per process).
TEST(BootTimingChild, DISABLED_Marks) {
  launcher_boot_timing_mark("ltx:first");
  launcher_boot_timing_mark(nullptr);
  launcher_boot_timing_mark("");
}

// The marks' standard error from a fresh process with the two variables as given.
std::string marks_in_child(const char* psx, const char* raz) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    if (psx) setenv("PSX_LAUNCHER_BOOT_TIMING", psx, 1);
    else unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    if (raz) setenv("RAZ_BOOT_TIMING", raz, 1);
    else unsetenv("RAZ_BOOT_TIMING");
    execl("/proc/self/exe", "launcher_platform_tests", "--gtest_filter=BootTimingChild.DISABLED_Marks",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent's copy of the write end must go, or read would never see end of file.
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  // Reaping comes after reading, since a child blocked on a full pipe would never exit.
  waitpid(pid, nullptr, 0);
  return out;
}

TEST(BootTiming, LinesWhenOnNothingWhenOff) {
  EXPECT_EQ(marks_in_child("0", "1"), "");
  EXPECT_EQ(marks_in_child(nullptr, nullptr), "");
  const std::string on = marks_in_child("", "1");
  double d1, t1, d2, t2, d3, t3;
  char l1[32], l2[32], l3[32];
  // Three marks give nine fields; %31s leaves room for the terminator in 32 bytes.
  ASSERT_EQ(std::sscanf(on.c_str(),
                        "[boot-timing] +%lf ms  total %lf ms  %31s\n[boot-timing] +%lf ms  total %lf ms  %31s\n"
                        "[boot-timing] +%lf ms  total %lf ms  %31s\n",
                        &d1, &t1, l1, &d2, &t2, l2, &d3, &t3, l3),
            9)
      << on;
  EXPECT_STREQ(l1, "ltx:first");
  EXPECT_STREQ(l2, "?");
  EXPECT_STREQ(l3, "?");
  EXPECT_EQ(d1, 0.0);
  EXPECT_EQ(t1, 0.0);
  EXPECT_GE(t3, t2);
  // Fixed-width fields: "+    0.0 ms  total     0.0 ms  ".
  EXPECT_EQ(on.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  ltx:first\n", 0), 0u) << on;
}

TEST(TextLookup, PassesTextThroughInEnglish) {
  EXPECT_STREQ(launcher_i18n_language(), "en");
  const char* label = "PLAY";
  // Compares pointers: the label itself comes back, not a copy.
  EXPECT_EQ(launcher_i18n_text(label), label);
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

}  // namespace
