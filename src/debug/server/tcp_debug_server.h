// Local debug and observation server: one client at a time on 127.0.0.1, one request per
// line, one JSON reply per line.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/types.h"
#include "runtime/core/runtime_api.h"

namespace armv4t {
struct CPUState;
}
namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace halvern::debug {

class TcpDebugServer {
 public:
  static constexpr u64 kMaxLineBytes = 0x40000;
  static constexpr int kIdleTimeoutMs = 45000;
  static constexpr int kListenBacklog = 8;

  // What the front end hands to the server. Null pointers and empty callables are allowed;
  // the commands that need them answer that they are not wired.
  struct Context {
    armv4t::CPUState* interp_cpu = nullptr;  // read only where cpu is null
    ArmCpuState* cpu = nullptr;
    gba::GbaBus* bus = nullptr;
    gba::GbaPpu* ppu = nullptr;
    std::function<bool()> step;       // runs to the next frame
    std::function<bool(std::string& why)> step_inst;  // runs one step; false with the reason when refused
    std::function<bool(const std::string& path, std::string& error)> savestate_save;
    // Calls read_after right after a load that succeeded, where the load was done (the guest
    // may run on before the reply is written): the reply's program counter and frame are read
    // there.
    std::function<bool(const std::string& path, std::string& error, const std::function<void()>& read_after)>
        savestate_load;
    std::function<u32(const std::string& path)> fp_save;
    std::function<u32(RuntimeTraceEntry* out, u32 max)> trace_copy;
    u64* irq_entries = nullptr;
    u64* swi_entries = nullptr;
    u64* halt_steps = nullptr;
    u64* vblank_irqs_raised = nullptr;
    u64* steps = nullptr;
    u64* cycles_elapsed = nullptr;
    u32* last_step_cycles = nullptr;
    u64* sync_frames = nullptr;
    std::function<std::string()> misses_query;  // a complete JSON reply
    std::function<void()> resume;
    std::function<void()> pause;
    std::function<std::string()> run_status;  // a complete JSON reply
    // Sees every line first; true means it wrote the reply.
    std::function<bool(const std::string& line, std::string& reply)> pre_dispatch;
    // Runs read where the guest stands still (parked, or between its steps); false with the
    // reason when it cannot in time. Empty: the readers run on the server's thread as they are.
    std::function<bool(const std::function<void()>& read, std::string& why)> hold_guest;
    // A client that sends no complete line for this long, or does not take a reply whole in
    // this long, is closed, so it cannot hold the server from the clients waiting behind it.
    int idle_timeout_ms = kIdleTimeoutMs;
  };

  TcpDebugServer();
  ~TcpDebugServer();
  TcpDebugServer(const TcpDebugServer&) = delete;
  TcpDebugServer& operator=(const TcpDebugServer&) = delete;

  // Serves on the calling thread until quit or stop (true); false when it cannot listen.
  bool run(int port, const Context& ctx);
  // From any thread, at any time: makes run return.
  void stop();

  // One request line (no line end) to one reply (no line end); sets quit for "quit".
  static void dispatch(const Context& ctx, std::string_view line, std::string& reply, bool& quit);

 private:
  void close_client();

  std::atomic<bool> stop_flag;
  std::atomic<int> listen_socket;
  std::atomic<int> client_socket;
  // Keeps stop from shutting down a handle that run has just closed and the system reused.
  std::mutex socket_mutex;
};

// Argument readers: the key is given with its double quotes, e.g. "\"len\"".
bool extract_uint(std::string_view line, std::string_view key, u64& out);
bool extract_string(std::string_view line, std::string_view key, std::string& out);
// Appends the bytes as quoted lower-case hex text.
void json_emit_hex(std::string& out, const u8* data, u64 count);
// Replaces out with {"ok":false,"error":"MESSAGE"}, the message escaped.
void emit_error(std::string& out, const char* message);
void emit_error(std::string& out, std::string_view message);

// A line a web browser would send: such a peer must not drive the server.
bool looks_like_http_request(std::string_view line);

// How every reply goes out: the whole text handed to the socket within limit_ms, counted from
// the call, however the peer paces its reads; false when the peer is gone or has not taken it
// all by then.
bool send_all(int fd, const char* data, size_t size, int limit_ms);

}  // namespace halvern::debug
