// input.ini gamepad profiles: the generic store, over a small test console and the PlayStation's.
#include "launcher/pad_binds.h"

#include <SDL.h>
#include <sys/stat.h>

#include <string>

#include "launcher/psx_pad_binds.h"
#include "launcher_binds/binds_fixture.h"

namespace launcher_binds_test {
namespace {

// Row numbers index this and the defaults below in parallel; a null default means unbound, so fire
// starts as none.
const char* const kRows[] = {"up", "down", "left", "right", "fire"};
const char* const kDefaults[] = {"dpup", "dpdown", "dpleft", "dpright", nullptr};
// Ends with a null. Init looks for a line starting with this word and rewrites a file that has
// none.
const char* const kMarkers[] = {"fire", nullptr};
// Five rows, 0 to 4. A pad without a deadzone of its own gets 12.
const PadBindsSpec kTestSpec = {kRows, kDefaults, 5, 4, 12, 0, "; test pad\n\n", nullptr, 0};
// Differs from kTestSpec in its markers only, so the two behave alike unless a file lacks the
// marker.
const PadBindsSpec kMarkedSpec = {kRows, kDefaults, 5, 4, 12, 0, "; test pad\n\n", kMarkers, 0};

// The default mapping as written: names padded to one width, the unbound row as none, a blank line
// at the end.
const char* const kMapping =
    "[mapping]\n"
    "up          = dpup\n"
    "down        = dpdown\n"
    "left        = dpleft\n"
    "right       = dpright\n"
    "fire        = none\n"
    "\n";

class PadBinds : public BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    // Stores are kept by the module between calls; dropping them here and in TearDown gives each
    // test an empty table.
    ltx_pad_binds_forget_stores();
    ini_ = path("input.ini");
  }
  void TearDown() override {
    ltx_pad_binds_forget_stores();
    BindsTest::TearDown();
  }
  // An empty key asks for the default [mapping], any other for that pad's profile.
  std::string label(const PadBindsSpec& spec, const char* key, int row) {
    char out[48];
    ltx_pad_binds_label(&spec, ini_.c_str(), key, row, out, sizeof out);
    return out;
  }
  std::string ini_;
};

TEST_F(PadBinds, NewFileIsHeaderThenTheDefaultMapping) {
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  EXPECT_EQ(slurp(ini_), std::string("; test pad\n\n") + kMapping);
  // The temporary file must be gone once the new one is in place.
  EXPECT_FALSE(fs::exists(ini_ + ".tmp"));
}

// This seed also has a [controller] section that the store does not manage, so the first rewrite
// must carry it over.
TEST_F(PadBinds, PlayStationSeedIsByteExact) {
  ltx_psx_pad_binds_init(ini_.c_str());
  const std::string expect =
      "; Brevane input mapping. PSX buttons are active when any listed\n"
      "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
      "; [gamepads] lists previously used pads (guid = display name).\n"
      "\n"
      "[controller]\n"
      "enabled = true\n"
      "device = 0\n"
      "deadzone = 3277\n"
      "\n"
      "[mapping]\n"
      "up        = dpup\n"
      "down      = dpdown\n"
      "left      = dpleft\n"
      "right     = dpright\n"
      "triangle  = y\n"
      "circle    = b\n"
      "cross     = a\n"
      "square    = x\n"
      "l1        = leftshoulder\n"
      "l2        = lefttrigger\n"
      "r1        = rightshoulder\n"
      "r2        = righttrigger\n"
      "l3        = leftstick\n"
      "r3        = rightstick\n"
      "start     = start\n"
      "select    = back\n"
      "ls_up     = lefty-\n"
      "ls_down   = lefty+\n"
      "ls_left   = leftx-\n"
      "ls_right  = leftx+\n"
      "rs_up     = righty-\n"
      "rs_down   = righty+\n"
      "rs_left   = rightx-\n"
      "rs_right  = rightx+\n"
      "\n";
  EXPECT_EQ(slurp(ini_), expect);
  // The seed's [controller] is the runtime's: kept, and the header never comes twice.
  ltx_psx_pad_binds_remember(ini_.c_str(), "03000000aa", "Pad", -1);
  const std::string after = slurp(ini_);
  EXPECT_EQ(after.find("; Brevane"), 0u);
  EXPECT_EQ(after.find("; Brevane", 1), std::string::npos);
  // Blank lines in the kept part are dropped in a rewrite, so [gamepads] follows the last
  // [controller] setting directly.
  EXPECT_NE(after.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n[gamepads]\n"), std::string::npos);
}

// Lines that the store does not own are moved to the front in their order, even if they stood
// after its sections, and its own sections follow: [gamepads], [mapping], then the profiles. Kept
// lines count as the file's head, so the store's header is not added to a file that already has
// some.
TEST_F(PadBinds, ReadsFixturesAndRewritesKeepingForeignLines) {
  struct Case {
    const char* name;
    const char* file;
    const char* key;
    int row;
    const char* label;
    const char* rewritten;  // after remembering pad "03ab" as "Stick"
  };
  // "B, X" is read as its first source in lower case, b, and written back that way. "Disabled"
  // means unbound and becomes none. Rows the file does not name get their defaults, and the new
  // profile for 03ab starts as a copy of [mapping], including its fire.
  const Case cases[] = {
      {"comment and runtime section kept in front, header not repeated",
       "; mine\n[runtime]\nspeed = 2\n\n[mapping]\nfire = B, X\n", "", 4, "b",
       "; mine\n[runtime]\nspeed = 2\n[gamepads]\n03ab = Stick\n\n[mapping]\nup          = dpup\n"
       "down        = dpdown\nleft        = dpleft\nright       = dpright\nfire        = b\n\n"
       "[mapping.03ab]\ndeadzone    = 12\nname_custom = 0\nup          = dpup\ndown        = dpdown\n"
       "left        = dpleft\nright       = dpright\nfire        = b\n\n"},
      {"foreign section after the store's survives",
       "[mapping]\nfire = Disabled\n[runtime]\nspeed = 2\n", "", 4, "(unbound)",
       "[runtime]\nspeed = 2\n[gamepads]\n03ab = Stick\n\n[mapping]\nup          = dpup\n"
       "down        = dpdown\nleft        = dpleft\nright       = dpright\nfire        = none\n\n"
       "[mapping.03ab]\ndeadzone    = 12\nname_custom = 0\nup          = dpup\ndown        = dpdown\n"
       "left        = dpleft\nright       = dpright\nfire        = none\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's store, which already knows pad 03ab.
    ltx_pad_binds_forget_stores();
    put(ini_, c.file);
    ltx_pad_binds_init(&kTestSpec, ini_.c_str());
    EXPECT_EQ(slurp(ini_), c.file);  // nothing to repair: untouched
    EXPECT_EQ(label(kTestSpec, c.key, c.row), c.label);
    ltx_pad_binds_remember(&kTestSpec, ini_.c_str(), "03ab", "Stick", -1);
    EXPECT_EQ(slurp(ini_), c.rewritten);
  }
}

TEST_F(PadBinds, ProfilesReadBackFromTheirSections) {
  // 03AA stands in [gamepads] and again as [mapping.03aa], and counts as one pad because GUIDs are
  // lowered first. The name in [gamepads] wins over the section's, while ABCD is named only in its
  // section and takes that name. Its deadzone of 140 is limited to 100.
  put(ini_,
      "[gamepads]\n03AA = Named Pad\n\n[mapping.ABCD]\nname = From Section\ndeadzone = 140\nname_custom = 1\n"
      "fire = leftx+\n[mapping.03aa]\nname = Ignored\nup = Y\n");
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  ASSERT_EQ(ltx_pad_binds_known_count(&kTestSpec, ini_.c_str()), 2);
  char key[40], name[64];
  ASSERT_EQ(ltx_pad_binds_known_at(&kTestSpec, ini_.c_str(), 0, key, sizeof key, name, sizeof name), 1);
  EXPECT_STREQ(key, "03aa");
  EXPECT_STREQ(name, "Named Pad");
  ASSERT_EQ(ltx_pad_binds_known_at(&kTestSpec, ini_.c_str(), 1, key, sizeof key, name, sizeof name), 1);
  EXPECT_STREQ(key, "abcd");  // an upper-case section names the lower-case GUID
  EXPECT_STREQ(name, "From Section");
  // An index past the last pad returns 0, which is how a caller can tell the end.
  EXPECT_EQ(ltx_pad_binds_known_at(&kTestSpec, ini_.c_str(), 2, key, sizeof key, name, sizeof name), 0);
  EXPECT_EQ(ltx_pad_binds_deadzone(&kTestSpec, ini_.c_str(), "abcd"), 100);
  EXPECT_EQ(ltx_pad_binds_name_is_custom(&kTestSpec, ini_.c_str(), "abcd"), 1);
  EXPECT_EQ(ltx_pad_binds_name_is_custom(&kTestSpec, ini_.c_str(), "03aa"), 0);
  EXPECT_EQ(label(kTestSpec, "abcd", 4), "leftx+");
  EXPECT_EQ(label(kTestSpec, "03aa", 0), "y");
  // An unknown pad is shown the default mapping, where fire has no source. Row 5 does not exist
  // and reads as unbound.
  EXPECT_EQ(label(kTestSpec, "nobody", 0), "dpup");
  EXPECT_EQ(label(kTestSpec, "nobody", 4), "(unbound)");
  EXPECT_EQ(label(kTestSpec, "abcd", 5), "(unbound)");
  EXPECT_EQ(ltx_pad_binds_deadzone(&kTestSpec, ini_.c_str(), ""), 12);
}

// Keys the file cannot give back unchanged (a damaged header) make no profile, so a rewrite
// never turns one profile into two.
TEST_F(PadBinds, DamagedProfileKeysMakeNoProfile) {
  // Three keys here must be refused: one with a blank, one with control bytes in a header that is
  // never closed, and one with an equals sign. Written back, they would not read as the same key
  // again.
  put(ini_,
      "[gamepads]\n03aa = Pad\nbad key = Spaced\n\n[mapping.03aa\xff\x08me = Pad\nup = y\n[mapping.x=y]\n"
      "[mapping.ab]cd]\nup = x\n");
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  ASSERT_EQ(ltx_pad_binds_known_count(&kTestSpec, ini_.c_str()), 2);
  char key[40], name[64];
  ASSERT_EQ(ltx_pad_binds_known_at(&kTestSpec, ini_.c_str(), 0, key, sizeof key, name, sizeof name), 1);
  EXPECT_STREQ(key, "03aa");
  ASSERT_EQ(ltx_pad_binds_known_at(&kTestSpec, ini_.c_str(), 1, key, sizeof key, name, sizeof name), 1);
  EXPECT_STREQ(key, "ab");  // the header's name ends at its first ']'
  EXPECT_EQ(label(kTestSpec, "ab", 0), "x");
  // Saving a pad forces the whole file to be written; dropping the store and opening it again then
  // counts what that file holds.
  ltx_pad_binds_save_profile(&kTestSpec, ini_.c_str(), "03aa", "Pad", 0, 12);
  ltx_pad_binds_forget_stores();
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  EXPECT_EQ(ltx_pad_binds_known_count(&kTestSpec, ini_.c_str()), 2);
}

TEST_F(PadBinds, DirectionBoundToAnothersDefaultIsRepairedOnOpen) {
  // up already has dpup by default, so down = dpup would make one press mean both directions, and
  // down returns to dpdown. In profile aa, left and right share dpright; right keeps it as its own
  // default and left returns to dpleft.
  put(ini_, "[mapping]\ndown = dpup\n[mapping.aa]\nleft = dpright\nright = dpright\n");
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  EXPECT_EQ(label(kTestSpec, "", 1), "dpdown");
  EXPECT_EQ(label(kTestSpec, "aa", 2), "dpleft");
  EXPECT_NE(slurp(ini_).find("down        = dpdown\n"), std::string::npos);  // rewritten
  // A direction on a source no other direction has is kept.
  put(ini_, "[mapping]\ndown = a\n");
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  EXPECT_EQ(label(kTestSpec, "", 1), "a");
  EXPECT_EQ(slurp(ini_), "[mapping]\ndown = a\n");
}

TEST_F(PadBinds, FileWithoutAMarkerIsRewrittenUntilItHasOne) {
  // up is fine as it is; the missing fire line alone causes the rewrite.
  put(ini_, "[mapping]\nup = dpup\n");
  ltx_pad_binds_init(&kMarkedSpec, ini_.c_str());
  // Nothing of the old file is kept, so the header comes first; the file now holds a line
  // starting with "fire".
  EXPECT_EQ(slurp(ini_), std::string("; test pad\n\n") + kMapping);
  put(ini_, "[mapping]\nfire = a\n");
  ltx_pad_binds_init(&kMarkedSpec, ini_.c_str());
  // With the marker there nothing is written, not even the header or the other rows.
  EXPECT_EQ(slurp(ini_), "[mapping]\nfire = a\n");
}

// Follows one pad through its life. In a set the fourth argument is the row, then the kind (0
// none, 1 button, 2 axis), its number and, for an axis, the direction.
TEST_F(PadBinds, SetResetRenameDelete) {
  const char* k = "03000000deadbeef";
  // The pad is not known yet; the first set creates its profile from the defaults.
  ltx_pad_binds_set(&kTestSpec, ini_.c_str(), k, 4, 1, SDL_CONTROLLER_BUTTON_Y, 0);
  EXPECT_EQ(label(kTestSpec, k, 4), "y");
  ltx_pad_binds_set(&kTestSpec, ini_.c_str(), k, 0, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
  EXPECT_EQ(label(kTestSpec, k, 0), "lefty-");
  ltx_pad_binds_set(&kTestSpec, ini_.c_str(), k, 1, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1);
  EXPECT_EQ(label(kTestSpec, k, 1), "righttrigger+");
  ltx_pad_binds_set(&kTestSpec, ini_.c_str(), k, 2, 0, 0, 0);
  EXPECT_EQ(label(kTestSpec, k, 2), "dpleft");  // unbound profile cell shows the default
  EXPECT_NE(slurp(ini_).find("[mapping.03000000deadbeef]\ndeadzone    = 12\nname_custom = 0\nup          = lefty-\n"
                             "down        = righttrigger+\nleft        = none\n"),
            std::string::npos);
  ltx_pad_binds_set(&kTestSpec, ini_.c_str(), k, 5, 1, 0, 0);  // row out of range
  ltx_pad_binds_set(&kTestSpec, ini_.c_str(), "", 0, 1, 0, 0);  // no key
  // Neither refused call has added a pad.
  EXPECT_EQ(ltx_pad_binds_known_count(&kTestSpec, ini_.c_str()), 1);

  ltx_pad_binds_reset(&kTestSpec, ini_.c_str(), k);
  EXPECT_EQ(label(kTestSpec, k, 0), "dpup");

  ltx_pad_binds_remember(&kTestSpec, ini_.c_str(), k, "Gamepad", 30);
  char name[64];
  ltx_pad_binds_name(&kTestSpec, ini_.c_str(), k, name, sizeof name);
  // "Gamepad" is too general to store as a name, but the deadzone given with it is taken.
  EXPECT_STREQ(name, "");
  EXPECT_EQ(ltx_pad_binds_deadzone(&kTestSpec, ini_.c_str(), k), 30);
  // The control character and the line feed are removed. A line feed in a name would otherwise
  // break the [gamepads] line in two.
  ltx_pad_binds_rename(&kTestSpec, ini_.c_str(), k, "My\x01 Pad\n");
  // The rename marked the name as custom, so the reported one is ignored; 250 is still taken,
  // limited to 100.
  ltx_pad_binds_remember(&kTestSpec, ini_.c_str(), k, "Reported", 250);
  ltx_pad_binds_name(&kTestSpec, ini_.c_str(), k, name, sizeof name);
  EXPECT_STREQ(name, "My Pad");  // custom names stay; control characters never reach the file
  EXPECT_EQ(ltx_pad_binds_deadzone(&kTestSpec, ini_.c_str(), k), 100);
  EXPECT_NE(slurp(ini_).find("[gamepads]\n03000000deadbeef = My Pad\n\n"), std::string::npos);

  // The 0 takes the custom mark away, and -1 puts the deadzone back to the default 12.
  ltx_pad_binds_save_profile(&kTestSpec, ini_.c_str(), k, "", 0, -1);
  EXPECT_EQ(ltx_pad_binds_deadzone(&kTestSpec, ini_.c_str(), k), 12);
  EXPECT_EQ(ltx_pad_binds_name_is_custom(&kTestSpec, ini_.c_str(), k), 0);

  ltx_pad_binds_delete(&kTestSpec, ini_.c_str(), k);
  EXPECT_EQ(ltx_pad_binds_known_count(&kTestSpec, ini_.c_str()), 0);
  // The header is now a kept line; blank lines are not kept.
  EXPECT_EQ(slurp(ini_), std::string("; test pad\n") + kMapping);
}

// The seventeenth pad is turned away and the earlier ones stay; none is pushed out to make room.
TEST_F(PadBinds, SixteenDevicesAtMost) {
  for (int i = 0; i < 17; ++i) {
    const std::string key = "guid" + std::to_string(i);
    ltx_pad_binds_remember(&kTestSpec, ini_.c_str(), key.c_str(), ("Pad " + std::to_string(i)).c_str(), -1);
  }
  EXPECT_EQ(ltx_pad_binds_known_count(&kTestSpec, ini_.c_str()), 16);
  const std::string text = slurp(ini_);
  EXPECT_NE(text.find("guid15 = Pad 15\n"), std::string::npos);
  EXPECT_EQ(text.find("guid16"), std::string::npos);
  // Reading the file again must give the same sixteen.
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  EXPECT_EQ(ltx_pad_binds_known_count(&kTestSpec, ini_.c_str()), 16);
}

TEST_F(PadBinds, KnownAtNamesPadsWithoutAName) {
  const std::string k32 = "0300000012345678abcdef0123456789";
  ltx_pad_binds_save_profile(&kTestSpec, ini_.c_str(), k32.c_str(), "Gamepad", 0, -1);
  ltx_pad_binds_save_profile(&kTestSpec, ini_.c_str(), "short", nullptr, 0, -1);
  char name[64];
  // The key is not wanted, so its buffer may be null with size 0.
  ltx_pad_binds_known_at(&kTestSpec, ini_.c_str(), 0, nullptr, 0, name, sizeof name);
  // The last eight characters of the 32-digit key tell such pads apart. The literal is split so
  // that the digits do not join the hex escape.
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "23456789");
  ltx_pad_binds_known_at(&kTestSpec, ini_.c_str(), 1, nullptr, 0, name, sizeof name);
  // A key as short as this one adds no digits.
  EXPECT_STREQ(name, "Controller");
}

TEST_F(PadBinds, FullStoreTableAndUnreadableFiles) {
  // A store belongs to the address of its spec, not to its contents, so five equal copies ask for
  // five stores where four fit.
  const PadBindsSpec specs[5] = {kTestSpec, kTestSpec, kTestSpec, kTestSpec, kTestSpec};
  for (int i = 0; i < 4; ++i) ltx_pad_binds_init(&specs[i], path(("s" + std::to_string(i) + ".ini").c_str()).c_str());
  testing::internal::CaptureStderr();
  // Without a store the calls still answer: no pads known, the spec's own deadzone, and unbound
  // even for row 0, whose default is dpup. Nothing is written to disk.
  EXPECT_EQ(ltx_pad_binds_known_count(&specs[4], ini_.c_str()), 0);
  EXPECT_EQ(ltx_pad_binds_deadzone(&specs[4], ini_.c_str(), "x"), 12);
  EXPECT_EQ(label(specs[4], "x", 0), "(unbound)");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[pad_binds] no free store for spec 0x"), std::string::npos);
  EXPECT_NE(err.find("raise LTX_PAD_MAX_STORES"), std::string::npos);
  EXPECT_FALSE(fs::exists(ini_));

  // Frees the table, so what follows meets the unreadable path and not the lack of a store.
  ltx_pad_binds_forget_stores();
  fs::create_directory(ini_);
  ltx_pad_binds_init(&kTestSpec, ini_.c_str());
  ltx_pad_binds_remember(&kTestSpec, ini_.c_str(), "aa", "Pad", 5);
  EXPECT_TRUE(fs::is_directory(ini_));
}

TEST(PadBindsPath, SiblingPath) {
  struct Case {
    const char* base;
    const char* name;
    const char* out;
  };
  // The cut is after the last slash of either kind, so "a/b\c.ini" keeps "a/b\". Without a folder,
  // or with a null base, the name stands alone. A null or empty name gives an empty result, not
  // the folder.
  const Case cases[] = {{"/a/b/keybinds.ini", "input.ini", "/a/b/input.ini"},
                        {"C:\\g\\k.ini", "input.ini", "C:\\g\\input.ini"},
                        {"a/b\\c.ini", "input.ini", "a/b\\input.ini"},
                        {"plain.ini", "input.ini", "input.ini"},
                        {nullptr, "input.ini", "input.ini"},
                        {"/a/k.ini", "", ""},
                        {"/a/k.ini", nullptr, ""}};
  for (const Case& c : cases) {
    // Filled beforehand, so the empty results prove that the buffer was written.
    char out[64] = "junk";
    ltx_pad_binds_sibling_path(c.base, c.name, out, sizeof out);
    EXPECT_STREQ(out, c.out) << (c.base ? c.base : "(null)");
  }
  // Eight bytes hold the first seven characters of the path and the terminator; the rest is cut.
  char small[8];
  ltx_pad_binds_sibling_path("/abc/k.ini", "input.ini", small, sizeof small);
  EXPECT_STREQ(small, "/abc/in");
}

}  // namespace
}  // namespace launcher_binds_test
