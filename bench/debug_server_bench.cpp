// Cost of the debug replies that move the most bytes, and of reading a request as JSON.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "debug/server/tcp_debug_server.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "host/json/json.h"

namespace {

// Times debug commands by handing a JSON line straight to the server's static dispatch, with no
// connection opened here. Console owns the bus, picture unit and CPU state and lends them to
// dispatch as raw pointers in ctx, so it has to outlive the loop in run_line. The last benchmark
// times the JSON parser alone.
struct Console {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();
  std::unique_ptr<gba::GbaPpu> ppu = std::make_unique<gba::GbaPpu>();
  ArmCpuState cpu{};
  halvern::debug::TcpDebugServer::Context ctx;
  Console() {
    bus->io.ppu = ppu.get();
    ctx.cpu = &cpu;
    ctx.bus = bus.get();
    ctx.ppu = ppu.get();
    // 31 is odd, so each run of 256 bytes holds every byte value once (0, 31, 62 and so on)
    // instead of one constant.
    for (u32 i = 0; i < gba::GbaBus::kEwramSize; ++i) bus->ewram[i] = static_cast<u8>(i * 31);
  }
};

void run_line(benchmark::State& state, const char* line, bool latched) {
  Console c;
  c.ppu->frame_latched = latched;
  std::string reply;
  bool quit = false;
  for (auto _ : state) {
    halvern::debug::TcpDebugServer::dispatch(c.ctx, line, reply, quit);
    benchmark::DoNotOptimize(reply.data());
  }
  // Counts the bytes of the JSON reply, not guest bytes, and takes the last reply's length for all
  // passes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}

void BM_ReadWholeEwram(benchmark::State& state) {
  run_line(state, R"({"cmd":"read_ewram","addr":"0x02000000","len":262144})", false);
}
BENCHMARK(BM_ReadWholeEwram);

void BM_ScreenshotLatched(benchmark::State& state) { run_line(state, R"({"cmd":"screenshot"})", true); }
BENCHMARK(BM_ScreenshotLatched);

void BM_StateHash(benchmark::State& state) { run_line(state, R"({"cmd":"state_hash"})", false); }
BENCHMARK(BM_StateHash);

void BM_ReadIo(benchmark::State& state) { run_line(state, R"({"cmd":"read_io","addr":0,"len":1024})", false); }
BENCHMARK(BM_ReadIo);

void BM_ParseTouchRequest(benchmark::State& state) {
  const std::string line =
      R"({"cmd":"touch_tap","x":120.5,"y":80,"pointer":"0x1","hold_ms":120,"source":"debug","tags":["a","b"]})";
  std::string error;
  for (auto _ : state) {
    // A new Value on each pass keeps earlier results out of the parse; building and destroying it
    // is timed too.
    halvern::json::Value fresh;
    benchmark::DoNotOptimize(halvern::json::parse(line, fresh, error));
  }
}
BENCHMARK(BM_ParseTouchRequest);

}  // namespace
