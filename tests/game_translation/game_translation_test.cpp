// The game's translation table: read as the one source, applied by the translator to a
// cartridge of ours laid out like the game's, and run with the game's copied-code hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "frontend/test_files.h"
#include "game/glue/copied_code.h"
#include "gba/digest/digest.h"
#include "runtime/core/runtime_api.h"
#include "runtime/frontend/run_game.h"
#include "support/guest_image.h"
#include "translate/translation_config.h"

namespace {

using halvern::TranslationConfig;

// ASSERT macros need a void function, so a load error is recorded with ADD_FAILURE and the table
// is returned as it stands.
TranslationConfig game_table() {
  TranslationConfig cfg;
  std::string error;
  if (!halvern::load_translation_config(HALVERN_GAME_TRANSLATION, &cfg, &error)) ADD_FAILURE() << error;
  return cfg;
}

TEST(GameTranslationTable, HoldsTheCopiesStackVariantsAndObservedFunctionsOfTheGlue) {
  const TranslationConfig cfg = game_table();
  ASSERT_EQ(cfg.code_copies.size(), 2u);
  EXPECT_EQ(cfg.code_copies[0].dest, 0x030016C4u);
  EXPECT_EQ(cfg.code_copies[0].offset, 0x57F7Cu);
  EXPECT_EQ(cfg.code_copies[0].length, 640u);
  // The two copies lie back to back: 0x030016C4 + 640 (0x280) is 0x03001944.
  EXPECT_EQ(cfg.code_copies[1].dest, 0x03001944u);
  EXPECT_EQ(cfg.code_copies[1].offset, 0x5D768u);
  EXPECT_EQ(cfg.code_copies[1].length, 512u);
  // Row N of the table is the glue's stack image N.
  ASSERT_EQ(cfg.stack_variants.size(), ovk::kStackImageCount);
  for (u32 i = 0; i < ovk::kStackImageCount; ++i) {
    EXPECT_EQ(cfg.stack_variants[i].addr, ovk::kStackImages[i].iwram_address) << i;
    EXPECT_EQ(cfg.stack_variants[i].offset, ovk::kStackImages[i].rom_offset) << i;
    EXPECT_EQ(cfg.stack_variants[i].length, ovk::kStackImages[i].length) << i;
  }
  ASSERT_EQ(cfg.observed_funcs.size(), 16u);
  for (const auto& f : cfg.observed_funcs) {
    EXPECT_TRUE(f.thumb) << f.name;
    EXPECT_GE(f.addr, 0x08000000u) << f.name;
  }
  EXPECT_EQ(cfg.observed_funcs.front().name, "gunship_part_00");
  EXPECT_EQ(cfg.observed_funcs.back().name, "callback_subrange_07");
}

TEST(GameTranslationTable, ReaderRefusesMalformedTablesWithTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"addr = 1\n", "line 1: expected key = value inside a [[table]]"},
      {"[[extra_func]]\nmode = \"thumb\"\n", "line 1: missing addr"},
      {"[[extra_func]]\naddr = 0x08000100\nmode = \"x86\"\n", "line 1: mode must be \"arm\" or \"thumb\""},
      {"[[observed_func]]\naddr = 0x08000100\n", "line 1: missing name"},
      {"[[observed_func]]\naddr = 0x08000100\nname = \"a-b\"\n", "line 1: name is not an identifier: a-b"},
      {"[[code_copy]]\ndest = 0x03000000\noffset = 0\nlength = 0\n", "line 1: length must not be 0"},
      {"[[stack_variant]]\naddr = 0x03007D39\noffset = 0\nlength = 8\n",
       "line 1: a stack routine is Thumb code of 4 bytes or more"},
      {"[[jump_table]]\naddr = 1\n", "line 1: unknown table [[jump_table]]"},
      {"[[extra_func]]\naddr = -4\n", "line 2: expected key = value inside a [[table]]"},
      {"[[extra_func\n", "line 1: bad table header"},
  };
  for (const Case& c : cases) {
    TranslationConfig cfg;
    std::string error;
    EXPECT_FALSE(halvern::parse_translation_config(c.text, &cfg, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A reviewed self-heal proposal merges as it is: its note and comments are ignored.
  TranslationConfig cfg;
  std::string error;
  // Bit 0 of the address marks Thumb code and is cleared when stored, so 0x08000201 comes back as
  // 0x08000200. The # inside the quoted note must not start a comment.
  ASSERT_TRUE(halvern::parse_translation_config(
      "# proposal\n[[extra_func]]\naddr = 0x08000201\nmode = \"thumb\"\nnote = \"bridged x3 # not a comment\"\n", &cfg,
      &error))
      << error;
  ASSERT_EQ(cfg.extra_funcs.size(), 1u);
  EXPECT_EQ(cfg.extra_funcs[0].addr, 0x08000200u);
  EXPECT_TRUE(cfg.extra_funcs[0].thumb);
  halvern::test::TempDir dir;
  EXPECT_FALSE(halvern::load_translation_config(dir.path().string(), &cfg, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

  // Capped like the other text files: a table of 1 MiB loads, one byte more is refused unread.
  const std::string head = "[[extra_func]]\naddr = 0x08000201\nmode = \"thumb\"\n";
  // One comment line of # fills the table up to exactly kMaxConfigFileBytes: head, filler and the
  // closing newline, which the - 1 leaves room for.
  std::string text = head + std::string(halvern::kMaxConfigFileBytes - head.size() - 1, '#') + "\n";
  const std::string path = dir.file("table.toml");
  // The order matters: false tests the text at the limit, then true appends one byte to the same
  // text and rewrites the file.
  for (const bool over : {false, true}) {
    if (over) text += "\n";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    TranslationConfig loaded;
    EXPECT_EQ(halvern::load_translation_config(path, &loaded, &error), !over) << error;
    if (over)
      EXPECT_EQ(error, path + ": file too large");
    else
      EXPECT_EQ(loaded.extra_funcs.size(), 1u);
  }
}

// Linear scan for the first row in which all three fields match; null when there is none.
const DispatchEntry* find_row(u32 pc, u8 thumb, u8 mid) {
  for (u32 i = 0; i < kDispatchTableLen; ++i)
    if (kDispatchTable[i].pc == pc && kDispatchTable[i].thumb == thumb && kDispatchTable[i].mid == mid)
      return &kDispatchTable[i];
  return nullptr;
}

TEST(GameTranslation, TablesHoldTheIwramCopiesAndNamedObservedFunctions) {
  const TranslationConfig cfg = game_table();
  for (const auto& c : cfg.code_copies) EXPECT_NE(find_row(c.dest, 1, 0), nullptr) << c.name;
  // The stack routines run only through the RAM dispatch: no rows of their own.
  for (u32 i = 0; i < kDispatchTableLen; ++i)
    EXPECT_FALSE(kDispatchTable[i].pc >= 0x03007D08u && kDispatchTable[i].pc <= 0x03007DB3u) << std::hex
                                                                                            << kDispatchTable[i].pc;
  for (const auto& f : cfg.observed_funcs) {
    EXPECT_NE(find_row(f.addr, 1, 0), nullptr) << f.name;
    // Starts at 1 so that the check for 0 proves the lookup wrote it.
    u32 offset = 1;
    const char* name = gba_symbol_lookup(f.addr, &offset);
    ASSERT_NE(name, nullptr) << f.name;
    EXPECT_EQ(std::string(name), "gf_observed_" + f.name);
    EXPECT_EQ(offset, 0u);
  }
  // Every stack variant is a real translated function, not the glue's weak stand-in.
  void (*const variants[])() = {ovk::stack_variant_0, ovk::stack_variant_1, ovk::stack_variant_2,
                                ovk::stack_variant_3, ovk::stack_variant_4, ovk::stack_variant_5,
                                ovk::stack_variant_6};
  for (auto* v : variants) EXPECT_NE(v, nullptr);
}

std::string sha1_of(const std::vector<std::uint8_t>& bytes) { return gba::sha1(bytes.data(), bytes.size()).hex(); }

u32 le32(const std::string& s, size_t at) {
  u32 v = 0;
  // The inner u8 cast is needed because char may be signed: a byte of 0xFF would otherwise widen
  // to 0xFFFFFFFF and spoil the higher bytes. Hex bytes 16 00 00 00 give 22.
  for (int i = 0; i < 4; ++i) v |= static_cast<u32>(static_cast<u8>(s[at + i])) << (8 * i);
  return v;
}

// A headless run of the layout cartridge with the game's hooks; in strict static mode any
// code that must be interpreted (a miss, or a copy the guard refuses) ends the run.
struct LayoutRun {
  halvern::test::TempDir dir;
  // out and err stay empty when run() is called without capture; save holds the save file as the
  // run left it.
  std::string out, err, save;

  // Runs the game in the calling process. It changes globals, the environment and the working
  // folder and resets them before returning, so runs must not overlap. If run_game ends the
  // process, nothing is reset, so such a run belongs in a death test's child.
  int run(bool change_block_a, bool strict, bool capture = true) {
    std::string initial(32768, '\xFF');
    // Byte 4 of the save is the switch to the cartridge: 1 makes it change the first copied block,
    // 0 leaves the block as it is.
    initial[4] = change_block_a ? 1 : 0;
    dir.write("s.sav", initial);
    const std::string rom_sha1 = sha1_of(halvern::test::load_guest_rom("game_layout"));
    const std::string bios = halvern::test::guest_path("test_bios", ".gba");
    std::vector<std::string> list = {dir.file("prog"), "--rom", halvern::test::guest_path("game_layout", ".gba"),
                                     "--bios", bios, "--bios-sha1",
                                     sha1_of(halvern::test::read_binary(bios)), "--save",
                                     dir.file("s.sav"), "--no-window", "--frames", "30"};
    std::vector<char*> argv;
    for (std::string& a : list) argv.push_back(a.data());
    halvern::RunOptions options;
    options.rom_sha1 = rom_sha1.c_str();
    // Exit reports and the overlay cache go to the working folder.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The hooks are process-wide; they are set before run_game and cleared after it so that later
    // tests start without them.
    g_runtime_force_interp_hook = ovk::copied_code_interpreter_guard;
    g_runtime_ram_dispatch_hook = ovk::copied_code_ram_dispatch;
    const bool was_strict = ovk::g_strict_static;
    // Strict mode is asked for twice, through the glue's flag and through the environment
    // variable.
    ovk::g_strict_static = strict;
    if (strict) setenv("HALVERN_STRICT_STATIC", "1", 1);
    // Capturing diverts stderr to a file, so a death test, which matches what the child writes to
    // stderr, has to run without it.
    if (capture) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
    }
    const int rc = halvern::run_game(static_cast<int>(argv.size()), argv.data(), options);
    if (capture) {
      out = testing::internal::GetCapturedStdout();
      err = testing::internal::GetCapturedStderr();
    }
    std::filesystem::current_path(cwd);
    ovk::g_strict_static = was_strict;
    unsetenv("HALVERN_STRICT_STATIC");
    g_runtime_force_interp_hook = nullptr;
    g_runtime_ram_dispatch_hook = nullptr;
    save = halvern::test::read_text(dir.file("s.sav"));
    return rc;
  }

  void expect_results() const {
    // The size is asserted first because le32 reads at fixed offsets without a bounds check.
    ASSERT_EQ(save.size(), 32768u);
    EXPECT_EQ(save.substr(0, 4), "GLT1");
    // Only a lower bound: 30 frames are asked for, and the cartridge need not count each one.
    EXPECT_GE(le32(save, 8), 20u) << "frames run";
    EXPECT_EQ(le32(save, 12), 0u) << "mismatches";
    EXPECT_EQ(le32(save, 16), 22u);
    // 0x21 ^ 0x5A is 0x7B, or 123.
    EXPECT_EQ(le32(save, 20), 0x21u ^ 0x5Au);
    EXPECT_EQ(le32(save, 24), 4326u);
    EXPECT_EQ(le32(save, 28), 4321u);
    EXPECT_EQ(le32(save, 32), 42u);
    EXPECT_EQ(le32(save, 36), 136u);
  }
};

// Strict mode makes exit code 0 telling in itself, since code left to the interpreter would end
// the run; the coverage line in the output confirms it with no dispatch misses.
TEST(GameTranslation, CopiedBlocksAndStackRoutinesRunNatively) {
  LayoutRun r;
  ASSERT_EQ(r.run(false, true), 0) << r.out << r.err;
  r.expect_results();
  EXPECT_NE(r.out.find("self_heal_coverage=FULLY_STATIC dispatch_misses=0"), std::string::npos) << r.out;
}

TEST(GameTranslation, ChangedIwramBlockGoesToTheInterpreter) {
  // The interpreter computes what the translation did.
  LayoutRun r;
  ASSERT_EQ(r.run(true, false), 0) << r.out << r.err;
  r.expect_results();
  // In strict static mode the guard's refusal is the run's end, naming the block.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in a child process, which the threadsafe style starts as a fresh copy of the test
  // program; the child repeats this test up to here. The expected address is where the first code
  // copy is placed.
  EXPECT_DEATH(
      {
        LayoutRun strict;
        strict.run(true, true, false);
      },
      "STRICT_STATIC dispatch miss for pc=0x030016C4");
}

}  // namespace
