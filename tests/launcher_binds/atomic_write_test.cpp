// Every store replaces its file through a temporary file and a rename: a hard link to the old file
// keeps the old text, so a crash mid-write can never leave a half-written file in its place.
#include <SDL.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "launcher/binds/gb_binds.h"
#include "launcher/binds/genesis_binds.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/n64_binds.h"
#include "launcher/binds/nes_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// The keybinds calls take no store handle, so their state outlives a test; both players are reset
// here to keep earlier bindings out of the files written below.
class AtomicWrites : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    ltx_pad_binds_forget_stores();
    lanternui_keybinds_reset_player(1);
    lanternui_keybinds_reset_player(2);
  }
  void TearDown() override {
    ltx_pad_binds_forget_stores();
    BindsTest::TearDown();
  }
};

TEST_F(AtomicWrites, EveryStoreRenamesANewFileIntoPlace) {
  struct Case {
    const char* name;
    const char* file;
    const char* old_text;  // something each store reads and then rewrites
    // Receives the full path of the file under test and must leave it rewritten.
    std::function<void(const char*)> write;
  };
  const Case cases[] = {
      {"keybinds.ini", "keybinds.ini", "[player1]\na = Q\n",
       [](const char*) {
         // With no path the store uses keybinds.ini in the working directory, which the base
         // fixture has set to the test's folder, so the argument is not needed.
         lanternui_keybinds_init(nullptr);
         lanternui_keybinds_save();
       }},
      {"PlayStation keyboard", "psx.ini", "[player1]\ncross = K\n",
       [](const char* p) {
         ltx_psx_binds_init(p);
         // The set call writes the file itself; unlike keybinds.ini, this store and those below
         // need no separate save.
         ltx_psx_binds_set(p, 0, 0, SDL_SCANCODE_W);
       }},
      {"input.ini", "input.ini", "[mapping]\nup = dpup\n",
       [](const char* p) { ltx_psx_pad_binds_remember(p, "aa", "Pad", -1); }},
      {"input.cfg", "input.cfg", "kb.A.0=key:4\n",
       [](const char* p) {
         ltx_n64_binds_init(p);
         ltx_n64_binds_set(p, 0, 0, 0, 1, SDL_SCANCODE_W);
       }},
      {"NES keybinds", "nes.ini", "[player1]\na = Z\n",
       [](const char* p) {
         ltx_nes_binds_init(p);
         ltx_nes_binds_set(p, 0, 4, SDL_SCANCODE_W);
       }},
      {"settings.ini", "settings.ini", "[video]\nscale = 2\n",
       [](const char* p) {
         ltx_genesis_binds_init(p);
         ltx_genesis_binds_set_key(p, 0, 0, SDL_SCANCODE_W);
       }},
      {"runtime_prefs.ini", "runtime_prefs.ini", "volume=80\n",
       [](const char* p) {
         ltx_gb_binds_init(p);
         ltx_gb_binds_set(p, 0, SDL_SCANCODE_W);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path(c.file);
    const std::string witness = file + ".witness";
    put(file, c.old_text);
    // The link has to be made between the two writes: it then shares the old file's data, and a
    // store that wrote in place would change the text under both names.
    ASSERT_EQ(link(file.c_str(), witness.c_str()), 0);
    c.write(file.c_str());
    EXPECT_EQ(slurp(witness), c.old_text);
    // A store that wrote nothing would also leave the witness intact, so the file itself must have
    // changed.
    EXPECT_NE(slurp(file), c.old_text);
    // The rename must have consumed the temporary file, leaving none beside the target.
    EXPECT_FALSE(fs::exists(file + ".tmp"));
  }
}

}  // namespace
}  // namespace launcher_binds_test
