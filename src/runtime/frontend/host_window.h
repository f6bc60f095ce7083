// The desktop window as the front end uses it. Until the host window is part of the build, a
// closed stand-in answers that no window is available, so every run takes the headless path.
#pragma once
#if __has_include("host/host_window.h")
#include "host/host_window.h"
#else
#include "common/types.h"

namespace halvern {

class HostWindow {
 public:
  static bool is_available() { return false; }
  bool open(int, int, int, const char*, const char*, bool, bool, bool, bool) { return false; }
  void close() {}
  void present(const u8*) {}
  int fast_forward_multiplier() const { return 4; }
};

}  // namespace halvern
#endif
