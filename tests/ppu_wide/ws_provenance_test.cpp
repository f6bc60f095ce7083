// Tilemap-provenance probe: arming, the owner grid, the report text and the entry hook.
#include "gba/ppu/wide/ws_provenance.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"

namespace {

namespace pi = halvern::ws_provenance_internal;

// Fixture for the probe tests. The probe keeps its armed state, owner grid and draw count outside
// the fixture, and a second arming is refused, so a test that arms depends on the disarm before
// it. The report's inputs are plain byte buffers here, which lets tests set registers and memory
// without a running console.
class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    pi::disarm();
    char pattern[] = "/tmp/ws_probe_XXXXXX";
    // mkdtemp writes the generated name back into its argument, so the pattern must be a writable
    // array and is copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    pi::disarm();
    // The report goes first because std::remove deletes a directory only when it is empty. In
    // tests that wrote no report this call just fails, and its result is ignored.
    std::remove(report_path().c_str());
    std::remove(dir_.c_str());
  }
  std::string report_path() const { return dir_ + "/report.txt"; }
  // Writes the report to disk and returns its exact bytes, read in binary mode. A refused write is
  // recorded as a failure but does not stop the test.
  std::string report(int extra_px) {
    EXPECT_TRUE(halvern::ws_provenance_write_report(report_path().c_str(), extra_px, io.data(), iwram.data()));
    std::ifstream in(report_path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Stores a halfword low byte first, at an offset from the start of the I/O registers.
  void reg(u32 off, u16 v) {
    io[off] = static_cast<u8>(v);
    io[off + 1] = static_cast<u8>(v >> 8);
  }
  // The parameter order differs from the settings order, which is routine, camera, gmain, cb2.
  // Stderr is captured so the arming message stays out of the test output. The routine address has
  // bit 0 set, as a Thumb pointer does.
  static void arm(u32 gmain = 0, u32 cb2 = 0, u32 camera = 0) {
    testing::internal::CaptureStderr();
    ASSERT_TRUE(halvern::ws_provenance_arm({0x08001235, camera, gmain, cb2}));
    testing::internal::GetCapturedStderr();
  }

  std::string dir_;
  std::vector<u8> io = std::vector<u8>(0x400);
  // 32 KB, standing for 0x03000000 to 0x03007FFF; report addresses outside that range read as
  // zero.
  std::vector<u8> iwram = std::vector<u8>(0x8000);
};

TEST_F(Probe, ArmsOnlyWithARoutineAddress) {
  testing::internal::CaptureStderr();
  // A zero routine address refuses arming even though the other three settings are nonzero, and
  // nothing is printed.
  EXPECT_FALSE(halvern::ws_provenance_arm({0, 1, 2, 3}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(halvern::ws_provenance_armed());

  testing::internal::CaptureStderr();
  EXPECT_TRUE(halvern::ws_provenance_arm({0x08001235, 0x03000010, 0x03001000, 0x08123457}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ws-probe] armed: DrawMetatileAt=0x08001234 fieldcamera=0x03000010 gmain=0x03001000 "
            "cb2_overworld=0x08123456\n");
  // Bit 0 is cleared when arming, so 0x08001235 is kept as 0x08001234, the form the entry hook
  // compares with.
  EXPECT_EQ(pi::g_dm_pc, 0x08001234u);
  EXPECT_FALSE(halvern::ws_provenance_arm({0x08005000, 0, 0, 0}));  // once only
  EXPECT_EQ(pi::g_dm_pc, 0x08001234u);
}

TEST_F(Probe, SettingsComeFromTheEnvironment) {
  const struct {
    const char* value;  // nullptr: unset
    u32 expected;
  } cases[] = {{"0x08001235", 0x08001235}, {"0", 0}, {"", 0}, {nullptr, 0}, {"010", 8}};
  // Unset, empty and "0" all give zero, which leaves the probe unarmed. A leading zero means
  // octal, so "010" is 8. Bit 0 survives here, since it is arming that clears it.
  for (const auto& c : cases) {
    if (c.value)
      setenv("HALVERN_WS_PROBE_DRAWMETATILE", c.value, 1);
    else
      unsetenv("HALVERN_WS_PROBE_DRAWMETATILE");
    setenv("HALVERN_WS_PROBE_GMAIN", "0x03001000", 1);
    const halvern::WsProvenanceSettings s = halvern::ws_provenance_settings_from_env();
    EXPECT_EQ(s.draw_metatile, c.expected) << (c.value ? c.value : "unset");
    EXPECT_EQ(s.gmain, 0x03001000u);
  }
  unsetenv("HALVERN_WS_PROBE_DRAWMETATILE");
  unsetenv("HALVERN_WS_PROBE_GMAIN");
}

TEST_F(Probe, DrawWritesFourCellsModuloTheMap) {
  arm();
  // The offset is 2047, which wraps to cell 1023. The 2 x 2 block adds 0, 1, 32 and 33 modulo
  // 1024, giving 1023, 0, 31 and 32. World coordinates are cut to 16 signed bits: 0x12345 becomes
  // 0x2345 and 0xFFFF becomes -1.
  halvern::ws_provenance_record_draw(1023 | 0x400, 0x12345, 0xFFFF);
  const pi::Owner* o = pi::owners();
  for (u32 c : {1023u, 0u, 31u, 32u}) {
    EXPECT_EQ(o[c].valid, 1) << c;
    EXPECT_EQ(o[c].wx, 0x2345) << c;
    EXPECT_EQ(o[c].wy, -1) << c;
  }
  EXPECT_EQ(o[1].valid, 0);
  EXPECT_EQ(o[33].valid, 0);
  EXPECT_EQ(pi::draws(), 1u);
}

TEST_F(Probe, ReportRefusesWithoutArmingPathOrMemory) {
  // All arguments are good here, so the refusal can come only from the probe being unarmed. After
  // arming, the calls below spoil one argument at a time.
  EXPECT_FALSE(halvern::ws_provenance_write_report(report_path().c_str(), 0, io.data(), iwram.data()));
  arm();
  EXPECT_FALSE(halvern::ws_provenance_write_report("", 0, io.data(), iwram.data()));
  EXPECT_FALSE(halvern::ws_provenance_write_report(nullptr, 0, io.data(), iwram.data()));
  EXPECT_FALSE(halvern::ws_provenance_write_report(report_path().c_str(), 0, nullptr, iwram.data()));
  EXPECT_FALSE(halvern::ws_provenance_write_report((dir_ + "/missing/r.txt").c_str(), 0, io.data(), iwram.data()));
}

TEST_F(Probe, ReportWithoutDrawsListsUntrackedColumns) {
  // With the record outside IWRAM, callback2 is reported as zero and the overworld state as
  // unknown, although a callback to compare with was given.
  arm(0x02000000, 0x08000001);  // main-state record outside IWRAM
  reg(0, 0x1F40);
  const std::string r = report(0);
  const std::string head =
      "# widescreen tilemap-provenance report\n"
      "DrawMetatileAt=0x08001234  draws_recorded=0  extra_px=0\n"
      "DISPCNT=0x1F40  mode=0\n"
      "BG0 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n"
      "BG1 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n"
      "BG2 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n"
      "BG3 HOFS=0 VOFS=0 (tilecol=0 tilerow=0)\n"
      "gMain.callback2=0x00000000  overworld=no/unknown\n"
      "\n# owner-grid coherence (valid slots only)\n"
      "valid_slots=0/1024  incoherent_cols=0  incoherent_rows=0\n"
      "\n# expanded-span alias map: BG1, base_col=0 base_row=0 ref_world_x=0 extra_tiles=0\n"
      "# o  tmap_col  owner(wx,wy)  expected_wx  status\n"
      "   0        0   (0,0)  0  MAGENTA(untracked)\n"
      "   1        1   (0,0)  0  MAGENTA(untracked)\n"
      "   2        2   (0,0)  1  MAGENTA(untracked)\n";
  // The expected world x rises by one every two columns because a metatile is two tiles wide, so
  // column 29 expects 14. The owner prints as (0,0) in unwritten cells; it is the valid flag that
  // makes them untracked.
  EXPECT_EQ(r.substr(0, head.size()), head);
  EXPECT_NE(r.find("  29       29   (0,0)  14  MAGENTA(untracked)\n\nSUMMARY: span=30 tiles  green=0  alias=0  "
                   "wrong=0  untracked=30\n"
                   "  central(30 tiles): correct=0 incorrect=30   margins(0 tiles): seam(alias|wrong|untracked)=0\n"),
            std::string::npos)
      << r;
  EXPECT_EQ(r.find("<margin>"), std::string::npos);
}

// Row 0 holds world columns 100 + c / 2 at tile-map column c; BG1 at tile column 20 with 60
// margin pixels a side: j = 12..57, columns 12..31 match, 0..11 (j 32..43) are wrong, and j 44..57
// come round to columns already seen.
TEST_F(Probe, ReportSortsTheWideSpanIntoOkWrongAndAlias) {
  arm(0x03001000, 0x08123456, 0x03007FF0);
  // Sixteen draws fill rows 0 and 1, 64 cells in all. The two draws below add 8 more, which gives
  // 72 valid slots and 18 draws.
  for (u32 c = 0; c < 32; c += 2) halvern::ws_provenance_record_draw(c, 100 + c / 2, 7);
  // Rows 10 and 11: columns 0 and 1 get another world x, the two metatiles different world y.
  halvern::ws_provenance_record_draw(10 * 32 + 0, 1, 99);
  // World x 102 agrees with what column 4 already holds, so only columns 0 and 1 become
  // incoherent. World y 98 beside 99 makes rows 10 and 11 incoherent.
  halvern::ws_provenance_record_draw(10 * 32 + 4, 102, 98);
  // BG1 HOFS 160 is tile column 20, whose owner is world x 100 + 20 / 2 = 110, the reference for
  // the span. VOFS 3 is still within tile row 0.
  reg(0x14, 160);
  reg(0x16, 3);
  // The callback is read from gmain + 4 as a little-endian word, 0x08123457. It matches the
  // configured 0x08123456 because bit 0 is ignored.
  iwram[0x1004] = 0x57;
  iwram[0x1005] = 0x34;
  iwram[0x1006] = 0x12;
  iwram[0x1007] = 0x08;
  iwram[0x7FF0] = 0xCD;
  iwram[0x7FF1] = 0xAB;
  testing::internal::CaptureStderr();
  // 60 pixels round up to 8 tiles a side, so the span is 30 + 16 = 46 tiles, from -8 to 37. Of the
  // central 30, the first 12 are correct; the left margin is correct and the 8 right margin tiles
  // are aliases. A column met a second time counts as alias even when its owner is also wrong, as
  // at 36.
  const std::string r = report(60);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ws-probe] wrote " + report_path() + " (draws=18 alias=14)\n");
  const char* expected_lines[] = {
      "DrawMetatileAt=0x08001234  draws_recorded=18  extra_px=60\n",
      "BG1 HOFS=160 VOFS=3 (tilecol=20 tilerow=0)\n",
      "gMain.callback2=0x08123457  overworld=YES\n",
      // 0x03007FF0 .. 0x03007FFF are in IWRAM, the rest of the twelve halfwords are not.
      "gFieldCamera @0x03007FF0: ABCD 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000\n",
      "valid_slots=72/1024  incoherent_cols=2  incoherent_rows=2\n",
      "# expanded-span alias map: BG1, base_col=20 base_row=0 ref_world_x=110 extra_tiles=8\n",
      "  -8       12   (106,7)  106  green(ok)  <margin>\n",
      "   0       20   (110,7)  110  green(ok)\n",
      "   4       24   (112,7)  112  green(ok)\n",
      "  12        0   (100,7)  116  RED(wrong-owner)\n",
      "  36       24   (112,7)  128  YELLOW(alias)  <margin>\n",
      "  37       25   (112,7)  128  YELLOW(alias)  <margin>\n",
      "SUMMARY: span=46 tiles  green=20  alias=14  wrong=12  untracked=0\n",
      "  central(30 tiles): correct=12 incorrect=18   margins(16 tiles): seam(alias|wrong|untracked)=8\n",
      "  central correct + margin seam confirms: the central 240px view is\n"
      "  faithful, but every margin tile is alias/wrong/untracked \xE2\x80\x94 the 256px\n"
      "  ring cannot supply a 360-px span. Step C extended-tilemap injection is\n"
      "  required (camera panning alone cannot fix it: text BGs wrap mod 256).\n",
  };
  for (const char* line : expected_lines) EXPECT_NE(r.find(line), std::string::npos) << line << "\n--- in ---\n" << r;
  EXPECT_EQ(r.find("  38 "), std::string::npos);  // the span ends at extra_tiles + 29
}

TEST_F(Probe, EntryHookRecordsOnlyTheDrawRoutine) {
  setenv("HALVERN_WS_PROBE_DRAWMETATILE", "0x08001235", 1);
  // Initialisation replaces this global hook, so the earlier value is kept and put back at the end
  // for later tests.
  const RuntimeFnEntryHook before = g_runtime_fn_entry_hook;
  testing::internal::CaptureStderr();
  halvern::ws_provenance_init_from_env();
  testing::internal::GetCapturedStderr();
  unsetenv("HALVERN_WS_PROBE_DRAWMETATILE");
  ASSERT_TRUE(halvern::ws_provenance_armed());
  EXPECT_EQ(g_runtime_fn_entry_hook, &ws_prov_fn_entry_hook);
  g_cpu.R[1] = 5;
  g_cpu.R[2] = 40;
  g_cpu.R[3] = 9;
  // An entry two bytes past the routine must not count, even with the argument registers already
  // loaded.
  ws_prov_fn_entry_hook(0x08001236);
  EXPECT_EQ(pi::draws(), 0u);
  ws_prov_fn_entry_hook(0x08001234);
  EXPECT_EQ(pi::draws(), 1u);
  // R1 is the map offset and R2 the world x. Offset 5 covers cells 5, 6, 37 and 38, so this checks
  // the last cell of the block.
  EXPECT_EQ(pi::owners()[38].wx, 40);
  // The report needs the active bus.
  gba::GbaBus* saved = halvern::active_bus();
  // The dump takes its registers and memory from the active bus, so it must return false without
  // one, even while armed. The previous bus is restored straight afterwards.
  halvern::set_active_bus(nullptr);
  EXPECT_FALSE(halvern::ws_provenance_dump(report_path().c_str(), 0));
  halvern::set_active_bus(saved);
  g_runtime_fn_entry_hook = before;
}

}  // namespace
