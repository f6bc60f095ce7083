// The configuration file reader and its region overlays.
#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/test_files.h"
#include "runtime/frontend/game_config.h"

using namespace halvern;
using namespace halvern::test;
namespace fs = std::filesystem;

namespace {

// args is kept even when ok is false, so a test can see which values were applied before the
// failure.
struct Loaded {
  bool ok;
  std::string error;
  Args args;
};

// Writes the text and loads it through load_config, which also applies the region overlays. Any
// file under config/ must therefore be written before this call.
Loaded load(const TempDir& dir, const std::string& text, const std::string& name = "game.toml") {
  std::string path = dir.write(name, text);
  Loaded l;
  l.args.config_path = path;
  l.ok = load_config(&l.args, &l.error);
  return l;
}

}  // namespace

// One file holds many syntax rules, and each expectation below picks out one of them. The load
// must succeed as a whole: unknown keys, a line without an equals sign and the bad type under
// [unknown] are passed over, since type is checked in [save].
TEST(GameConfig, LineSyntax) {
  TempDir dir;
  Loaded l = load(dir,
                  "# leading comment\n"
                  "short_name = before_any_section\n"
                  "[game]\n"
                  "  short_name = \"my # game\"   # trailing comment\n"
                  "unknown_key = 1\n"
                  "no equals sign here\n"
                  "[rom]\r\n"
                  "sha1 = TBD\r\n"
                  "crc32 = \"TBD\"\n"
                  "[bios]\n"
                  "sha1 = \"ABCDEF\"\n"
                  "crc32 = 0x1234ABCD\n"
                  "hle = True\n"
                  "hle_keep_intro = 1\n"
                  "skip_intro = yes\n"
                  "[[video]]\n"
                  "screen = lcd\n"
                  "[video]\n"
                  "view_width = 100\n"
                  "sharp_filter = true\n"
                  "affine_filter = \"true\"\n"
                  "[Video]\n"
                  "resize_view = true\n"
                  "[audio]\n"
                  "shadow = 1\n"
                  "[unknown]\n"
                  "type = nonsense\n");
  ASSERT_TRUE(l.ok) << l.error;
  const Args& a = l.args;
  // Inside quotes the # belongs to the value; after the closing quote it starts a comment.
  EXPECT_EQ(a.short_name, "my # game");
  // TBD is a placeholder, bare or quoted, and leaves the value unset: an empty digest and a CRC of
  // 0.
  EXPECT_EQ(a.rom_sha1, "");
  EXPECT_EQ(a.rom_crc32, 0u);
  // The digest is stored in lower case, and its length is not checked at this point.
  EXPECT_EQ(a.bios_sha1, "abcdef");
  EXPECT_EQ(a.bios_crc32, 0x1234ABCDu);
  EXPECT_FALSE(a.bios_hle);  // only "true" and "1" are true
  EXPECT_TRUE(a.keep_intro);
  EXPECT_EQ(a.skip_intro, 0);
  EXPECT_EQ(a.screen, "");  // [[video]] is the section "[video]"
  EXPECT_EQ(a.view_width, 240);  // below 240 is ignored silently
  EXPECT_TRUE(a.sharp_filter);
  // The quotes are removed before the value is compared, so "true" in quotes counts as true.
  EXPECT_TRUE(a.affine_filter);
  EXPECT_FALSE(a.resize_view);  // section names are case-sensitive
  EXPECT_TRUE(a.shadow);
}

TEST(GameConfig, SaveSectionValuesAndFailures) {
  struct Case {
    std::string body;
    bool ok;
    // Empty means that no type was set, which is a valid result for a blank or TBD value.
    std::optional<gba::SaveType> type;
    u64 size;
    // The expected message is error_head, then the file path, then this tail. Size errors end with
    // the path, so their tail is empty.
    std::string error_tail;  // after the file path
    std::string error_head;
  };
  // Sizes follow C number prefixes: 0x20000 is 131072 and 010 is octal 8. A suffix as in 128k is
  // an error, not a multiplier. Quotes are removed when they enclose the whole value, so sram "x"
  // keeps its inner quotes and is refused with them in the message.
  const Case cases[] = {
      {"type = FLASH1M\nsize = 0x20000\n", true, gba::SaveType::Flash128K, 131072, "", ""},
      {"type = eeprom\nsize = 010\n", true, gba::SaveType::Eeprom, 8, "", ""},
      {"type = \nsize = \n", true, std::nullopt, 0, "", ""},
      {"type = TBD\n", true, std::nullopt, 0, "", ""},
      {"type = flash\n", false, std::nullopt, 0, " (expected sram|eeprom|flash512|flash1m)",
       "invalid [save].type value \"flash\" in "},
      {"size = 32768\ntype = sram \"x\"\n", false, std::nullopt, 32768, " (expected sram|eeprom|flash512|flash1m)",
       "invalid [save].type value \"sram \"x\"\" in "},
      {"type = sram\nsize = 128k\n", false, gba::SaveType::Sram, 0, "", "invalid [save].size value in "},
      {"size = -\n", false, std::nullopt, 0, "", "invalid [save].size value in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TempDir dir;
    // The [video] section after the body shows whether reading went on: screen becomes "after" on
    // success and stays empty when the body fails.
    Loaded l = load(dir, "[save]\n" + c.body + "[video]\nscreen = after\n", "cfg.toml");
    EXPECT_EQ(l.ok, c.ok);
    EXPECT_EQ(l.args.save_type, c.type);
    // Values read before a failure stay in args: the row with size first keeps 32768 although its
    // type is refused.
    EXPECT_EQ(l.args.save_size, c.size);
    if (!c.ok) {
      EXPECT_EQ(l.error, c.error_head + dir.file("cfg.toml") + c.error_tail);
      EXPECT_EQ(l.args.screen, "");  // the file stops at the failure
    } else {
      EXPECT_EQ(l.args.screen, "after");
    }
  }
}

TEST(GameConfig, PathValuesAreTakenAgainstTheirOwnFile) {
  TempDir dir;
  // This overlay lies in config/, so overlay.sav becomes config/overlay.sav and ../roms/x.gba
  // becomes roms/x.gba. Both replace the values from the main file.
  dir.write("config/USA.toml", "[save]\npath = overlay.sav\n[rom]\npath = ../roms/x.gba\n");
  Loaded l = load(dir,
                  "[game]\ndefault_region = USA\n[bios]\npath = sub/../bios.bin\npath = \n"
                  "[save]\npath = main.sav\n[rom]\npath = /abs/r.gba\n");
  ASSERT_TRUE(l.ok) << l.error;
  fs::path root = dir.path();
  // The folder sub is never created, so sub/../bios.bin must be shortened as text, without asking
  // the file system.
  EXPECT_EQ(l.args.bios_path, (root / "bios.bin").string());  // an empty path value changes nothing
  EXPECT_EQ(l.args.save_path, (root / "config" / "overlay.sav").string());
  EXPECT_EQ(l.args.rom_path, (root / "roms" / "x.gba").string());
  EXPECT_EQ(resolve_config_path("/base", "/abs/x"), "/abs/x");
  EXPECT_EQ(resolve_config_path("/base/dir", "./a/../b"), "/base/dir/b");
}

TEST(GameConfig, RegionOverlaysApplyInOrder) {
  TempDir dir;
  // Each overlay sets screen to its own name and one marker only it sets.
  dir.write("config/USA.toml", "[game]\ndefault_region = EUR\n[video]\nscreen = region\nview_width = 300\n");
  dir.write("config/my_game_USA.toml", "[video]\nscreen = short\nsharp_filter = 1\n");
  dir.write("config/mygame_USA.toml", "[video]\nscreen = squeezed\n");
  dir.write("config/EUR.toml", "[video]\nscreen = wrong\n");
  Loaded l = load(dir, "[game]\nshort_name = my_game\ndefault_region = USA\n[video]\nscreen = main\n");
  ASSERT_TRUE(l.ok) << l.error;
  // The order is USA.toml, my_game_USA.toml, then mygame_USA.toml, the short name without its
  // underscore, and the last one to set a key wins. The two markers below show that the earlier
  // overlays were applied too and not skipped.
  EXPECT_EQ(l.args.screen, "squeezed");
  EXPECT_EQ(l.args.view_width, 300);
  EXPECT_TRUE(l.args.sharp_filter);

  // Removing the overlays from the last to the first uncovers the value of the layer beneath each
  // time. With none left for the region the load still succeeds, so a missing overlay is no error.
  fs::remove(dir.path() / "config" / "mygame_USA.toml");
  l = load(dir, "[game]\nshort_name = my_game\ndefault_region = USA\n[video]\nscreen = main\n");
  EXPECT_EQ(l.args.screen, "short");
  fs::remove(dir.path() / "config" / "my_game_USA.toml");
  l = load(dir, "[game]\nshort_name = my_game\ndefault_region = USA\n[video]\nscreen = main\n");
  EXPECT_EQ(l.args.screen, "region");
  fs::remove(dir.path() / "config" / "USA.toml");
  l = load(dir, "[game]\nshort_name = my_game\ndefault_region = USA\n[video]\nscreen = main\n");
  EXPECT_TRUE(l.ok);
  EXPECT_EQ(l.args.screen, "main");
  l = load(dir, "[video]\nscreen = main\n");
  EXPECT_EQ(l.args.screen, "main");  // no region, no overlays
}

TEST(GameConfig, FailingOverlayEndsTheLoad) {
  TempDir dir;
  // The region file is read before the one with the short name, so its bad type ends the load
  // before Orvikan_USA.toml can set screen.
  dir.write("config/USA.toml", "[save]\ntype = tape\n");
  dir.write("config/Orvikan_USA.toml", "[video]\nscreen = never\n");
  Loaded l = load(dir, "[game]\nshort_name = Orvikan\ndefault_region = USA\n");
  EXPECT_FALSE(l.ok);
  // The message names the overlay that failed, not the game.toml that led to it.
  EXPECT_EQ(l.error, "invalid [save].type value \"tape\" in " + (dir.path() / "config" / "USA.toml").string() +
                         " (expected sram|eeprom|flash512|flash1m)");
  EXPECT_EQ(l.args.screen, "");
}

TEST(GameConfig, MissingFiles) {
  TempDir dir;
  // Relative config paths and the default game.toml are looked up in the working directory, so it
  // has to be the test's own folder. Being declared after dir, this object is destroyed before it.
  ScopedCwd cwd(dir.path());
  Args a;
  std::string error;
  EXPECT_TRUE(load_config(&a, &error));  // "game.toml" absent: nothing applied
  a.config_path = "other.toml";
  // A path set in config_path must exist, unlike the default name; clearing it below brings the
  // default and its leniency back.
  EXPECT_FALSE(load_config(&a, &error));
  EXPECT_EQ(error, "config file does not exist: other.toml");
  a.config_path.clear();
  EXPECT_TRUE(load_config(&a, &error));
  // Called directly, the reader has its own message for a missing file, because the existence
  // check belongs to load_config.
  EXPECT_FALSE(apply_toml_file(dir.file("nope.toml"), &a, nullptr, &error));
  EXPECT_EQ(error, "could not open config " + dir.file("nope.toml"));
  std::filesystem::create_directories(dir.path() / "folder.toml");
  a.config_path = "folder.toml";
  // A folder passes the existence check and then fails to open, so this message is the reader's,
  // with the absolute path.
  EXPECT_FALSE(load_config(&a, &error));
  EXPECT_EQ(error, "could not open config " + (dir.path() / "folder.toml").string());

  // A relative config path is shown absolute in the file's messages.
  dir.write("rel.toml", "[save]\nsize = x\n");
  a.config_path = "rel.toml";
  EXPECT_FALSE(load_config(&a, &error));
  EXPECT_EQ(error, "invalid [save].size value in " + (fs::current_path() / "rel.toml").string());
}

TEST(GameConfig, MissingConfigNamedOnTheCommandLineIsNotFatal) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  Argv argv({"prog", "--config", "other.toml", "--volume", "7"});
  RunOptions options;
  Args a;
  std::string error;
  // Here the missing file is tolerated, although load_config refuses the same name when called
  // directly, and the other arguments still take effect.
  EXPECT_TRUE(settle_run_settings(argv.argc(), argv.argv(), options, &a, &error)) << error;
  EXPECT_EQ(a.volume, 7);

  dir.write("bad.toml", "[save]\ntype = floppy\n");
  Argv bad({"prog", "bad.toml"});
  // A file that is there but holds a bad value is still fatal.
  EXPECT_FALSE(settle_run_settings(bad.argc(), bad.argv(), options, &a, &error));
  // rfind with position 0 tests for a prefix, so the path after it is left unchecked.
  EXPECT_EQ(error.rfind("invalid [save].type value \"floppy\" in ", 0), 0u);
}

TEST(GameConfig, LastBareArgumentIsTheFileLoaded) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  dir.write("a.toml", "[video]\nscreen = a\n");
  dir.write("b.toml", "[video]\nscreen = b\n");
  dir.write("c.toml", "[video]\nscreen = c\n");
  Argv argv({"prog", "a.toml", "--config", "b.toml", "c.toml"});
  RunOptions options;
  Args a;
  std::string error;
  ASSERT_TRUE(settle_run_settings(argv.argc(), argv.argv(), options, &a, &error)) << error;
  // c.toml is both the last argument and a bare one, and its value wins over the earlier bare
  // a.toml and the --config file.
  EXPECT_EQ(a.screen, "c");
}
