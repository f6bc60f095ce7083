// A write that fails as on a full disk, whoever runs the test: the body runs in a child process
// whose files cannot grow by one byte (a write fails with EFBIG), its standard error caught.
#pragma once
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/child_run.h"

namespace test_support {

struct FullDiskRun {
  int exit_code = -1;  // the body's return value; -1 when the child did not exit
  std::string err;     // what it printed on standard error
};

inline FullDiskRun run_on_full_disk(const std::function<int()>& body) {
  const ChildRun child = run_in_child([&](int out) {
    ::dup2(out, 2);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 120;
    return body();
  });
  return {child.exit_code, child.text};
}

}  // namespace test_support
