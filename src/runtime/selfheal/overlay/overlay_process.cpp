// Child processes for compiler runs: an argument array (never a shell), the log as
// standard output and error, and a time limit after which the whole process group
// is killed, so a hanging compiler never holds the heal worker.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

#include "common/file_io.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

extern char** environ;

namespace halvern::overlay_detail {

namespace {

std::atomic<long long> g_limit_ms{60000};

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;  // killed by a signal: no exit status to read
}

// Waits up to limit; true when the child was reaped (status written).
bool wait_with_limit(pid_t pid, std::chrono::milliseconds limit, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{pidfd, POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (r < 0 && errno != EINTR) break;
      if (r > 0) break;
    }
    close(pidfd);
    const pid_t got = waitpid(pid, status, WNOHANG);
    return got == pid;
  }
  // Without process descriptors: poll the child with a growing pause.
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    const pid_t got = waitpid(pid, status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
}

}  // namespace

std::chrono::milliseconds compile_time_limit() { return std::chrono::milliseconds(g_limit_ms.load()); }
void set_compile_time_limit(std::chrono::milliseconds limit) { g_limit_ms.store(limit.count()); }

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& log_path,
                          std::chrono::milliseconds limit) {
  ProcessResult result;
  if (argv.empty()) return result;
  const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A fresh file: a link planted under the log's name is replaced, not written through.
  int log_fd = create_fresh_file(log_path);
  if (log_fd < 0) log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  if (log_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so a time-out reaches the compiler's own children too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const bool search = argv[0].find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                        : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (in_fd >= 0) close(in_fd);

  if (rc != 0) {
    if (log_fd >= 0) close(log_fd);
    return result;
  }
  result.started = true;
  int status = 0;
  if (wait_with_limit(pid, limit, &status)) {
    result.exit_code = exit_code_of(status);
  } else {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.timed_out = true;
    result.exit_code = 1;
    if (log_fd >= 0) {
      static const char note[] = "\nself_heal: compiler killed after the time limit\n";
      (void)!write(log_fd, note, sizeof note - 1);
    }
  }
  if (log_fd >= 0) close(log_fd);
  return result;
}

}  // namespace halvern::overlay_detail
