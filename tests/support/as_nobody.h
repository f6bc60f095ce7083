// A body run as the ordinary user "nobody" in a child process, whoever runs the test: root reads
// and writes through any mode, so a folder or file the user may not touch is tested this way.
// What the body puts in its text comes back to the test.
#pragma once
#include <unistd.h>

#include <functional>
#include <string>

#include "support/child_run.h"

namespace test_support {

inline ChildRun run_as_nobody(const std::function<int(std::string& text)>& body) {
  return run_in_child([&](int out) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 120;
    std::string text;
    const int code = body(text);
    if (::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 121;
    return code;
  });
}

}  // namespace test_support
