// The demo cartridge in a window, on SDL's dummy video and audio drivers.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "run/demo_process.h"
#include "run/loopback_client.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::DemoRun;
using test::run_demo;
using test::ScopedEnv;
using test::TempDir;

// Runs the demo as a windowed program and judges it by its exit code, its printed counters and
// messages, and the files it leaves in a temporary directory. Environment variables steer the
// runs, so a test holds its ScopedEnv objects, this pair of drivers among them, until run_demo has
// returned. The last test also talks to the running demo over TCP while a second thread waits for
// the run to end.
struct DummyDisplay {
  ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
  ScopedEnv audio{"SDL_AUDIODRIVER", "dummy"};
};

// Takes the first "key=digits" in the output. The search is not anchored, so a key that ends a
// longer name matches there too; a missing key gives the largest value of the type, which no
// equality check here expects.
unsigned long long field(const std::string& out, const char* key) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(std::string(key) + "=(\\d+)"))) return ~0ull;
  return std::stoull(m[1]);
}

TEST(WindowRun, FrameLimitCountsPresentedFramesInBothPresentVariants) {
  DummyDisplay display;
  struct Case {
    const char* in_place;
    const char* banner;
  };
  const Case cases[] = {
      {nullptr, "[halvern:runtime] present-in-place ON"},
      {"0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_place ? c.in_place : "default");
    ScopedEnv in_place("HALVERN_PRESENT_IN_PLACE", c.in_place);
    TempDir dir;
    DemoRun r = run_demo(dir.path(), {"--window", "--frames", "30", "--save", "s.sav"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "frames_presented"), 30u);
    EXPECT_EQ(field(r.out, "ppu_frames"), 30u);
    // The banner has to appear in the default case and be absent with "0"; c.banner serves here
    // just as the yes or no of it.
    EXPECT_EQ(r.err.find("[halvern:runtime] present-in-place ON") != std::string::npos, c.banner != nullptr) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("s.sav")));
  }
}

TEST(WindowRun, MainLoopFrameWorkWritesFrameDumpsOfRenderedPictures) {
  DummyDisplay display;
  TempDir dir;
  fs::create_directories(dir.file("dumps"));
  ScopedEnv in_place("HALVERN_PRESENT_IN_PLACE", "0");
  ScopedEnv dumps("HALVERN_FRAMEDUMP_DIR", dir.file("dumps").c_str());
  DemoRun r = run_demo(dir.path(), {"--window", "--frames", "8", "--save", "s.sav"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(dir.file("dumps"))) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 8u);
  // The demo draws from its first frame: a dump of a never-rendered buffer would be all zero.
  int w = 0, h = 0, n = 0;
  // Asking for 3 channels makes the buffer w * h * 3 bytes, 115200 for 240 by 160, whatever
  // channel count the file has and n reports.
  unsigned char* px = stbi_load(dir.file("dumps/f_000008.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 160);
  bool drawn = false;
  for (int i = 0; i < w * h * 3; ++i) drawn = drawn || px[i] != 0;
  stbi_image_free(px);
  EXPECT_TRUE(drawn);
}

TEST(WindowRun, AssistScriptDrivesSlotsAndFastForwardThroughThePump) {
  DummyDisplay display;
  TempDir dir;
  ScopedEnv script("HALVERN_ASSIST_SCRIPT", "2:save3;4:load3;5:load7");
  DemoRun r = run_demo(dir.path(), {"--window", "--frames", "12", "--save", "s.sav"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::smatch saved;
  // The path is taken from the output because the later load line must name the very same one.
  ASSERT_TRUE(std::regex_search(r.out, saved, std::regex("savestate_saved slot=3 path=\"([^\"]+)\"\n"))) << r.out;
  EXPECT_TRUE(std::regex_match(saved[1].str(), std::regex(".*\\.state3"))) << saved[1];
  // The printed path may be relative to the run's directory or to the test's own.
  EXPECT_TRUE(fs::exists(fs::path(dir.path()) / saved[1].str()) || fs::exists(saved[1].str()));
  EXPECT_NE(r.out.find("savestate_loaded slot=3 path=\"" + saved[1].str() + "\" pc=0x"), std::string::npos) << r.out;
  // A slot that was never saved fails alone and the run goes on.
  EXPECT_NE(r.err.find("[halvern:runtime] savestate load (slot 7) failed: "), std::string::npos) << r.err;
  EXPECT_EQ(field(r.out, "frames_presented"), 12u);

  // Fast-forward presents only every multiplier-th frame, so 6 presented frames take more guest frames.
  TempDir fast;
  ScopedEnv ff("HALVERN_ASSIST_SCRIPT", "1:fast_on");
  DemoRun f = run_demo(fast.path(), {"--window", "--frames", "6", "--save", "s.sav"});
  ASSERT_EQ(f.exit_code, 0) << f.out << f.err;
  EXPECT_EQ(field(f.out, "frames_presented"), 6u);
  // At a multiplier of 2, six presented frames would stand for 12 guest frames; the bound of 11
  // allows one fewer.
  EXPECT_GE(field(f.out, "ppu_frames"), 6u * 2 - 1) << f.out;
}

TEST(WindowRun, ObserveServerAnswersBesideTheGameAndQueuesSaveStatesToThePump) {
  DummyDisplay display;
  TempDir dir;
  test::Listener probe;
  ASSERT_NE(probe.port, 0);
  // The listener is there to obtain a port number; it is closed before the demo starts so that the
  // demo can bind the same one.
  const int port = probe.port;
  probe.close();
  DemoRun r;
  std::thread child([&] {
    r = run_demo(dir.path(), {"--window", "--frames", "90", "--tcp-observe", std::to_string(port), "--save", "s.sav"});
  });
  {
    test::Client c(port);
    ASSERT_TRUE(c.connected());
    const std::string status = c.ask("{\"cmd\":\"run_status\"}");
    EXPECT_EQ(status.rfind("{\"ok\":true,\"run\":\"windowed\",\"parked\":false,\"pc\":\"0x", 0), 0u) << status;
    EXPECT_EQ(c.ask("{\"cmd\":\"step\"}"), "{\"ok\":false,\"error\":\"step callback not wired\"}");
    const std::string path = dir.file("o.state");
    // The file is looked for as soon as the reply arrives, so the answer may be sent only once the
    // queued save has been carried out.
    EXPECT_EQ(c.ask("{\"cmd\":\"savestate_save\",\"path\":\"" + path + "\"}").rfind("{\"ok\":true", 0), 0u);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(c.ask("{\"cmd\":\"savestate_load\",\"path\":\"" + path + "\"}").rfind("{\"ok\":true", 0), 0u);
  }
  // The child thread writes r, so nothing may read it before this join.
  child.join();
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("[halvern:runtime] windowed observe TCP on 127.0.0.1:" + std::to_string(port) +
                       " (reads, touch_*, game commands, queued savestates; no step)\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("observer_savestate_saved path=\"" + dir.file("o.state") + "\" ok=1\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("observer_savestate_loaded path=\"" + dir.file("o.state") + "\" ok=1\n"), std::string::npos);
}

}  // namespace
}  // namespace halvern
