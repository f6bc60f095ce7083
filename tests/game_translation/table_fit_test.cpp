// The game's table on images it was not made for, as the translator meets them: each entry whose
// bytes do not hold what it describes is named on standard error and the translation goes on;
// and however the image is laid out, no translated function outgrows the bound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "frontend/test_files.h"
#include "support/guest_image.h"
#include "translate/translation_config.h"

namespace {

using halvern::TranslationConfig;

struct TranslateRun {
  int status = -1;
  std::string err;
  std::string out;  // the translated file
};

// The game's translation of one cartridge, with the test BIOS as the retail one.
TranslateRun translate_game(const halvern::test::TempDir& dir, const std::string& rom) {
  const std::string out = dir.file("translated.cpp"), err = dir.file("err.txt");
  std::string cmd = std::string("'") + HALVERN_TRANSLATE_EXE + "' --out '" + out + "' --image '" + rom + "' --bios '" +
                    halvern::test::guest_path("test_bios", ".gba") + "' --config '" + HALVERN_GAME_TRANSLATION + "'";
  cmd += " 2>'" + err + "' >/dev/null";
  TranslateRun r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.err = halvern::test::read_text(err);
  r.out = halvern::test::read_text(out);
  return r;
}

// The demo cartridge padded to the game's 8 MiB: nothing lies where the table says.
std::string padded_demo(const halvern::test::TempDir& dir, char fill) {
  std::vector<std::uint8_t> rom = halvern::test::load_guest_rom("demo");
  rom.resize(size_t{8} << 20, static_cast<std::uint8_t>(fill));
  const std::string path = dir.file(fill ? "demo_ff.gba" : "demo_00.gba");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rom.data()), static_cast<long>(rom.size()));
  return path;
}

TranslationConfig game_table() {
  TranslationConfig cfg;
  std::string error;
  if (!halvern::load_translation_config(HALVERN_GAME_TRANSLATION, &cfg, &error)) ADD_FAILURE() << error;
  return cfg;
}

std::vector<std::string> misfit_lines(const std::string& err) {
  std::vector<std::string> lines;
  const std::regex line(std::string("halvern_translate: warning: ") + HALVERN_GAME_TRANSLATION +
                        ": ([^\n]*) does not fit this image: [^\n]+");
  for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) lines.push_back((*it)[1].str());
  return lines;
}

TEST(GameTableFit, EveryEntryIsNamedWhereTheImageDoesNotHoldIt) {
  const TranslationConfig cfg = game_table();
  std::vector<std::string> all;
  for (const auto& c : cfg.code_copies) all.push_back("code copy \"" + c.name + "\"");
  for (size_t i = 0; i < cfg.stack_variants.size(); ++i) all.push_back("stack variant " + std::to_string(i));
  for (const auto& f : cfg.observed_funcs) all.push_back("observed function \"" + f.name + "\"");
  ASSERT_EQ(all.size(), 25u);
  halvern::test::TempDir dir;
  for (const char fill : {'\xFF', '\0'}) {
    SCOPED_TRACE(fill ? "padded with 0xFF" : "padded with zeros");
    const TranslateRun r = translate_game(dir, padded_demo(dir, fill));
    // A report, not a refusal: the translation is written.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("kDispatchTable"), std::string::npos);
    const std::vector<std::string> lines = misfit_lines(r.err);
    ASSERT_EQ(lines.size(), all.size()) << r.err;
    for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(lines[k].rfind(all[k], 0), 0u) << lines[k];
    EXPECT_NE(r.err.find("code copy \"iwram_block_a\" (offset 0x57F7C, 640 bytes) does not fit this image: its code "
                         "runs past its 640 bytes"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("25 of the 25 entries of " + std::string(HALVERN_GAME_TRANSLATION) + " do not fit this image"),
              std::string::npos)
        << r.err;
  }
  // The cartridge laid out as the table expects: nothing to report.
  const TranslateRun fits = translate_game(dir, halvern::test::guest_path("game_layout", ".gba"));
  EXPECT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.err.find("does not fit"), std::string::npos) << fits.err;
}

// Instruction addresses of each translated function, from the comment of every instruction.
std::vector<std::vector<u32>> function_instructions(const std::string& text) {
  std::vector<std::vector<u32>> out;
  const std::regex any("(\nvoid [A-Za-z0-9_]+\\((void)?\\) \\{\n)|(\n    /\\* ([0-9A-F]{8})  )");
  for (std::sregex_iterator it(text.begin(), text.end(), any), end; it != end; ++it) {
    if ((*it)[1].matched)
      out.emplace_back();
    else if (!out.empty())
      out.back().push_back(static_cast<u32>(std::stoul((*it)[4].str(), nullptr, 16)));
  }
  return out;
}

// Padding decodes as code that never ends a function (0xFFFF as the second half of a BL, 0x0000
// as LSLS R0, R0, #0): every walk there runs to the finder's cap, which is cut into pieces of
// the bound; and the copied blocks end with their lengths.
TEST(GameTableFit, NoTranslatedFunctionOutgrowsTheBoundOrItsCopy) {
  const TranslationConfig cfg = game_table();
  halvern::test::TempDir dir;
  for (const char fill : {'\xFF', '\0'}) {
    SCOPED_TRACE(fill ? "padded with 0xFF" : "padded with zeros");
    const TranslateRun r = translate_game(dir, padded_demo(dir, fill));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto functions = function_instructions(r.out);
    ASSERT_GT(functions.size(), 50u);
    size_t longest = 0, cut = 0;
    for (const auto& f : functions) {
      longest = std::max(longest, f.size());
      if (f.size() == 256) ++cut;
      for (u32 a : f) {
        if (a < 0x03000000u || a >= 0x04000000u) continue;
        bool inside = false;
        for (const auto& c : cfg.code_copies) inside = inside || (a >= c.dest && a < c.dest + c.length);
        for (const auto& v : cfg.stack_variants) inside = inside || (a >= v.addr && a < v.addr + v.length);
        EXPECT_TRUE(inside) << std::hex << "IWRAM instruction 0x" << a << " outside the copies";
      }
    }
    EXPECT_EQ(longest, 256u);
    EXPECT_GT(cut, 16u);  // each walk into the padding is 4,096 instructions
    // The pieces of one walk follow each other: the observed function's second piece.
    EXPECT_NE(r.out.find("void gf_observed_gunship_part_00_08046298(void) {"), std::string::npos);
    EXPECT_NE(r.out.find("/* fall-through to 0x08046298 */"), std::string::npos);
  }
}

}  // namespace
