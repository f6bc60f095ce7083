// Whole headless runs of the scrolling guest in a 400-pixel view: the active sidecar shows in
// the side margins the world columns a wider screen would show, leaves no trace in what the
// guest can see, and writes its report only when asked.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/widescreen/ws_sidecar.h"
#include "frontend/test_files.h"
#include "gba/bus/gba_bus.h"
#include "gba/digest/digest.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/frontend/run_game.h"
#include "support/guest_image.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;

std::string sha1_of(const std::vector<std::uint8_t>& bytes) { return gba::sha1(bytes.data(), bytes.size()).hex(); }

std::string hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// Everything the guest can observe, hashed at every frame start.
std::vector<u64> g_frame_hashes;
u64 fnv(u64 h, const void* p, size_t n) {
  const u8* b = static_cast<const u8*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  return h;
}
void hash_guest_state(const void*) {
  const gba::GbaBus* bus = active_bus();
  u64 h = 0xCBF29CE484222325ull;
  h = fnv(h, &g_cpu, sizeof g_cpu);
  h = fnv(h, bus->ewram, sizeof bus->ewram);
  h = fnv(h, bus->iwram, sizeof bus->iwram);
  h = fnv(h, bus->vram, sizeof bus->vram);
  h = fnv(h, bus->pal, sizeof bus->pal);
  h = fnv(h, bus->oam, sizeof bus->oam);
  h = fnv(h, bus->io.regs, sizeof bus->io.regs);
  h = fnv(h, &g_runtime_cycles, sizeof g_runtime_cycles);
  g_frame_hashes.push_back(h);
}

const char* const kVars[] = {"HALVERN_WS_WIP",         "HALVERN_WS_SIDECAR",         "HALVERN_WS_SC_DRAWMETATILE",
                             "HALVERN_WS_SC_TILEMAP_PTRS", "HALVERN_WS_SC_MAPHEADER", "HALVERN_WS_SC_GMAIN",
                             "HALVERN_WS_SC_CB2_OVERWORLD", "HALVERN_WS_SC_ACTIVE",   "HALVERN_WS_SC_CURCOORDS",
                             "HALVERN_WS_SC_DUMP"};

struct ScrollRun {
  test::TempDir dir;
  std::string out, err, save;
  std::vector<u64> hashes;
  int rc = -1;

  // tilemap_ptrs, when given, replaces the guest's own table address; active picks the mode.
  void run(bool sidecar, bool dump, int frames, const char* tilemap_ptrs = nullptr, bool active = true) {
    const test::GuestSymbols sym("wide_scroll");
    for (const char* v : kVars) unsetenv(v);
    ws_sidecar_internal::disarm();
    if (sidecar) {
      setenv("HALVERN_WS_WIP", "1", 1);
      setenv("HALVERN_WS_SIDECAR", "1", 1);
      setenv("HALVERN_WS_SC_DRAWMETATILE", hex(sym.at("draw_metatile")).c_str(), 1);
      setenv("HALVERN_WS_SC_TILEMAP_PTRS", tilemap_ptrs ? tilemap_ptrs : hex(sym.at("g_tilemaps")).c_str(), 1);
      setenv("HALVERN_WS_SC_MAPHEADER", hex(sym.at("g_map_header")).c_str(), 1);
      setenv("HALVERN_WS_SC_GMAIN", hex(sym.at("g_main")).c_str(), 1);
      setenv("HALVERN_WS_SC_CB2_OVERWORLD", hex(sym.at("overworld_callback")).c_str(), 1);
      setenv("HALVERN_WS_SC_CURCOORDS", hex(sym.at("g_camera")).c_str(), 1);
      setenv("HALVERN_WS_SC_ACTIVE", active ? "1" : "0", 1);
    }
    if (dump) setenv("HALVERN_WS_SC_DUMP", dir.file("report.txt").c_str(), 1);
    const std::string rom = test::guest_path("wide_scroll", ".gba");
    const std::string bios = test::guest_path("test_bios", ".gba");
    const std::string rom_sha1 = sha1_of(test::read_binary(rom));
    std::vector<std::string> list = {dir.file("prog"), "--rom", rom, "--bios", bios, "--bios-sha1",
                                     sha1_of(test::read_binary(bios)), "--save", dir.file("s.sav"), "--no-window",
                                     "--frames", std::to_string(frames), "--view-width", "400", "--dump-png",
                                     dir.file("final.png")};
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    RunOptions options;
    options.rom_sha1 = rom_sha1.c_str();
    options.max_view_width = 400;
    options.on_frame_start = hash_guest_state;
    g_frame_hashes.clear();
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    rc = run_game(static_cast<int>(argv.size()), argv.data(), options);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    fs::current_path(cwd);
    hashes = g_frame_hashes;
    save = test::read_text(dir.file("s.sav"));
    for (const char* v : kVars) unsetenv(v);
    ws_sidecar_internal::disarm();
  }
  u32 cam_x() const { return static_cast<u8>(save[4]) | static_cast<u8>(save[5]) << 8; }
  u32 cam_y() const { return static_cast<u8>(save[6]) | static_cast<u8>(save[7]) << 8; }
};

// The red level the guest's palette gives world tile (wx, wy).
int expected_red(s32 wx, s32 wy) {
  const u32 index = 1 + static_cast<u32>(wx + 2 * wy + 7) % 15u;
  const u32 r5 = 2 * index;
  return static_cast<int>(r5 << 3 | r5 >> 2);
}

TEST(SidecarRun, MarginsShowTheWorldAWiderScreenWouldShow) {
  ScrollRun r;
  r.run(true, false, 60);
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  ASSERT_EQ(r.save.substr(0, 4), "WSC1");
  EXPECT_NE(r.err.find("[ws-sidecar] armed: DrawMetatileAt="), std::string::npos) << r.err;
  // Its per-frame work happens between steps: no present-in-place while it runs.
  EXPECT_EQ(r.err.find("present-in-place ON"), std::string::npos) << r.err;
  int w = 0, h = 0, n = 0;
  u8* px = stbi_load(r.dir.file("final.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 160);
  const s32 w0x = 2 * static_cast<s32>(r.cam_x()) - 14, w0y = 2 * static_cast<s32>(r.cam_y()) - 9;
  auto red = [&](int x, int y) { return px[(y * w + x + 80) * 3]; };
  auto floor8 = [](int v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); };
  int checked = 0;
  for (int y = 0; y < 160; y += 5) {
    // Each fill covers four metatiles on the left (64 pixels) and five on the right (80); the
    // leftmost 16 pixels come from fills made before the camera last moved.
    for (int x = -80; x < 320; x += 3) {
      SCOPED_TRACE(testing::Message() << "x=" << x << " y=" << y);
      ASSERT_EQ(red(x, y), expected_red(w0x + floor8(x), w0y + y / 8));
      ++checked;
    }
  }
  EXPECT_GT(checked, 3000);
  stbi_image_free(px);
}

TEST(SidecarRun, ShadowFillsLeaveNoTraceInWhatTheGuestSees) {
  // The run stops right after its last frame, where the guest has already scrolled for the
  // next; a count whose last VBlank moves no camera, so that the picture drawn afresh with the
  // margins and the latched one without them show the same frame.
  ScrollRun with, without;
  with.run(true, false, 41);
  without.run(false, false, 41);
  ASSERT_EQ(with.rc, 0) << with.err;
  ASSERT_EQ(without.rc, 0) << without.err;
  ASSERT_GE(with.hashes.size(), 41u);
  EXPECT_EQ(with.hashes, without.hashes);
  EXPECT_EQ(with.save, without.save);
  // Without the sidecar the margins show the ring map's wrapped columns instead.
  int w = 0, h = 0, n = 0;
  u8* a = stbi_load(with.dir.file("final.png").c_str(), &w, &h, &n, 3);
  u8* b = stbi_load(without.dir.file("final.png").c_str(), &w, &h, &n, 3);
  ASSERT_TRUE(a && b);
  EXPECT_NE(std::memcmp(a, b, static_cast<size_t>(w) * h * 3), 0);
  // The native picture is the same.
  for (int y = 0; y < h; ++y) ASSERT_EQ(std::memcmp(a + (y * w + 80) * 3, b + (y * w + 80) * 3, 240 * 3), 0) << y;
  stbi_image_free(a);
  stbi_image_free(b);
}

TEST(SidecarRun, ReportIsWrittenAtExitOnlyWhenAsked) {
  ScrollRun asked, not_asked;
  asked.run(true, true, 20);
  not_asked.run(true, false, 20);
  ASSERT_EQ(asked.rc, 0) << asked.err;
  const std::string report = test::read_text(asked.dir.file("report.txt"));
  EXPECT_EQ(report.rfind("# widescreen sidecar verify report\ndraws=", 0), 0u) << report;
  EXPECT_NE(report.find("extra_px=80\n"), std::string::npos) << report;
  EXPECT_NE(report.find("SUMMARY: span=50  resolved_from_cache="), std::string::npos) << report;
  EXPECT_NE(asked.err.find("[ws-sidecar] wrote " + asked.dir.file("report.txt")), std::string::npos) << asked.err;
  EXPECT_FALSE(fs::exists(not_asked.dir.file("report.txt")));
  EXPECT_EQ(not_asked.err.find("[ws-sidecar] wrote"), std::string::npos);
}

// Table addresses whose words run past 0xFFFFFFFF: the passive copy reads nothing there and
// the active fill redirects no word (0xFFFFFFF9 + 4 is the last word that would wrap).
TEST(SidecarRun, TileMapTablesAtTheTopOfTheAddressSpaceTouchNoHostMemory) {
  const struct {
    const char* ptrs;
    bool active;
  } cases[] = {{"0xFFFFFFFF", false}, {"0xFFFFFFFD", false}, {"0xFFFFFFF9", true}, {"0xFFFFFFFD", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ptrs << (c.active ? " active" : " passive"));
    ScrollRun r;
    r.run(true, false, 3, c.ptrs, c.active);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("[ws-sidecar] armed: DrawMetatileAt=")), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace halvern
