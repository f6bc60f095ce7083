// The demo cartridge run headless end to end, and the runs that must refuse to start.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/host_window.h"
#include "host/host_window_backend.h"
#include "run/demo_process.h"
#include "runtime/core/runtime_api.h"
#include "debug/snapshot/save_state.h"
#include "runtime/core/clock.h"
#include "runtime/frontend/run_game.h"
#include "runtime/frontend/run_session.h"
#include "runtime/frontend/start_refusal.h"
#include "support/scoped_env.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::DemoRun;
using test::read_text;
using test::run_demo;
using test::TempDir;

const std::vector<std::string> kHeadless = {"--no-window", "--frames", "120", "--save", "s.sav", "--dump-png", "f.png"};

u32 boot_count(const std::string& save) {
  if (save.size() < 8 || save.substr(0, 4) != "HDB1") return 0;
  return static_cast<u8>(save[4]) | static_cast<u8>(save[5]) << 8 | static_cast<u8>(save[6]) << 16 |
         static_cast<u32>(static_cast<u8>(save[7])) << 24;
}

// The lines of out that start with one of the given keys, in their order.
std::vector<std::string> lines_with(const std::string& out, std::initializer_list<const char*> keys) {
  std::vector<std::string> found;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    for (const char* k : keys)
      if (line.rfind(k, 0) == 0) found.push_back(line);
    at = end + 1;
  }
  return found;
}

struct Rgb {
  u8 r, g, b;
  bool operator==(const Rgb&) const = default;
};

TEST(DemoRun, HeadlessRunCountsBootsInItsSaveAndDumpsTheFinalFrame) {
  TempDir dir;
  const std::string rom_sha1 = test::sha1_of(test::demo_rom());
  const std::string bios_sha1 = test::sha1_of(test::test_bios());

  DemoRun first = run_demo(dir.path(), kHeadless);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::vector<std::string> expected = {
      "bios_loaded sha1=" + bios_sha1 + " size=16384",
      "rom_loaded sha1=" + rom_sha1 + " size=" + std::to_string(test::demo_rom().size()) +
          " title=\"HALVERNDEMO\" code=HDMO entry=0x080000c0 save=SRAM signature=SRAM_V",
      "bios_backend=LLE (recompiled BIOS)",
      "force_interp=DISABLED",
      "bios_boot=LLE (real intro)",
      "save_flushed path=\"s.sav\" size=32768",
  };
  EXPECT_EQ(lines_with(first.out, {"bios_loaded", "rom_loaded", "bios_backend", "force_interp", "bios_boot",
                                   "save_loaded", "save_flushed"}),
            expected)
      << first.out;
  EXPECT_NE(first.err.find("cpu_backend=static-recompiled\n"), std::string::npos) << first.err;
  const std::regex final_line(
      "\nfinal_pc=0x[0-9a-f]{8} unmapped=0 io_unhandled=0 steps=[1-9][0-9]* cycles=[0-9]+ ppu_vcount=[0-9]+ "
      "ppu_frames=12[0-9] frames_presented=0\npal_nonzero=[0-9]+/1024 vram_nonzero=[0-9]+/98304 "
      "oam_nonzero=[0-9]+/1024\nself_heal_coverage=FULLY_STATIC [^\n]*\n$");
  EXPECT_TRUE(std::regex_search(first.out, final_line)) << first.out;

  const std::string save = read_text(dir.file("s.sav"));
  EXPECT_EQ(save.size(), 32768u);
  EXPECT_EQ(boot_count(save), 1u);
  EXPECT_FALSE(fs::exists(dir.file("s.sav.tmp")));

  // The final frame: sky, ground, white text and the red sprite where the demo starts it.
  int w = 0, h = 0, n = 0;
  u8* px = stbi_load(dir.file("f.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr) << stbi_failure_reason();
  ASSERT_EQ(w, 240);
  ASSERT_EQ(h, 160);
  auto at = [&](int x, int y) { return Rgb{px[(y * w + x) * 3], px[(y * w + x) * 3 + 1], px[(y * w + x) * 3 + 2]}; };
  const Rgb sky{0, 0, 255}, ground{0, 255, 0}, text{255, 255, 255}, sprite{255, 0, 0};
  EXPECT_EQ(at(0, 0), sky);
  EXPECT_EQ(at(239, 127), sky);
  EXPECT_EQ(at(0, 128), ground);
  EXPECT_EQ(at(239, 159), ground);
  for (int y = 76; y < 84; ++y)
    for (int x = 116; x < 124; ++x) ASSERT_EQ(at(x, y), sprite) << x << "," << y;
  EXPECT_EQ(at(115, 76), sky);
  EXPECT_EQ(at(124, 83), sky);
  int white = 0, other = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = at(x, y);
      if (c == text) white += y < 32;
      else if (!(c == sky || c == ground || c == sprite)) ++other;
    }
  EXPECT_GT(white, 100);  // the title and the boot counter
  EXPECT_EQ(other, 0);
  stbi_image_free(px);

  DemoRun second = run_demo(dir.path(), kHeadless);
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(lines_with(second.out, {"save_loaded"}),
            std::vector<std::string>{"save_loaded path=\"s.sav\" size=32768/32768"});
  EXPECT_EQ(boot_count(read_text(dir.file("s.sav"))), 2u);
}

TEST(DemoRun, IoCaptureCsvIsWrittenAtShutdownWhenAsked) {
  TempDir dir;
  DemoRun r;
  {
    test::ScopedEnv dump("HALVERN_MMIO_DUMP", dir.file("io.csv").c_str());
    r = run_demo(dir.path(), {"--no-window", "--frames", "20", "--save", "s.sav"});
  }
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string csv = read_text(dir.file("io.csv"));
  ASSERT_EQ(csv.rfind("idx,cycle,pc,addr,value,size\n0,", 0), 0u) << csv.substr(0, 200);
  size_t rows = 0;
  for (char ch : csv) rows += ch == '\n';
  --rows;  // the header
  EXPECT_GT(rows, 20u);
  // The demo's first I/O write, the display control, is the first row.
  EXPECT_NE(csv.find(",0x04000000,"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\\[mmio-dump\\] wrote 0\\.\\.(\\d+) -> (.*)\n"))) << r.err;
  EXPECT_EQ(std::stoull(m[1]), rows);
  EXPECT_EQ(m[2].str(), dir.file("io.csv"));
  // Without the variable nothing is written.
  DemoRun plain = run_demo(dir.path(), {"--no-window", "--frames", "2", "--save", "s.sav"});
  EXPECT_EQ(plain.err.find("[mmio-dump]"), std::string::npos);
}

TEST(DemoRun, StepAndFrameLimitsOfZero) {
  TempDir dir;
  // No step at all: straight to shutdown; the chip was never written, so no save file appears.
  DemoRun none = run_demo(dir.path(), {"--steps", "0", "--save", "s.sav"});
  ASSERT_EQ(none.exit_code, 0) << none.err;
  EXPECT_NE(none.out.find("\nfinal_pc=0x00000000 unmapped=0 io_unhandled=0 steps=0 cycles=0 ppu_vcount=0 ppu_frames=0 "
                          "frames_presented=0\n"),
            std::string::npos)
      << none.out;
  EXPECT_FALSE(fs::exists(dir.file("s.sav")));

  // Without a window and without a frame limit the run stops after one frame.
  DemoRun single = run_demo(dir.path(), {"--no-window", "--save", "s.sav"});
  ASSERT_EQ(single.exit_code, 0) << single.err;
  EXPECT_NE(single.out.find(" ppu_frames=1 frames_presented=0\n"), std::string::npos) << single.out;

  // A frame limit of 0 is met before the first step: no guest code runs.
  DemoRun none_framed = run_demo(dir.path(), {"--no-window", "--frames", "0", "--save", "s.sav"});
  ASSERT_EQ(none_framed.exit_code, 0) << none_framed.err;
  EXPECT_NE(none_framed.out.find(" steps=0 cycles=0 ppu_vcount=0 ppu_frames=0 "), std::string::npos)
      << none_framed.out;
}

TEST(DemoRun, HeadlessRunNeverLoadsSdl) {
  // SDL and the libraries it stands on are opened by the first SDL call, which a headless run
  // never makes; the dynamic loader names every file it opens.
  TempDir dir;
  test::ScopedEnv files("LD_DEBUG", "files");
  DemoRun headless = run_demo(dir.path(), {"--no-window", "--frames", "2", "--save", "s.sav"});
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  ASSERT_NE(headless.err.find("file=libc.so.6"), std::string::npos) << headless.err;
  EXPECT_EQ(headless.err.find("libSDL2"), std::string::npos) << headless.err;

  // A window asked for opens it: here without a display, so the window is refused.
  test::ScopedEnv display("DISPLAY", nullptr);
  test::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  test::ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  DemoRun windowed = run_demo(dir.path(), {"--window", "--frames", "2", "--save", "s.sav"});
  EXPECT_EQ(windowed.exit_code, 1) << windowed.err;
  EXPECT_NE(windowed.err.find("file=libSDL2-2.0.so.0"), std::string::npos) << windowed.err;
  EXPECT_NE(windowed.err.find("[halvern:runtime] --window requested but SDL2 is not available in this build\n"),
            std::string::npos)
      << windowed.err;
}

TEST(DemoRun, EmulatedBiosSkipsTheIntroAndStartsTheCartridge) {
  TempDir dir;
  test::ScopedEnv hle("HALVERN_BIOS_HLE", "1");
  DemoRun r = run_demo(dir.path(), {"--steps", "0", "--save", "s.sav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_with(r.out, {"bios_backend", "bios_boot", "final_pc"}),
            (std::vector<std::string>{"bios_backend=HLE (with LLE fallback)", "bios_boot=HLE (intro skipped)",
                                      "final_pc=0x08000000 unmapped=0 io_unhandled=0 steps=0 cycles=0 ppu_vcount=0 "
                                      "ppu_frames=0 frames_presented=0"}))
      << r.out;
}

TEST(DemoRun, ExitReportsNamedByEnvironment) {
  TempDir dir;
  test::ScopedEnv iwram("HALVERN_IWRAM_DUMP", "iwram.bin");
  test::ScopedEnv irq("HALVERN_IRQ_LOG", "irq.log");
  DemoRun r = run_demo(dir.path(), {"--no-window", "--frames", "30", "--save", "s.sav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = lines_with(r.out, {"irq_log_saved", "iwram_dump_saved"});
  ASSERT_EQ(lines.size(), 2u) << r.out;
  // One VBlank interrupt a frame once the demo has enabled them, the last frame's included.
  const std::regex irq_line("irq_log_saved path=\"irq.log\" records=(2[5-9]|3[01])");
  EXPECT_TRUE(std::regex_match(lines[0], irq_line)) << lines[0];
  EXPECT_EQ(lines[1], "iwram_dump_saved path=\"iwram.bin\" bytes=32768");
  EXPECT_EQ(fs::file_size(dir.file("iwram.bin")), 32768u);

  test::ScopedEnv bad("HALVERN_IWRAM_DUMP", "no/such/folder/iwram.bin");
  DemoRun failed = run_demo(dir.path(), {"--steps", "0", "--save", "s.sav"});
  EXPECT_EQ(failed.exit_code, 0);  // a diagnostic file never changes the exit code
  EXPECT_NE(failed.err.find("[halvern:runtime] could not write IWRAM dump \"no/such/folder/iwram.bin\"\n"),
            std::string::npos)
      << failed.err;
}

// A save the user cannot write (the program installed by another user, a read-only folder) is
// refused before the first frame, with the path and why: playing on would lose the progress.
TEST(DemoRun, SaveInAReadOnlyFolderIsRefusedBeforeTheGuestRunsAndKeepsTheOldSave) {
  TempDir dir;
  const std::string folder = dir.file("ro");
  fs::create_directory(folder);
  const std::string old_save = std::string("HDB1\x05\0\0\0", 8) + std::string(32768 - 8, '\xFF');
  dir.write("ro/s.sav", old_save);
  chmod(dir.path().c_str(), 0755);
  chmod(dir.file("ro/s.sav").c_str(), 0644);
  chmod(folder.c_str(), 0555);
  DemoRun r = run_demo(folder, kHeadless, /*drop_root=*/true);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("save_loaded path=\"s.sav\" size=32768/32768\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[halvern:runtime] could not write save file s.sav: Permission denied\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("final_pc="), std::string::npos);  // no frame ran
  EXPECT_TRUE(read_text(dir.file("ro/s.sav")) == old_save);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Runs that stop before the guest runs: exit code 1 and exactly their message.
// The lines this program writes; libraries probing for a display may add their own.
std::string own_lines(const std::string& err) {
  std::string out;
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    if (end == std::string::npos) end = err.size() - 1;
    std::string line = err.substr(pos, end - pos + 1);
    if (line.rfind("[halvern", 0) == 0 || line.rfind("cpu_backend=", 0) == 0) out += line;
    pos = end + 1;
  }
  return out;
}

TEST(DemoRun, RefusedRunsNameTheirReason) {
  TempDir dir;
  const std::vector<u8> rom = test::demo_rom();
  const std::string rom_sha1 = test::sha1_of(rom);
  std::vector<u8> bad_header = rom;
  bad_header[0xB2] = 0;
  const std::string bad_path = dir.write("bad.gba", bad_header);
  dir.write("big.sav", std::vector<u8>(40000, 0));
  fs::create_symlink("nowhere.sav", dir.file("gone.sav"));
  const std::string wrong = "0123456789abcdef0123456789abcdef01234567";
  const std::vector<u8> tiny(rom.begin(), rom.begin() + 191);
  const std::string tiny_path = dir.write("tiny.gba", tiny);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"digest mismatch",
       {"--rom-sha1", "0123456789ABCDEF0123456789ABCDEF01234567"},
       "[halvern:runtime] ROM SHA-1 mismatch: got " + rom_sha1 + " expected " + wrong + "\n"},
      {"ROM below the smallest size",
       {"--rom", tiny_path, "--rom-sha1", test::sha1_of(tiny)},
       "[halvern:runtime] invalid ROM size: 191 bytes\n"},
      {"bad header",
       {"--rom", bad_path, "--rom-sha1", test::sha1_of(bad_header)},
       "[halvern:runtime] invalid ROM header: fixed byte 0xB2 != 0x96\n"},
      {"save larger than the chip",
       {"--save", "big.sav"},
       // the BIOS back end is chosen before the save memory
       "cpu_backend=static-recompiled\n"
       "[halvern:runtime] save file too large: big.sav (40000 bytes, SRAM is 32768 bytes)\n"},
      {"save that is a link leading nowhere",
       {"--save", "gone.sav"},
       "cpu_backend=static-recompiled\n"
       "[halvern:runtime] gone.sav: broken symbolic link\n"},
      {"save path that names a folder",
       {"--save", "sub/"},
       "cpu_backend=static-recompiled\n"
       "[halvern:runtime] save path names a folder: sub/\n"},
      {"window asked for without a display",
       {"--window"},
       "cpu_backend=static-recompiled\n"
       "[halvern:runtime] --window requested but SDL2 is not available in this build\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--frames", "5"};
    if (c.args[0] != "--window") args.push_back("--no-window");
    args.insert(args.end(), c.args.begin(), c.args.end());
    DemoRun r = run_demo(dir.path(), args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(own_lines(r.err), c.message);
    EXPECT_EQ(r.out.find("final_pc="), std::string::npos);
  }
  EXPECT_EQ(read_text(dir.file("big.sav")).size(), 40000u);  // never touched
  EXPECT_EQ(fs::read_symlink(dir.file("gone.sav")), "nowhere.sav");
  EXPECT_FALSE(fs::exists(dir.file("nowhere.sav")));
  EXPECT_FALSE(fs::exists(dir.file("sub")));

  // The strict-static refusal is a line of its own, without the runtime's tag.
  ScopedEnv env("HALVERN_FORCE_INTERP", "1");
  env.set("HALVERN_STRICT_STATIC", "1");
  const DemoRun strict = run_demo(dir.path(), {"--no-window", "--frames", "5"});
  EXPECT_EQ(strict.exit_code, 1);
  EXPECT_NE(strict.err.find("cpu_backend=interpreter (HALVERN_FORCE_INTERP)\n"
                            "force_interp=REJECTED strict static mode requires the generated native backend\n"),
            std::string::npos)
      << strict.err;
}

// A save kept in another folder behind a link: read through it, and written through it, so the
// link stays and the file it names holds the progress.
TEST(DemoRun, SaveThatIsALinkIsWrittenThroughIt) {
  TempDir dir;
  const std::vector<std::string> run = {"--no-window", "--frames", "60", "--save"};
  std::vector<std::string> args = run;
  args.push_back("kept/real.sav");
  DemoRun first = run_demo(dir.path(), args);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  ASSERT_EQ(boot_count(read_text(dir.file("kept/real.sav"))), 1u);
  fs::create_symlink("kept/real.sav", dir.file("s.sav"));
  args = run;
  args.push_back("s.sav");
  DemoRun second = run_demo(dir.path(), args);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_NE(second.out.find("save_loaded path=\"s.sav\" size=32768/32768\n"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("save_flushed path=\"s.sav\" size=32768"), std::string::npos) << second.out;
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(dir.file("s.sav"))));
  EXPECT_EQ(fs::read_symlink(dir.file("s.sav")), "kept/real.sav");
  EXPECT_EQ(boot_count(read_text(dir.file("kept/real.sav"))), 2u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("s.sav.tmp"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("kept/real.sav.tmp"))));
}

TEST(DemoRun, SaveConfigurationLineIsPrintedEvenWhenQuiet) {
  TempDir dir;
  test::ScopedEnv type("HALVERN_SAVE_TYPE", "flash512");
  const std::vector<u8> rom = test::demo_rom();
  const gba::RomHeader header = gba::parse_rom(rom.data(), rom.size());
  char offset[16];
  std::snprintf(offset, sizeof offset, "%06X", header.save_signature_offset);
  DemoRun r = run_demo(dir.path(), {"--quiet", "--steps", "0", "--save", "s.sav"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The overlay loader's status line is not a start-up line: quiet mode keeps it.
  EXPECT_EQ(r.out.substr(0, r.out.find("\nself_heal_recompile=")),
            std::string("save_config source=environment type=Flash 64KB (512 Kbit) size=65536 (detected=SRAM "
                        "signature=\"SRAM_V\" @ 0x") +
                offset + ")");
}

// Runs in this process: the run driver on its own guest thread, with the game's callbacks.
struct InProcessDemo {
  TempDir dir;
  test::ScopedCwd cwd{dir.path()};
  std::string rom_sha1 = test::sha1_of(test::demo_rom());
  std::vector<std::string> list;

  int run(const RunOptions& options, std::vector<std::string> extra) {
    list = {dir.file("prog"), "--rom", test::guest_path("demo", ".gba"), "--bios", test::guest_path("test_bios", ".gba"),
            "--bios-sha1", test::sha1_of(test::test_bios()), "--save", dir.file("s.sav")};
    list.insert(list.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = run_game(static_cast<int>(argv.size()), argv.data(), options);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return rc;
  }
  std::string out, err;
};

struct FrameStartSeen {
  int calls = 0;
  u64 first_frame = ~0ull, last_frame = 0;
  u32 width = 0, height = 0;
  u64 io_size = 0;
  bool io_live = false;
};
FrameStartSeen g_frame_start_seen;

TEST(DemoRun, FrameStartCallbackSeesEveryFrameAndIsRemovedAfterTheRun) {
  InProcessDemo demo;
  RunOptions options;
  options.rom_sha1 = demo.rom_sha1.c_str();
  options.on_frame_start = [](const void* p) {
    const auto* r = static_cast<const FrameStartRecord*>(p);
    FrameStartSeen& s = g_frame_start_seen;
    ++s.calls;
    if (s.first_frame == ~0ull) s.first_frame = r->frame;
    s.last_frame = r->frame;
    s.width = r->view_width;
    s.height = r->view_height;
    s.io_size = r->io_size;
    s.io_live = r->io != nullptr && (r->io[0] | r->io[1] << 8) == 0x1140;  // the demo's DISPCNT once it runs
  };
  g_frame_start_seen = {};
  ASSERT_EQ(demo.run(options, {"--no-window", "--frames", "10"}), 0) << demo.err;
  const FrameStartSeen seen = g_frame_start_seen;
  EXPECT_GE(seen.calls, 10);
  EXPECT_EQ(seen.last_frame - seen.first_frame + 1, static_cast<u64>(seen.calls));
  EXPECT_EQ(seen.width, 240u);
  EXPECT_EQ(seen.height, 160u);
  EXPECT_EQ(seen.io_size, 1024u);
  EXPECT_TRUE(seen.io_live);

  // A later run without the callback never calls it.
  g_frame_start_seen = {};
  RunOptions plain;
  plain.rom_sha1 = demo.rom_sha1.c_str();
  ASSERT_EQ(demo.run(plain, {"--no-window", "--frames", "3"}), 0) << demo.err;
  EXPECT_EQ(g_frame_start_seen.calls, 0);
}

// The demo answers the keypad: holding right moves the sprite one pixel a frame, and the press
// starts a tone. Keys are fed at frame starts through the game's callback, the way a host would.
struct KeypadProbe {
  u64 press_from = 0, press_until = 0;
  int loud_before = 0, loud_after = 0;
  int frames = 0;
};
KeypadProbe g_keypad;

TEST(DemoRun, HeldKeyMovesTheSpriteAndThePressSoundsATone) {
  InProcessDemo demo;
  RunOptions options;
  options.rom_sha1 = demo.rom_sha1.c_str();
  options.on_frame_start = [](const void* p) {
    const auto* r = static_cast<const FrameStartRecord*>(p);
    KeypadProbe& k = g_keypad;
    gba::GbaBus* bus = active_bus();
    s16 samples[4096];
    const u64 n = bus->audio.drain_samples(samples, 4096);
    int loud = 0;
    for (u64 i = 0; i < n; ++i) loud += samples[i] > 64 || samples[i] < -64;
    (r->frame < k.press_from ? k.loud_before : k.loud_after) += loud;
    const bool held = r->frame >= k.press_from && r->frame < k.press_until;
    bus->io.set_keyinput(held ? 0x3FF & ~0x10 : 0x3FF);  // right
    ++k.frames;
  };
  g_keypad = {30, 50};
  ASSERT_EQ(demo.run(options, {"--no-window", "--frames", "90", "--dump-png", demo.dir.file("f.png")}), 0) << demo.err;
  EXPECT_EQ(g_keypad.loud_before, 0);
  EXPECT_GT(g_keypad.loud_after, 1000);

  int w = 0, h = 0, n = 0;
  u8* px = stbi_load(demo.dir.file("f.png").c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  // The sprite's left edge: the start column plus the frames the key was seen held.
  int left = -1;
  for (int x = 0; x < w && left < 0; ++x)
    if (px[(80 * w + x) * 3] == 255 && px[(80 * w + x) * 3 + 1] == 0) left = x;
  stbi_image_free(px);
  EXPECT_GE(left, 116 + 18);
  EXPECT_LE(left, 116 + 20);
}

TEST(DemoRun, MemoryTraceRecordsChangedBytesWithinItsBoundsFromTheSecondFrame) {
  InProcessDemo demo;
  test::ScopedEnv file("HALVERN_WRAM_TRACE", "trace.jsonl");
  test::ScopedEnv low("HALVERN_WRAM_TRACE_LO", "0x03000000");
  test::ScopedEnv high("HALVERN_WRAM_TRACE_HI", "0x03007FFF");
  test::ScopedEnv per_step("HALVERN_PRESENT_IN_PLACE", "0");  // a step per frame, so a trace per frame
  RunOptions options;
  options.rom_sha1 = demo.rom_sha1.c_str();
  ASSERT_EQ(demo.run(options, {"--no-window", "--frames", "20"}), 0) << demo.err;
  std::istringstream in(read_text(demo.dir.file("trace.jsonl")));
  const std::regex line_form(R"re(\{"f":([0-9]+),"adr":"0x(0300[0-7][0-9a-f]{3})","old":"0x[0-9a-f]{2}","val":"0x[0-9a-f]{2}"\})re");
  int lines = 0;
  u64 first = ~0ull, last = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_form)) << line;
    const u64 f = std::stoull(m[1]);
    first = std::min(first, f);
    last = std::max(last, f);
  }
  EXPECT_GT(lines, 0);
  EXPECT_EQ(first, 1u);  // the first trace only fills the shadows
  EXPECT_GE(last, 15u);  // the frame counter in IWRAM changes every frame
}

struct StateSaver {
  std::string path;
  std::string rom_sha1;
  u64 at_frame = 0;
  bool saved = false;
  u64 steps = 0, cycles = 0, sync = 0;
};
StateSaver g_saver;

TEST(DemoRun, StartsFromASavedStateAndCountsFramesFromThere) {
  InProcessDemo demo;
  RunOptions options;
  options.rom_sha1 = demo.rom_sha1.c_str();
  g_saver = {demo.dir.file("x.state"), demo.rom_sha1, 40};
  options.on_frame_start = [](const void* p) {
    StateSaver& k = g_saver;
    if (k.saved || static_cast<const FrameStartRecord*>(p)->frame != k.at_frame) return;
    debug::SnapshotContext ctx{active_bus(), active_ppu(), k.rom_sha1.c_str(), &k.steps, &k.cycles, &k.sync, nullptr};
    k.saved = debug::save_state(ctx, k.path.c_str(), nullptr);
  };
  ASSERT_EQ(demo.run(options, {"--no-window", "--frames", "60"}), 0) << demo.err;
  ASSERT_TRUE(g_saver.saved);

  DemoRun r = run_demo(demo.dir.path(), {"--no-window", "--frames", "10", "--save", "s.sav", "--load-state", "x.state"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("savestate_loaded path=\"x.state\" pc=0x[0-9a-f]{8} frame=40\n")))
      << r.out;
  EXPECT_EQ(r.out.find("bios_boot="), std::string::npos);  // a loaded state has no boot of its own
  EXPECT_NE(r.out.find(" ppu_frames=50 "), std::string::npos) << r.out;

  DemoRun missing = run_demo(demo.dir.path(), {"--no-window", "--frames", "10", "--load-state", "none.state"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("[halvern:runtime] --load-state \"none.state\" failed: "), std::string::npos)
      << missing.err;
  EXPECT_EQ(missing.out.find("final_pc="), std::string::npos);
}

// What the window's title bar showed, frame by frame, in a run whose saves fail.
struct TitleWatch {
  std::string saves;  // the save's folder, a file from frame 10 on
  std::vector<std::string> titles;
};
TitleWatch g_title_watch;

// A window run tells its user what was not kept: save states that were not saved or loaded and
// an empty slot for a while, a save flush that failed until one succeeds; and at exit the box of
// a bare launch says the save was not written, with the path and why.
TEST(DemoRun, WindowShowsWhatWasNotSavedAndTheExitSaysSo) {
  test::ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  test::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  test::ScopedEnv script("HALVERN_ASSIST_SCRIPT", "2:save3;4:load5;6:load4");
  InProcessDemo demo;
  const std::string rom = demo.dir.write("game.gba", test::demo_rom());
  fs::create_directory(demo.dir.file("game.state3"));  // no state can replace a folder
  demo.dir.write("game.state4", std::string("not a state"));
  g_title_watch = {};
  g_title_watch.saves = demo.dir.file("saves");
  RunOptions options;
  options.title = "halvern demo";
  options.rom_sha1 = demo.rom_sha1.c_str();
  options.on_frame_start = [](const void* p) {
    TitleWatch& w = g_title_watch;
    if (static_cast<const FrameStartRecord*>(p)->frame == 10) {
      // The folder goes away under the running game: every flush from now on fails.
      fs::remove_all(w.saves);
      std::ofstream(w.saves) << "in the way";
    }
    if (!g_haptic_window || !g_haptic_window->backend()) return;
    const std::string title = SDL_GetWindowTitle(g_haptic_window->backend()->window);
    if (w.titles.empty() || w.titles.back() != title) w.titles.push_back(title);
  };
  clear_start_refusal();
  EXPECT_EQ(demo.run(options, {"--window", "--frames", "120", "--rom", rom, "--save", g_title_watch.saves + "/s.sav"}),
            1)
      << demo.err;
  const std::vector<std::string>& t = g_title_watch.titles;
  auto shown = [&t](const std::string& text) { return std::find(t.begin(), t.end(), text) != t.end(); };
  EXPECT_TRUE(shown("state 3 NOT saved: not a regular file — halvern demo")) << testing::PrintToString(t);
  EXPECT_TRUE(shown("state slot 5 is empty — halvern demo")) << testing::PrintToString(t);
  EXPECT_TRUE(shown("state 4 NOT loaded: bad magic (not a GBAS file) — halvern demo")) << testing::PrintToString(t);
  EXPECT_TRUE(shown("state 4 NOT loaded: bad magic (not a GBAS file) — SAVE NOT WRITTEN: Not a directory — halvern demo"))
      << testing::PrintToString(t);
  // Standard error keeps its lines.
  EXPECT_NE(demo.err.find("[halvern:runtime] savestate save (slot 3) failed: snapshot: write failed: " +
                          demo.dir.file("game.state3") + ": not a regular file\n"),
            std::string::npos)
      << demo.err;
  const std::string flush_failure = "could not create save directory " + g_title_watch.saves + ": Not a directory";
  EXPECT_NE(demo.err.find("[halvern:runtime] " + flush_failure + "\n"), std::string::npos) << demo.err;
  EXPECT_EQ(last_start_refusal(), "The save was not written to " + g_title_watch.saves + "/s.sav: " + flush_failure);
}

// The title bar a window run showed at its last frame.
std::string g_last_title;

// A state notice tells the result of the latest save or load: a later one that succeeds takes
// away an earlier failure, so a good load never looks like a failed one; a later failure
// replaces it with its own. (Slot 3 is a folder, slot 4 is no state, slot 6 is empty.)
TEST(DemoRun, ANewerStateResultReplacesTheOlderNotice) {
  test::ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  test::ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  const struct {
    const char* script;
    const char* title;
  } cases[] = {
      {"2:save5;4:load4;8:load5", "halvern demo"},
      {"2:load4;6:save5", "halvern demo"},
      {"2:save3;6:save5", "halvern demo"},
      {"2:save5;4:load6;8:load5", "halvern demo"},
      {"2:save5;4:load5;8:load4", "state 4 NOT loaded: bad magic (not a GBAS file) — halvern demo"},
      {"2:load4;6:load6", "state slot 6 is empty — halvern demo"},
      {"2:load4;6:save3", "state 3 NOT saved: not a regular file — halvern demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScopedEnv script("HALVERN_ASSIST_SCRIPT", c.script);
    InProcessDemo demo;
    const std::string rom = demo.dir.write("game.gba", test::demo_rom());
    fs::create_directory(demo.dir.file("game.state3"));
    demo.dir.write("game.state4", std::string("not a state"));
    RunOptions options;
    options.title = "halvern demo";
    options.rom_sha1 = demo.rom_sha1.c_str();
    options.on_frame_start = [](const void*) {
      if (g_haptic_window && g_haptic_window->backend())
        g_last_title = SDL_GetWindowTitle(g_haptic_window->backend()->window);
    };
    g_last_title.clear();
    ASSERT_EQ(demo.run(options, {"--window", "--frames", "30", "--rom", rom}), 0) << demo.err;
    EXPECT_EQ(g_last_title, c.title) << demo.out;
  }
}

TEST(ExitReports, CodeKeepsOnlyLettersAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"HDMO", "HDMO"}, {"A-B!", "AB"}, {"!?.;", "unknown"}, {"", "unknown"}, {"b 7x", "b7x"}};
  for (const auto& [code, expected] : cases) {
    gba::RomHeader h;
    h.game_code = code;
    EXPECT_EQ(exit_report_code(h), expected) << code;
  }
}

TEST(DemoRun, RunWithoutAnExpectedRomDigestIsRefused) {
  TempDir dir;
  test::ScopedCwd cwd(dir.path());
  const std::string rom = dir.write("demo.gba", test::demo_rom());
  const std::string bios = dir.write("bios.bin", test::test_bios());
  std::vector<std::string> list = {dir.file("prog"), "--no-window", "--rom", rom, "--bios", bios,
                                   "--bios-sha1", test::sha1_of(test::test_bios())};
  std::vector<char*> argv;
  for (std::string& a : list) argv.push_back(a.data());
  RunOptions options;  // no expected ROM digest
  testing::internal::CaptureStderr();
  const int rc = run_game(static_cast<int>(argv.size()), argv.data(), options);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[halvern:runtime] missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)\n");
  EXPECT_EQ(rc, 1);
}

// --help answers with the usage and runs nothing; a run leaves the game's path files alone.
TEST(DemoRun, HelpPrintsUsageAndRunsWriteNoPathFiles) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    TempDir dir;
    DemoRun r = run_demo(dir.path(), {"--no-window", flag});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("halvern_demo [--rom <ROM>] [--bios <BIOS>]", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--frames <count>"), std::string::npos);
    EXPECT_EQ(r.err, "");
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path(), ec)) << "no save, no path file, nothing written";
  }
  TempDir dir;
  DemoRun r = run_demo(dir.path(), kHeadless);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("rom.cfg")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("bios.cfg")));
}

}  // namespace
}  // namespace halvern
