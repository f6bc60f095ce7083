// A body run in a forked child process, for conditions a test cannot set up in its own
// process (a file size limit, another user); what the child writes to its out descriptor comes
// back to the test.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace test_support {

struct ChildRun {
  int exit_code = -1;  // the body's return value; -1 when the child did not exit
  std::string text;    // what the child wrote to its out descriptor
};

inline ChildRun run_in_child(const std::function<int(int out_fd)>& body) {
  ChildRun run;
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::close(pipe_fd[0]);
    ::alarm(60);
    ::_exit(body(pipe_fd[1]));
  }
  ::close(pipe_fd[1]);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fd[0], buf, sizeof buf);
    if (n > 0) run.text.append(buf, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(pipe_fd[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace test_support
