// The run driver: set-up, then the window or headless run, on a thread with a deep stack because
// translated code nests host frames.
#include "runtime/frontend/run_game.h"

#include <pthread.h>

#include <cstdio>

#include "runtime/core/runtime_api.h"
#include "runtime/frontend/run_session.h"
#include "runtime/selfheal/frontend_api.h"

namespace halvern {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kGuestStack = 64u << 20;
#else
constexpr size_t kGuestStack = 16u << 20;
#endif

struct RunCall {
  int count;
  char** arguments;
  const RunOptions* options;
  int result = 1;
};

int run_on_this_thread(int count, char** arguments, const RunOptions& options) {
  RunSession session(count, arguments, options);
  const int setup = run_setup(session);
  if (setup >= 0) return setup;
  if (session.args.tcp >= 1) {
    // Without the debug server a run asked to serve one would run on unattended, with no limit.
    std::fprintf(stderr, "[halvern:runtime] --tcp %d requested but the debug server is not available in this build\n",
                 session.args.tcp);
    overlay_loader_shutdown();
    runtime_shutdown();
    return 1;
  }
  return run_window_or_headless(session);
}

void* run_thread(void* p) {
  auto* call = static_cast<RunCall*>(p);
  call->result = run_on_this_thread(call->count, call->arguments, *call->options);
  return nullptr;
}

}  // namespace

int run_game(int count, char** arguments, const RunOptions& options) {
  RunCall call{count, arguments, &options};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kGuestStack);
  pthread_t thread;
  if (pthread_create(&thread, &attr, &run_thread, &call) == 0) {
    pthread_join(thread, nullptr);
  } else {
    call.result = run_on_this_thread(count, arguments, options);
  }
  pthread_attr_destroy(&attr);
  // The game's execution hooks live only as long as the run.
  g_runtime_ram_dispatch_hook = nullptr;
  g_runtime_force_interp_hook = nullptr;
  return call.result;
}

}  // namespace halvern
