// The demo cartridge served over the local debug protocol.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "run/demo_process.h"
#include "run/loopback_client.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::DemoRun;
using test::run_demo;
using test::Client;
using test::Listener;
using test::ScopedEnv;
using test::TempDir;

// A port nobody listens on right now, for the child to serve.
int unused_port() {
  Listener probe;
  return probe.port;
}

// The demo in a child that serves the port given after flag, run from a thread of the test.
struct ServedDemo {
  TempDir dir;
  const int port = unused_port();
  DemoRun r;
  std::thread child;

  explicit ServedDemo(const char* flag, std::vector<std::string> args = {}) {
    args.insert(args.end(), {flag, std::to_string(port), "--save", "s.sav"});
    child = std::thread([this, args] { r = run_demo(dir.path(), args); });
  }
  void finish() {
    if (child.joinable()) child.join();
  }
};

unsigned long long vblanks(const std::string& status) {
  std::smatch m;
  if (!std::regex_search(status, m, std::regex("\"vblank_starts\":(\\d+)"))) return ~0ull;
  return std::stoull(m[1]);
}

TEST(DebugServerRun, ProtocolDrivesThePausedStartFrameStepsPauseSaveAndQuit) {
  ServedDemo d("--tcp");
  {
    Client c(d.port);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask("{\"cmd\":\"ping\"}"), "{\"ok\":true,\"who\":\"halvern_native\"}");
    // Touch commands are answered by the touch service ahead of the debug commands.
    EXPECT_EQ(c.ask("{\"cmd\":\"touch_events\"}").rfind("{\"ok\":true", 0), 0u);
    const std::string start = c.ask("{\"cmd\":\"run_status\"}");
    EXPECT_NE(start.find("\"run\":\"paused\",\"parked\":true"), std::string::npos) << start;
    const unsigned long long v0 = vblanks(start);

    // Each frame step ends at the next VBlank start and leaves the run paused.
    for (unsigned long long k = 1; k <= 2; ++k) {
      EXPECT_EQ(c.ask("{\"cmd\":\"step\"}").rfind("{\"ok\":true", 0), 0u);
      const std::string after = c.ask("{\"cmd\":\"run_status\"}");
      EXPECT_EQ(vblanks(after), v0 + k) << after;
      EXPECT_NE(after.find("\"run\":\"paused\",\"parked\":true"), std::string::npos) << after;
    }
    EXPECT_EQ(c.ask("{\"cmd\":\"step_inst\"}").rfind("{\"ok\":true", 0), 0u);

    // A save while running pauses first and leaves the run paused.
    EXPECT_EQ(c.ask("{\"cmd\":\"resume\"}"), "{\"ok\":true,\"run\":\"running\"}");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string saved = c.ask("{\"cmd\":\"savestate_save\",\"path\":\"" + d.dir.file("x.state") + "\"}");
    EXPECT_EQ(saved.rfind("{\"ok\":true", 0), 0u) << saved;
    EXPECT_TRUE(fs::exists(d.dir.file("x.state")));
    const std::string paused = c.ask("{\"cmd\":\"run_status\"}");
    EXPECT_NE(paused.find("\"run\":\"paused\",\"parked\":true"), std::string::npos) << paused;
    EXPECT_GT(vblanks(paused), v0 + 2);

    EXPECT_EQ(c.ask("{\"cmd\":\"resume\"}"), "{\"ok\":true,\"run\":\"running\"}");
    const std::string pause = c.ask("{\"cmd\":\"pause\"}");
    EXPECT_NE(pause.find("\"parked\":true"), std::string::npos) << pause;
    const std::string loaded = c.ask("{\"cmd\":\"savestate_load\",\"path\":\"" + d.dir.file("x.state") + "\"}");
    EXPECT_EQ(loaded.rfind("{\"ok\":true", 0), 0u) << loaded;
    EXPECT_EQ(c.ask("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  }
  d.finish();
  EXPECT_EQ(d.r.exit_code, 0) << d.r.out << d.r.err;
  EXPECT_NE(d.r.out.find("listening on 127.0.0.1:" + std::to_string(d.port)), std::string::npos) << d.r.out;
  EXPECT_TRUE(fs::exists(d.dir.file("s.sav")));  // written once, when the server returns
}

u64 member(const std::string& reply, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(reply, m, std::regex("\"" + name + "\":(\\d+)"))) return ~0ull;
  return std::stoull(m[1]);
}

TEST(DebugServerRun, CountersCaptureAndARefusedInstructionStepSayWhatHappened) {
  ScopedEnv cap("HALVERN_MMIO_CAP", "1");
  ServedDemo d("--tcp");
  {
    Client c(d.port);
    ASSERT_TRUE(c.connected());
    for (int k = 0; k < 3; ++k) ASSERT_EQ(c.ask("{\"cmd\":\"step\"}").rfind("{\"ok\":true", 0), 0u);
    // The demo waits for each frame with the BIOS Halt call and its VBlank interrupt.
    const std::string counters = c.ask("{\"cmd\":\"counters\"}");
    EXPECT_GT(member(counters, "swi_entries"), 0u) << counters;
    EXPECT_GE(member(counters, "vblank_irqs_raised"), 3u) << counters;
    EXPECT_GE(member(counters, "irq_entries"), member(counters, "vblank_irqs_raised") - 1) << counters;

    const std::string cap_reply = c.ask("{\"cmd\":\"mmio_cap\",\"count\":4}");
    EXPECT_EQ(cap_reply.rfind("{\"ok\":true,\"enabled\":true,\"total\":", 0), 0u) << cap_reply;
    EXPECT_GT(member(cap_reply, "total"), 4u) << cap_reply;
    EXPECT_EQ(member(cap_reply, "count"), 4u) << cap_reply;
    EXPECT_EQ(member(cap_reply, "first"), member(cap_reply, "total") - 4) << cap_reply;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(cap_reply, m, std::regex("\"addr\":(\\d+)"))) << cap_reply;
    EXPECT_EQ(std::stoull(m[1]) >> 24, 0x04u);

    EXPECT_EQ(c.ask("{\"cmd\":\"resume\"}"), "{\"ok\":true,\"run\":\"running\"}");
    const std::string refused = c.ask("{\"cmd\":\"step_inst\"}");
    // Refused while the guest runs: nothing of the running core is read into the reply.
    EXPECT_EQ(refused, "{\"ok\":false,\"error\":\"core not parked (running/wedged) \xe2\x80\x94 pause first\"}");
    EXPECT_EQ(c.ask("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  }
  d.finish();
  EXPECT_EQ(d.r.exit_code, 0) << d.r.out << d.r.err;
}

// Reads while the guest runs are served between its steps: each answers with the state of one
// moment (under ThreadSanitizer, no read races the guest thread).
TEST(DebugServerRun, ReadsWhileTheGuestRunsAnswerFromAFrameBoundary) {
  ServedDemo d("--tcp");
  {
    Client c(d.port);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask("{\"cmd\":\"resume\"}"), "{\"ok\":true,\"run\":\"running\"}");
    const char* const kReads[] = {
        "{\"cmd\":\"registers\"}",
        "{\"cmd\":\"counters\"}",
        "{\"cmd\":\"read_io\",\"addr\":\"0x04000000\",\"len\":256}",
        "{\"cmd\":\"read_iwram\",\"addr\":\"0x03000000\",\"len\":4096}",
        "{\"cmd\":\"read_vram\",\"addr\":0,\"len\":4096}",
        "{\"cmd\":\"screenshot\"}",
        "{\"cmd\":\"ppu_state\"}",
        "{\"cmd\":\"state_hash\"}",
        "{\"cmd\":\"frame\"}",
        "{\"cmd\":\"audio_state\"}",
        "{\"cmd\":\"set_keyinput\",\"value\":\"0x3FF\"}",
    };
    unsigned long long last = 0;
    for (int round = 0; round < 3; ++round) {
      for (const char* line : kReads) {
        const std::string reply = c.ask(line);
        EXPECT_EQ(reply.rfind("{\"ok\":true", 0), 0u) << line << " -> " << reply.substr(0, 200);
      }
      const std::string status = c.ask("{\"cmd\":\"run_status\"}");
      EXPECT_NE(status.find("\"run\":\"running\",\"parked\":false"), std::string::npos) << status;
      EXPECT_GT(vblanks(status), last) << status;  // the guest runs on between the reads
      last = vblanks(status);
    }
    const std::string pause = c.ask("{\"cmd\":\"pause\"}");
    EXPECT_NE(pause.find("\"parked\":true"), std::string::npos) << pause;
    EXPECT_EQ(c.ask("{\"cmd\":\"registers\"}").rfind("{\"ok\":true,\"r0\":", 0), 0u);
    EXPECT_EQ(c.ask("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  }
  d.finish();
  EXPECT_EQ(d.r.exit_code, 0) << d.r.out << d.r.err;
  EXPECT_EQ(d.r.err.find("ThreadSanitizer"), std::string::npos) << d.r.err;
}

// Beside a window, the observe server's reads are served by the frame work, inside the guest's
// frame-present hook or in the main loop.
TEST(DebugServerRun, ObserveServerReadsAreServedByTheWindowsFrameWork) {
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  for (const char* in_place : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(in_place ? in_place : "in place");
    ScopedEnv present("HALVERN_PRESENT_IN_PLACE", in_place);
    ServedDemo d("--tcp-observe", {"--window", "--frames", "120"});
    {
      Client c(d.port);
      ASSERT_TRUE(c.connected());
      for (const char* line : {"{\"cmd\":\"registers\"}", "{\"cmd\":\"read_iwram\",\"addr\":0,\"len\":1024}",
                               "{\"cmd\":\"screenshot\"}", "{\"cmd\":\"state_hash\"}"}) {
        const std::string reply = c.ask(line);
        EXPECT_EQ(reply.rfind("{\"ok\":true", 0), 0u) << line << " -> " << reply.substr(0, 200);
      }
      const std::string status = c.ask("{\"cmd\":\"run_status\"}");
      EXPECT_EQ(status.rfind("{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":", 0), 0u) << status;
    }
    d.finish();
    EXPECT_EQ(d.r.exit_code, 0) << d.r.out << d.r.err;
    EXPECT_EQ(d.r.err.find("ThreadSanitizer"), std::string::npos) << d.r.err;
  }
}

// Beside a window, a state load is queued to the frame work, and its reply carries where the
// guest stood right after the load, read there: the guest runs on while the reply is written.
TEST(DebugServerRun, ObserveServerStateLoadAnswersFromWhereTheLoadWasDone) {
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  ServedDemo d("--tcp-observe", {"--window", "--frames", "120"});
  {
    Client c(d.port);
    ASSERT_TRUE(c.connected());
    const std::string path = d.dir.file("o.state");
    const std::string saved = c.ask("{\"cmd\":\"savestate_save\",\"path\":\"" + path + "\"}");
    EXPECT_EQ(saved.rfind("{\"ok\":true", 0), 0u) << saved;
    // Every load of one state answers the same program counter and frame, those of the state.
    std::string first;
    for (int k = 0; k < 3; ++k) {
      const std::string loaded = c.ask("{\"cmd\":\"savestate_load\",\"path\":\"" + path + "\"}");
      EXPECT_TRUE(std::regex_match(loaded, std::regex("\\{\"ok\":true,\"pc\":\\d+,\"frame\":\\d+\\}"))) << loaded;
      if (k == 0) first = loaded;
      EXPECT_EQ(loaded, first) << k;
    }
  }
  d.finish();
  EXPECT_EQ(d.r.exit_code, 0) << d.r.out << d.r.err;
  EXPECT_EQ(d.r.err.find("ThreadSanitizer"), std::string::npos) << d.r.err;
}

TEST(DebugServerRun, PortInUseEndsTheRunWithExitOne) {
  TempDir dir;
  Listener busy;
  ASSERT_NE(busy.port, 0);
  DemoRun r = run_demo(dir.path(), {"--tcp", std::to_string(busy.port), "--save", "s.sav"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
}

}  // namespace
}  // namespace halvern
