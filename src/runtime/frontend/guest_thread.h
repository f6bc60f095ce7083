// The thread that runs guest code. Translated code and self-heal overlays nest host frames,
// so it gets a deep stack (deeper still under sanitizers, whose frames are larger).
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace halvern {

std::size_t guest_thread_stack_bytes();

class GuestThread {
 public:
  GuestThread() = default;
  GuestThread(const GuestThread&) = delete;
  GuestThread& operator=(const GuestThread&) = delete;
  ~GuestThread() { join(); }

  // False when the thread could not be started; body then has not run.
  bool start(std::function<void()> body);
  void join();
  bool running() const { return started_; }

 private:
  static void* entry(void* self);
  std::function<void()> body_;
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace halvern
