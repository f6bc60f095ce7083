/*
 * Runs one stored callable on a pthread whose stack size is fixed before creation. Each successful
 * start() needs a join(), which also makes the object ready to start again.
 */
#include "runtime/frontend/guest_thread.h"

namespace halvern {

std::size_t guest_thread_stack_bytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return std::size_t{64} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return std::size_t{64} << 20;
#else
  return std::size_t{16} << 20;
#endif
#else
  return std::size_t{16} << 20;
#endif
}

void* GuestThread::entry(void* self) {
  static_cast<GuestThread*>(self)->body_();
  return nullptr;
}

bool GuestThread::start(std::function<void()> body) {
  if (started_) return false;
  // Stored before the thread exists, because the thread may call body_ before pthread_create
  // returns.
  body_ = std::move(body);
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool ok = pthread_attr_setstacksize(&attr, guest_thread_stack_bytes()) == 0 &&
                  pthread_create(&thread_, &attr, &GuestThread::entry, this) == 0;
  pthread_attr_destroy(&attr);
  // Means a thread is still to be joined, not that its body is still running.
  started_ = ok;
  return ok;
}

void GuestThread::join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

}  // namespace halvern
