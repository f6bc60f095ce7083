// A write that fails as on a full disk, whoever runs the test: the body runs in a child process
// whose files cannot grow by one byte (a write fails with EFBIG), its standard error caught.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace test_support {

struct FullDiskRun {
  int exit_code = -1;  // the body's return value; -1 when the child did not exit
  std::string err;     // what it printed on standard error
};

inline FullDiskRun run_on_full_disk(const std::function<int()>& body) {
  FullDiskRun run;
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::close(pipe_fd[0]);
    ::dup2(pipe_fd[1], 2);
    ::alarm(20);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
    ::_exit(body());
  }
  ::close(pipe_fd[1]);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fd[0], buf, sizeof buf);
    if (n > 0) run.err.append(buf, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipe_fd[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace test_support
