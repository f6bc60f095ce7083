// A read of guest state asked for by another thread (a debug server's) and run where no guest
// code runs: by the asking thread itself while the guest stands still, else by the guest thread
// at its next serving point (between steps, at a frame boundary). Both sides hold the owner's
// mutex; the owner's condition variable carries the answer.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace halvern {

class GuestReadRequest {
 public:
  // How long a read waits for the guest thread before it is refused.
  static constexpr std::chrono::milliseconds kWait{2000};

  // Asking thread, lock held. still(): the guest runs no code until the lock is given up;
  // give_up(): stop waiting. False when the read did not run (withdrawn, nothing touched).
  template <typename Still, typename GiveUp>
  bool ask(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, const std::function<void()>& read,
           std::chrono::steady_clock::duration limit, Still still, GiveUp give_up) {
    if (still()) {
      read();
      return true;
    }
    if (read_ || give_up()) return false;
    read_ = &read;
    done_ = false;
    asked_.store(true, std::memory_order_relaxed);
    cv.wait_for(lock, limit, [&] { return done_ || still() || give_up(); });
    if (done_) return true;
    read_ = nullptr;
    asked_.store(false, std::memory_order_relaxed);
    if (give_up() || !still()) return false;
    read();
    return true;
  }

  // Guest thread: a cheap test before it takes the lock to serve.
  bool asked() const { return asked_.load(std::memory_order_relaxed); }

  // Guest thread, lock held, at a point where no guest code runs.
  void serve(std::condition_variable& cv) {
    if (!read_) return;
    (*read_)();
    read_ = nullptr;
    done_ = true;
    asked_.store(false, std::memory_order_relaxed);
    cv.notify_all();
  }

 private:
  const std::function<void()>* read_ = nullptr;
  bool done_ = false;
  std::atomic<bool> asked_{false};
};

}  // namespace halvern
