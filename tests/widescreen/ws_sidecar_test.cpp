// The sidecar's own logic over a bare bus: arming, the draw hook's owner grid, guest reads,
// the passive copy, the overworld switch and the provider before any fill.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "debug/widescreen/ws_sidecar.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/ppu_wide.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"

namespace halvern {
namespace {

using namespace ws_sidecar_internal;

const char* const kVars[] = {"HALVERN_WS_SIDECAR",      "HALVERN_WS_SC_DRAWMETATILE", "HALVERN_WS_SC_TILEMAP_PTRS",
                             "HALVERN_WS_SC_MAPHEADER", "HALVERN_WS_SC_GMAIN",        "HALVERN_WS_SC_CB2_OVERWORLD",
                             "HALVERN_WS_SC_ACTIVE",    "HALVERN_WS_SC_LOGDM",        "HALVERN_WS_SC_CURCOORDS",
                             "HALVERN_WS_SC_CENTERX",   "HALVERN_WS_SC_CENTERY",      "HALVERN_WS_SC_C2X",
                             "HALVERN_WS_SC_C2Y",       "HALVERN_WS_SC_DUMP"};

class Sidecar : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) unsetenv(v);
    disarm();
    g_runtime_fn_entry_hook = nullptr;
    g_ws_tilemap_provider = nullptr;
    g_ws_pillarbox = 0;
    bus = std::make_unique<gba::GbaBus>();
    set_active_bus(bus.get());
  }
  void TearDown() override {
    set_active_bus(nullptr);
    disarm();
    for (const char* v : kVars) unsetenv(v);
    g_ws_pillarbox = 0;
  }
  std::string arm(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [k, v] : vars) setenv(k, v, 1);
    testing::internal::CaptureStderr();
    ws_sidecar_init_from_env();
    return testing::internal::GetCapturedStderr();
  }
  void put16(u32 a, u16 v) {
    u8* p = a >= 0x06000000 ? bus->vram + (a - 0x06000000) : a >= 0x03000000 ? bus->iwram + (a - 0x03000000)
                                                                               : bus->ewram + (a - 0x02000000);
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
  }
  void put32(u32 a, u32 v) {
    put16(a, static_cast<u16>(v));
    put16(a + 2, static_cast<u16>(v >> 16));
  }
  std::unique_ptr<gba::GbaBus> bus;
};

TEST_F(Sidecar, ArmsOnlyWhenSwitchedOnAndGivenTheRoutineAndTheTileMaps) {
  EXPECT_EQ(arm({}), "");
  EXPECT_FALSE(ws_sidecar_enabled());
  EXPECT_EQ(arm({{"HALVERN_WS_SIDECAR", "0"}, {"HALVERN_WS_SC_DRAWMETATILE", "0x08000101"}}), "");
  EXPECT_EQ(arm({{"HALVERN_WS_SIDECAR", "1"}}),
            "[ws-sidecar] NOT armed: need HALVERN_WS_SC_DRAWMETATILE and _TILEMAP_PTRS\n");
  EXPECT_FALSE(ws_sidecar_enabled());
  EXPECT_EQ(g_runtime_fn_entry_hook, nullptr);

  g_runtime_fn_entry_hook = [](u32) {};
  EXPECT_EQ(arm({{"HALVERN_WS_SC_DRAWMETATILE", "0x08000101"}, {"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000100"}}),
            "[ws-sidecar] WARNING: fn-entry hook already installed by another probe; sidecar overriding\n"
            "[ws-sidecar] armed: DrawMetatileAt=0x08000100 tilemap_ptrs=0x03000100 cache=64x32\n");
  EXPECT_TRUE(ws_sidecar_enabled());
  EXPECT_FALSE(ws_sidecar_active_mode());
  EXPECT_EQ(g_runtime_fn_entry_hook, ws_sidecar_fn_entry_hook);
  EXPECT_EQ(g_ws_tilemap_provider, ws_sidecar_provider_adapter);
  // Once armed, arming again does nothing.
  EXPECT_EQ(arm({{"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000200"}}), "");
}

TEST_F(Sidecar, DrawHookRecordsTheMetatileInFourOwnerSlotsWrappingTheGrid) {
  arm({{"HALVERN_WS_SIDECAR", "1"}, {"HALVERN_WS_SC_DRAWMETATILE", "0x08000100"}, {"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000100"}});
  g_cpu.R[1] = 1023 + 1024;
  g_cpu.R[2] = 5;
  g_cpu.R[3] = static_cast<u32>(-2);
  ws_sidecar_fn_entry_hook(0x08000102);  // another function: one comparison, nothing recorded
  EXPECT_EQ(draws(), 0u);
  ws_sidecar_fn_entry_hook(0x08000100);
  EXPECT_EQ(draws(), 1u);
  const Owner* o = owners();
  const struct {
    u32 slot;
    s16 wx, wy;
  } want[] = {{1023, 10, -4}, {0, 11, -4}, {31, 10, -3}, {32, 11, -3}};
  for (const auto& w : want) {
    EXPECT_TRUE(o[w.slot].valid) << w.slot;
    EXPECT_EQ(o[w.slot].wx, w.wx) << w.slot;
    EXPECT_EQ(o[w.slot].wy, w.wy) << w.slot;
  }
  EXPECT_FALSE(o[1].valid);
}

TEST_F(Sidecar, GuestReadsTakeOnlyPlainRamWithoutMirrors) {
  put16(0x0203FFFE, 0xBEEF);
  put16(0x03007FFE, 0x1234);
  put16(0x06017FFE, 0x5678);
  put16(0x02000000, 0x0A0B);
  const struct {
    u32 address, want;
  } reads[] = {
      {0x02000000, 0x0A0B},     {0x0203FFFE, 0xBEEF}, {0x0203FFFF, 0},  // a halfword across the end
      {0x03007FFE, 0x1234},     {0x03007FFF, 0},      {0x06017FFE, 0x5678},
      {0x06018000, 0},          {0x02040000, 0},  // the EWRAM mirror
      {0x08000000, 0},          {0x01FFFFFF, 0},
      {0xFFFFFFFF, 0},          {0xFFFFFFFD, 0},      {0xFFFFFFFE, 0},  // one past them wraps to 0
  };
  for (const auto& r : reads) EXPECT_EQ(rd16(r.address), r.want) << std::hex << r.address;
  EXPECT_EQ(rd32(0x0203FFFE), 0x0000BEEFu);
  EXPECT_EQ(rd32(0x0203FFFF), 0u);
  EXPECT_EQ(rd32(0xFFFFFFFD), 0u);
  EXPECT_EQ(rd32(0xFFFFFFFE), 0u);
  set_active_bus(nullptr);
  EXPECT_EQ(rd16(0x03007FFE), 0u);
}

// A buffer address read from guest RAM is guest data: one near the top of the address space
// must read as nothing, never as host memory past the arrays.
TEST_F(Sidecar, PassiveCopyFromABufferNearTheTopOfTheAddressSpaceReadsNothing) {
  arm({{"HALVERN_WS_SIDECAR", "1"}, {"HALVERN_WS_SC_DRAWMETATILE", "0x08000100"}, {"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000100"}});
  put32(0x03000100, 0xFFFFF801);  // cell 1023 lands on 0xFFFFFFFF
  put32(0x03000104, 0xFFFFF7FF);  // and on 0xFFFFFFFD
  put32(0x03000108, 0x02000000);
  put16(0x02000000 + 2 * 1023, 0x3333);
  g_cpu.R[1] = 990;  // cells 990, 991, 1022 and 1023
  g_cpu.R[2] = 0;
  g_cpu.R[3] = 0;
  ws_sidecar_fn_entry_hook(0x08000100);
  ws_sidecar_sync_frame();
  u16 e = 0xFFFF;
  u32 tag = 0;
  ASSERT_TRUE(cache_cell(1, 1, 1, &e, &tag));  // cell 1023 owns world tile (1, 1)
  EXPECT_EQ(e, 0);
  ASSERT_TRUE(cache_cell(2, 1, 1, &e, &tag));
  EXPECT_EQ(e, 0);
  ASSERT_TRUE(cache_cell(3, 1, 1, &e, &tag));
  EXPECT_EQ(e, 0x3333);
}

// Metatile coordinates are whatever the guest left in R2 and R3; the world tiles keep their
// low 16 bits, computed without signed overflow.
TEST_F(Sidecar, DrawHookTakesAnyRegisterValueAsMetatileCoordinates) {
  arm({{"HALVERN_WS_SIDECAR", "1"},
       {"HALVERN_WS_SC_DRAWMETATILE", "0x08000100"},
       {"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000100"},
       {"HALVERN_WS_SC_LOGDM", "1"}});
  const struct {
    u32 r2, r3;
    s16 wx, wy;
  } cases[] = {{0x40000000u, 0x7FFFFFFFu, 0, -2}, {0x80000000u, 0xC0000000u, 0, 0}, {0xFFFFFFFFu, 0x00008000u, -2, 0}};
  for (const auto& c : cases) {
    g_cpu.R[1] = 0;
    g_cpu.R[2] = c.r2;
    g_cpu.R[3] = c.r3;
    testing::internal::CaptureStderr();
    ws_sidecar_fn_entry_hook(0x08000100);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("[ws-dm] off=0 col=0 row=0 mtx=", 0), 0u) << log;
    const Owner* o = owners();
    EXPECT_EQ(o[0].wx, c.wx) << std::hex << c.r2;
    EXPECT_EQ(o[0].wy, c.wy) << std::hex << c.r3;
    EXPECT_EQ(o[33].wx, static_cast<s16>(c.wx + 1)) << std::hex << c.r2;
    EXPECT_EQ(o[33].wy, static_cast<s16>(c.wy + 1)) << std::hex << c.r3;
  }
}

TEST_F(Sidecar, PassiveCopyFillsTheCacheButTheProviderStillAnswersNothing) {
  arm({{"HALVERN_WS_SIDECAR", "1"}, {"HALVERN_WS_SC_DRAWMETATILE", "0x08000100"}, {"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000100"}});
  ws_sidecar_sync_frame();  // no buffer address yet: no copy counted
  put32(0x03000100, 0x02000000);
  put32(0x03000104, 0x02000800);
  put32(0x03000108, 0x02001000);
  g_cpu.R[1] = 33;
  g_cpu.R[2] = 3;
  g_cpu.R[3] = 1;
  ws_sidecar_fn_entry_hook(0x08000100);
  put16(0x02000000 + 2 * 33, 0x1111);
  put16(0x02000800 + 2 * 34, 0x2222);
  put16(0x02001000 + 2 * 66, 0x3333);
  ws_sidecar_sync_frame();
  EXPECT_EQ(cache_fills(), 4u);
  u16 e = 0;
  u32 tag = 0;
  ASSERT_TRUE(cache_cell(1, 2, 6, &e, &tag));
  EXPECT_EQ(e, 0x1111);
  EXPECT_EQ(tag, 0xFFFFFFFFu);  // world tags belong to the active fill
  ASSERT_TRUE(cache_cell(2, 2, 7, &e, &tag));
  EXPECT_EQ(e, 0x2222);
  ASSERT_TRUE(cache_cell(3, 3, 7, &e, &tag));
  EXPECT_EQ(e, 0x3333);
  EXPECT_FALSE(cache_cell(1, 0, 0, &e, &tag));
  // No camera yet: every margin pixel stays transparent, BG0 always.
  u16 entry = 0;
  EXPECT_EQ(ws_sidecar_provider_adapter(1, -8, 0, &entry), 0);
  EXPECT_EQ(ws_sidecar_provider_adapter(0, -8, 0, &entry), 0);
  EXPECT_EQ(g_prov_calls, 2u);
  EXPECT_EQ(g_prov_hits, 0u);
}

TEST_F(Sidecar, ActiveFillPillarboxesOutsideTheOverworldAndClearsItInside) {
  arm({{"HALVERN_WS_SIDECAR", "1"},
       {"HALVERN_WS_SC_DRAWMETATILE", "0x08000100"},
       {"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000100"},
       {"HALVERN_WS_SC_MAPHEADER", "0x03000200"},
       {"HALVERN_WS_SC_GMAIN", "0x03000300"},
       {"HALVERN_WS_SC_CB2_OVERWORLD", "0x08000401"},
       {"HALVERN_WS_SC_ACTIVE", "1"},
       {"HALVERN_WS_SC_CENTERX", "0"}});
  EXPECT_TRUE(ws_sidecar_active_mode());
  put32(0x03000304, 0x08000501);  // some other main callback
  ws_sidecar_active_fill();
  EXPECT_EQ(g_ws_pillarbox, 1);
  EXPECT_EQ(active_calls(), 0u);
  EXPECT_EQ(cache_fills(), 0u);
  put32(0x03000304, 0x08000401);
  ws_sidecar_active_fill();  // overworld again; without a camera address nothing is drawn
  EXPECT_EQ(g_ws_pillarbox, 0);
  s32 x = 0, y = 0;
  EXPECT_FALSE(camera(&x, &y));
  EXPECT_EQ(active_calls(), 0u);
}

TEST_F(Sidecar, DumpNeedsAnArmedSidecarAndAPath) {
  EXPECT_FALSE(ws_sidecar_dump("/tmp/never-written", 0));
  arm({{"HALVERN_WS_SIDECAR", "1"}, {"HALVERN_WS_SC_DRAWMETATILE", "0x08000100"}, {"HALVERN_WS_SC_TILEMAP_PTRS", "0x03000100"}});
  EXPECT_FALSE(ws_sidecar_dump("", 0));
  EXPECT_FALSE(ws_sidecar_dump(nullptr, 0));
  EXPECT_FALSE(ws_sidecar_dump("/nonexistent-folder/report.txt", 0));
  set_active_bus(nullptr);
  EXPECT_FALSE(ws_sidecar_dump("/tmp/never-written", 0));
}

}  // namespace
}  // namespace halvern
