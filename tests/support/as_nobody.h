// A body run as the ordinary user "nobody" in a child process, whoever runs the test: root reads
// and writes through any mode, so a folder or file the user may not touch is tested this way.
// What the body puts in its text comes back to the test.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

namespace test_support {

struct NobodyRun {
  int exit_code = -1;  // the body's return value; -1 when the child did not exit
  std::string text;    // what the body left in its text
};

inline NobodyRun run_as_nobody(const std::function<int(std::string& text)>& body) {
  NobodyRun run;
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::close(pipe_fd[0]);
    ::alarm(60);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(120);
    std::string text;
    const int code = body(text);
    if (::write(pipe_fd[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(121);
    ::_exit(code);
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
