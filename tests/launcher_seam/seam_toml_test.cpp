// The path settings of game.toml as the boot seam looks them up.
#include <gtest/gtest.h>

#include "frontend/test_files.h"
#include "game/game_launcher_boot.h"

using halvern::test::TempDir;
using halvern_seam::toml_path_value;

namespace {

// Each row of a table becomes a game.toml in a temporary folder, is looked up by section and key,
// and must give exactly the expected string, with an empty one for no value. Expected paths start
// from the canonical form of that folder, because a link on the way to it would otherwise make
// equal places compare unequal.
std::string resolved(const std::filesystem::path& p) { return std::filesystem::weakly_canonical(p).string(); }

}  // namespace

TEST(TomlPathValue, Lookups) {
  TempDir dir;
  // Of the folders the rows name, roms alone exists: "./roms/../x/y.gba" enters it, steps back out
  // and keeps the missing x/y.gba.
  std::filesystem::create_directories(dir.path() / "roms");
  const std::string root = resolved(dir.path());
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    std::string expected;
  };
  // An unclosed "[bios" changes nothing, so the path below it still counts as rom's. An unquoted
  // value lets the scan go on, while "" ends it.
  const Case cases[] = {
      {"relative value against the file's folder", "[rom]\npath = \"roms/game.gba\"\n", "rom", "path",
       root + "/roms/game.gba"},
      {"dot segments resolved, missing tail kept", "[rom]\n  path\t= \"./roms/../x/y.gba\" # c\n", "rom", "path",
       root + "/x/y.gba"},
      {"unquoted value skipped, later quoted one taken", "[rom]\npath = roms/a.gba\npath = \"b.gba\"\n", "rom", "path",
       root + "/b.gba"},
      {"one quote is no value", "[rom]\npath = \"a.gba\n", "rom", "path", ""},
      {"value with '=' and inner quote: first to last quote", "[rom]\npath = \"a=b\"c\".gba\"\n", "rom", "path",
       root + "/a=b\"c\".gba"},
      {"blanks inside the brackets are another section", "[ rom ]\npath = \"a.gba\"\n", "rom", "path", ""},
      {"section names are case-sensitive", "[ROM]\npath = \"a.gba\"\n", "rom", "path", ""},
      {"same key in another section", "[bios]\npath = \"bios.bin\"\n[rom]\nsize = \"8\"\n", "rom", "path", ""},
      {"bios section", "[rom]\npath = \"r.gba\"\n[bios]\npath = \"b/gba.bin\"\n", "bios", "path", root + "/b/gba.bin"},
      {"keys are exact", "[rom]\nPath = \"a.gba\"\npaths = \"b.gba\"\n", "rom", "path", ""},
      {"comments skipped", "[rom]\n# path = \"a.gba\"\n; path = \"b.gba\"\n", "rom", "path", ""},
      {"header without ']' leaves the section", "[rom]\n[bios\npath = \"a.gba\"\n", "rom", "path", root + "/a.gba"},
      {"empty quoted value ends the scan empty", "[rom]\npath = \"\"\npath = \"a.gba\"\n", "rom", "path", ""},
      {"absolute value unchanged, not normalised", "[rom]\npath = \"/x/../y//z.gba\"\n", "rom", "path",
       "/x/../y//z.gba"},
      {"CR LF file", "[rom]\r\npath = \"c.gba\"\r\n", "rom", "path", root + "/c.gba"},
  };
  const std::string file = dir.file("game.toml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("game.toml", c.text);
    EXPECT_EQ(toml_path_value(file, c.section, c.key), c.expected);
  }
  // A file that can't be read gives the same empty string as an absent key, so callers can't tell
  // them apart.
  EXPECT_EQ(toml_path_value(dir.file("missing.toml"), "rom", "path"), "");
  EXPECT_EQ(toml_path_value(dir.path().string(), "rom", "path"), "");  // a folder is no file
}

TEST(TomlPathValue, RelativeFileNameResolvesAgainstTheWorkingFolder) {
  TempDir dir;
  dir.write("game.toml", "[rom]\npath = \"game.gba\"\n");
  // Declared after dir, so it is destroyed before the temporary folder is.
  halvern::test::ScopedCwd cwd(dir.path());
  // A bare file name has no folder part, yet the result must still be absolute.
  EXPECT_EQ(toml_path_value("game.toml", "rom", "path"), resolved(dir.path()) + "/game.gba");
}
