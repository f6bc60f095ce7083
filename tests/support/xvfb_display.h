// A private X server for window tests: one Xvfb per test process on a free display, DISPLAY
// pointed at it, stopped when the process ends (also when it dies: the server gets SIGTERM
// with its parent). Works under ctest, where every test is its own process, and when the whole
// executable runs as one process.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace halvern::test {

class XvfbServer {
 public:
  static XvfbServer& instance() {
    static XvfbServer server;
    return server;
  }

  // True once DISPLAY names a running server of ours; error says why not.
  bool ready() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  const std::string& display() const { return display_; }

  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

 private:
  XvfbServer() { start(); }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }

  void start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
      close(fds[0]);
      close(fds[1]);
      error_ = "fork failed";
      return;
    }
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      // Only the display pipe crosses exec; Xvfb's own chatter goes nowhere.
      if (fds[1] == 3)
        fcntl(3, F_SETFD, 0);
      else
        dup2(fds[1], 3);
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-dpi", "96", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    bool done = false;
    while (!done) {
      pollfd p{fds[0], POLLIN, 0};
      int rc = poll(&p, 1, 10000);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) break;
      char c = 0;
      ssize_t n = read(fds[0], &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (c == '\n') done = true;
      else number += c;
    }
    close(fds[0]);
    if (!done || number.empty()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      error_ = "Xvfb did not report a display (is the xvfb package installed?)";
      return;
    }
    pid_ = pid;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Base fixture for tests that need a real X display.
class XvfbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { XvfbServer::instance(); }
  void SetUp() override {
    ASSERT_TRUE(XvfbServer::instance().ready()) << XvfbServer::instance().error();
  }
};

}  // namespace halvern::test
