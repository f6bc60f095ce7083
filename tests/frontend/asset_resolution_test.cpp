// Finding the BIOS and ROM: given path, remembered path, then the dialog loop through a scripted picker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>

#include "frontend/test_files.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/args.h"
#include "runtime/frontend/asset_resolution.h"

using namespace halvern;
using namespace halvern::test;

namespace {

// Drives asset resolution against real files in a temporary folder, with the dialog replaced by a
// picker that replays queued answers. Answers leave the queue from the front, and once it is empty
// the picker cancels, so the dialog loop ends even when a script is too short. The picker also
// records titles, filters and message boxes, which lets a test prove that no dialog was shown.
// Fixture supplies a valid image, its digest and the place of the cache file, and the tests check
// the result, the picker's record and the cache text together.
class ScriptedPicker final : public FilePicker {
 public:
  std::deque<std::optional<std::string>> answers;  // an empty script cancels
  std::vector<std::string> titles;
  std::vector<DialogFilter> filters;
  struct Box {
    std::string caption, text;
    MessageIcon icon;
  };
  std::vector<Box> boxes;

  std::optional<std::string> open_file(const std::string& title, const DialogFilter& filter) override {
    titles.push_back(title);
    filters.push_back(filter);
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  void message_box(const std::string& caption, const std::string& text, MessageIcon icon) override {
    boxes.push_back({caption, text, icon});
  }
};

// Members are initialised in declaration order: dir has to come before program and cache, which
// are built from it, and bios before bios_sha1.
struct Fixture {
  TempDir dir;
  // Only the folder part matters. No such file is created, but bios.cfg is kept next to it.
  std::string program = dir.file("bin/orvikan");
  std::vector<u8> bios = pattern_bytes(16384, 11);
  std::string bios_sha1 = gba::sha1(bios.data(), bios.size()).hex();
  std::string cache = dir.file("bin/bios.cfg");

  Fixture() { std::filesystem::create_directories(dir.path() / "bin"); }

  // The spec keeps the bare pointer, so the caller's string must outlive it. A null pointer means
  // that no SHA-1 is expected. CRC32 and strict stay at their defaults, under which a mismatch
  // gives a warning and not a refusal.
  AssetSpec bios_spec(const char* sha1) const {
    AssetSpec s;
    s.display_name = "GBA BIOS";
    s.dialog_filter = kBiosDialogFilter;
    s.dialog_title = "Select your GBA BIOS dump (gba_bios.bin)";
    s.cache_file = "bios.cfg";
    s.size = 16384;
    s.sha1 = sha1;
    s.remember = true;
    return s;
  }
};

const char* kCancelled = "GBA BIOS: no file selected (dialog cancelled).";

}  // namespace

TEST(AssetResolution, GivenPathAcceptedAndRemembered) {
  Fixture f;
  std::string good = f.dir.write("good.bin", f.bios);
  // A stale line, so that the check of the cache below proves a replacement and not just a first
  // write.
  f.dir.write("bin/bios.cfg", "/old/path\n");
  AssetSpec spec = f.bios_spec(f.bios_sha1.c_str());
  ScriptedPicker picker;
  AssetResult r = resolve_asset(good, spec, f.program, picker);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, good);
  EXPECT_EQ(r.bytes, f.bios);
  EXPECT_EQ(r.sha1_hex, f.bios_sha1);
  EXPECT_EQ(r.crc32, gba::crc32(f.bios.data(), f.bios.size()));
  EXPECT_TRUE(r.warning.empty());
  EXPECT_EQ(read_text(f.cache), good + "\n");
  EXPECT_TRUE(picker.titles.empty());
}

TEST(AssetResolution, GivenPathAlreadyRememberedLeavesTheFileInPlace) {
  Fixture f;
  std::string good = f.dir.write("good.bin", f.bios);
  AssetSpec spec = f.bios_spec(f.bios_sha1.c_str());
  ScriptedPicker picker;
  // The first call creates the cache file, and its inode is the reference for the second call.
  ASSERT_TRUE(resolve_asset(good, spec, f.program, picker).ok);
  struct stat first {};
  ASSERT_EQ(::stat(f.cache.c_str(), &first), 0);
  // The same path again: no rewrite, so the file keeps its inode (a rewrite renames a new one in).
  ASSERT_TRUE(resolve_asset(good, spec, f.program, picker).ok);
  struct stat again {};
  ASSERT_EQ(::stat(f.cache.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);
  EXPECT_EQ(read_text(f.cache), good + "\n");
  // Another line in it (here with a Windows line end) is replaced.
  f.dir.write("bin/bios.cfg", good + "\r\n");
  // The file's exact text is what counts: it names the same path and differs only by the carriage
  // return, yet it is written anew.
  ASSERT_TRUE(resolve_asset(good, spec, f.program, picker).ok);
  EXPECT_EQ(read_text(f.cache), good + "\n");
}

// A name with a line break is a good image but not a path a one-line file can hold: cut, it
// would name another file. The image is used; what is remembered stays as it was.
TEST(AssetResolution, PathWithALineBreakIsUsedButNotRemembered) {
  // The slashes make the first name a nested path: a folder whose name ends in the line break,
  // then etc, then passwd.bin. The second name covers a lone carriage return.
  for (const char* name : {"evil\n/etc/passwd.bin", "dos\r.bin"}) {
    SCOPED_TRACE(name);
    Fixture f;
    const std::string odd = f.dir.write(name, f.bios);
    AssetSpec spec = f.bios_spec(f.bios_sha1.c_str());
    ScriptedPicker picker;
    ASSERT_TRUE(resolve_asset(odd, spec, f.program, picker).ok);
    // Both starting states are covered: without a cache file none is created, and below an
    // existing one keeps its text.
    EXPECT_FALSE(std::filesystem::exists(f.cache));
    f.dir.write("bin/bios.cfg", "/old/path\n");
    picker.answers.push_back(odd);
    ASSERT_TRUE(resolve_asset("", spec, f.program, picker).ok);  // chosen in the dialog
    EXPECT_EQ(read_text(f.cache), "/old/path\n");
  }
}

TEST(AssetResolution, RefusedGivenPathFallsBackToTheRememberedOneWithoutRewritingIt) {
  Fixture f;
  // 16000 bytes is 384 short of the required size, so the file is refused whatever its digest.
  std::string wrong_size = f.dir.write("short.bin", pattern_bytes(16000));
  std::string remembered = f.dir.write("remembered.bin", f.bios);
  // The Windows line end is not part of the path: r.path below comes back without the carriage
  // return.
  f.dir.write("bin/bios.cfg", remembered + "\r\n");
  AssetSpec spec = f.bios_spec(f.bios_sha1.c_str());
  ScriptedPicker picker;
  AssetResult r = resolve_asset(wrong_size, spec, f.program, picker);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, remembered);
  EXPECT_EQ(read_text(f.cache), remembered + "\r\n");  // untouched
  // Refusing the given path shows no message as long as the remembered one works.
  EXPECT_TRUE(picker.titles.empty());
  EXPECT_TRUE(picker.boxes.empty());
}

TEST(AssetResolution, EmptyRememberedLineGoesToTheDialogAndCancelFails) {
  Fixture f;
  // Only the first line is read as the path. It is empty, so the second line is not tried and the
  // dialog opens.
  f.dir.write("bin/bios.cfg", "\nignored second line\n");
  AssetSpec spec = f.bios_spec(f.bios_sha1.c_str());
  ScriptedPicker picker;
  AssetResult r = resolve_asset("", spec, f.program, picker);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kCancelled);
  ASSERT_EQ(picker.titles.size(), 1u);
  EXPECT_EQ(picker.titles[0], "Select your GBA BIOS dump (gba_bios.bin)");
  DialogFilter expected{{"GBA BIOS (*.bin;*.BIN)", "*.bin;*.BIN"}, {"All Files (*.*)", "*.*"}};
  EXPECT_EQ(picker.filters[0], expected);
  EXPECT_EQ(read_text(f.cache), "\nignored second line\n");
}

TEST(AssetResolution, DialogRefusesWrongSizeThenAcceptsMismatchWithWarning) {
  Fixture f;
  std::string small = f.dir.write("small.bin", pattern_bytes(16000));
  auto other = pattern_bytes(16384, 99);
  std::string other_path = f.dir.write("other.bin", other);
  const std::string expected_sha1 = "0123456789abcdef0123456789abcdef01234567";
  AssetSpec spec = f.bios_spec(expected_sha1.c_str());
  spec.crc32 = 0xCAFEBABE;
  ScriptedPicker picker;
  // The first answer has the wrong size, which gives an error box and another round. The second
  // has the right size but wrong digests, which gives a warning box and is accepted because the
  // spec is not strict.
  picker.answers = {small, other_path};
  // The missing given file adds no box of its own; the two boxes below belong to the two picks.
  AssetResult r = resolve_asset(f.dir.file("absent.bin"), spec, f.program, picker);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.path, other_path);
  ASSERT_EQ(picker.boxes.size(), 2u);
  EXPECT_EQ(picker.boxes[0].caption, "GBA BIOS");
  EXPECT_EQ(picker.boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(picker.boxes[0].text,
            "GBA BIOS size mismatch: got 16000 bytes, expected 16384 bytes.\n\nPlease pick a different file.");
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", gba::crc32(other.data(), other.size()));
  const std::string mismatch = "GBA BIOS hash mismatch:\n  SHA-1 got " + gba::sha1(other.data(), other.size()).hex() +
                               "\n        expected " + expected_sha1 + "\n  CRC32 got " + crc +
                               "\n        expected CAFEBABE";
  EXPECT_EQ(picker.boxes[1].icon, MessageIcon::Warning);
  EXPECT_EQ(picker.boxes[1].text,
            mismatch + "\n\nThis is not the recompiled-against image. Behavior is undefined; proceeding anyway.");
  EXPECT_EQ(r.warning, picker.boxes[1].text);
  EXPECT_EQ(read_text(f.cache), other_path + "\n");  // an accepted pick is remembered

  // With strict set the same mismatch becomes a refusal. The cache now holds other_path, which is
  // tried first and turned down without a box. The dialog then offers the same file, which gives
  // the one box, and the next round finds the script empty and cancels.
  spec.strict = true;
  ScriptedPicker strict;
  strict.answers = {other_path};
  r = resolve_asset("", spec, f.program, strict);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kCancelled);
  ASSERT_EQ(strict.boxes.size(), 1u);
  EXPECT_EQ(strict.boxes[0].text, mismatch + "\n\nPlease pick a different file.");
}

TEST(AssetResolution, MismatchingGivenFileIsAcceptedQuietlyWhenNotStrict) {
  Fixture f;
  std::string path = f.dir.write("x.bin", f.bios);
  AssetSpec spec = f.bios_spec("ffffffffffffffffffffffffffffffffffffffff");
  ScriptedPicker picker;
  // Unlike a file picked in the dialog, a given file that mismatches raises no box; the text is
  // only returned in warning.
  AssetResult r = resolve_asset(path, spec, f.program, picker);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.warning.empty());
  EXPECT_TRUE(picker.boxes.empty());  // the caller decides what to do with the warning
}

TEST(AssetResolution, DigestMatchingRules) {
  Fixture f;
  std::string path = f.dir.write("x.bin", f.bios);
  std::string upper = f.bios_sha1;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const u32 crc = gba::crc32(f.bios.data(), f.bios.size());
  struct Case {
    const char* name;
    std::string sha1;
    bool null_sha1;
    u32 crc32;
    bool match;
  };
  // Each digest that is set has to match, and a good SHA-1 does not excuse a wrong CRC32. An empty
  // or null SHA-1 and a CRC32 of 0 mean not checked. The 39-character row shows that a matching
  // prefix is not enough, and crc ^ 1 flips one bit, so it is certain to differ.
  const Case cases[] = {
      {"exact", f.bios_sha1, false, 0, true},
      {"upper case expected", upper, false, 0, true},
      {"39 characters", f.bios_sha1.substr(0, 39), false, 0, false},
      {"sha1 good, crc wrong", f.bios_sha1, false, crc ^ 1, false},
      {"sha1 good, crc good", f.bios_sha1, false, crc, true},
      {"no sha1, crc good", "", false, crc, true},
      {"no sha1, crc wrong", "", false, crc ^ 1, false},
      {"null sha1, no crc", "", true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AssetSpec spec = f.bios_spec(c.null_sha1 ? nullptr : c.sha1.c_str());
    spec.crc32 = c.crc32;
    // Strict turns a mismatch into a failed result, so ok shows directly whether the digests
    // matched.
    spec.strict = true;
    AssetResult r = load_and_validate(path, spec);
    EXPECT_EQ(r.ok, c.match) << r.error;
    // The computed digest is reported for refused files too.
    EXPECT_EQ(r.sha1_hex, f.bios_sha1);
    // Without an expected SHA-1 the message gives only the computed one, and the expected line
    // appears for the CRC32 alone.
    if (!c.match && c.sha1.empty()) {
      char got[9], want[9];
      std::snprintf(got, sizeof got, "%08X", crc);
      std::snprintf(want, sizeof want, "%08X", c.crc32);
      EXPECT_EQ(r.error, "GBA BIOS hash mismatch:\n  SHA-1 got " + f.bios_sha1 + "\n  CRC32 got " + got +
                             "\n        expected " + want);
    }
  }
}

TEST(AssetResolution, CandidateFailures) {
  Fixture f;
  AssetSpec spec = f.bios_spec(nullptr);
  spec.display_name = "Orvikan";
  // Size 0 switches the size test off, so the 77-byte file below is accepted. An empty file still
  // fails, as a read error.
  spec.size = 0;
  std::string empty = f.dir.write("empty.gba", std::string());
  EXPECT_EQ(load_and_validate(empty, spec).error, "read failed: " + empty);
  EXPECT_EQ(load_and_validate(f.dir.file("none.gba"), spec).error, "open failed: " + f.dir.file("none.gba"));
  AssetResult any = load_and_validate(f.dir.write("any.gba", pattern_bytes(77)), spec);
  EXPECT_TRUE(any.ok);
  EXPECT_TRUE(any.warning.empty());

  // The path check has its own messages for an empty path and for anything that is not a regular
  // file, where load_and_validate reports a failed open.
  EXPECT_EQ(validate_asset_path("", spec).error, "Orvikan: no file selected.");
  AssetResult dir_result = validate_asset_path(f.dir.path().string(), spec);
  EXPECT_EQ(dir_result.error, "Orvikan: file is missing or is not a regular file.");
  // A failed result still names the path that was tried.
  EXPECT_EQ(dir_result.path, f.dir.path().string());
  EXPECT_EQ(validate_asset_path(f.dir.file("none.gba"), spec).error,
            "Orvikan: file is missing or is not a regular file.");
  // This file was written by the load check above.
  EXPECT_TRUE(validate_asset_path(f.dir.file("any.gba"), spec).ok);
}

TEST(AssetResolution, CacheFolderFollowsTheProgramPath) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  EXPECT_EQ(asset_cache_folder("orvikan"), ".");
  EXPECT_EQ(asset_cache_folder(""), ".");
  // A relative program path is resolved against the working directory. The expected value comes
  // from current_path(), whose spelling can differ from dir.path() when a link is involved.
  EXPECT_EQ(asset_cache_folder("bin/orvikan"), (std::filesystem::current_path() / "bin").string());
  EXPECT_EQ(asset_cache_folder("/opt/x/orvikan"), "/opt/x");

  // No folder part: the remembered path lives in the working directory.
  auto bios = pattern_bytes(16384, 5);
  std::string path = dir.write("b.bin", bios);
  AssetSpec spec;
  spec.display_name = "GBA BIOS";
  spec.cache_file = "bios.cfg";
  spec.size = 16384;
  spec.remember = true;
  ScriptedPicker picker;
  ASSERT_TRUE(resolve_asset(path, spec, "orvikan", picker).ok);
  EXPECT_EQ(read_text(dir.file("bios.cfg")), path + "\n");
  // With remember off the image is still accepted, but the cache file is not touched.
  spec.remember = false;
  dir.write("bios.cfg", "stale\n");
  ASSERT_TRUE(resolve_asset(path, spec, "orvikan", picker).ok);
  EXPECT_EQ(read_text(dir.file("bios.cfg")), "stale\n");
}

TEST(AssetResolution, NoDisplayMeansNoDialog) {
  // Both variables are unset, since either one alone could still lead to a display.
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  Fixture f;
  AssetSpec spec = f.bios_spec(f.bios_sha1.c_str());
  // With no display the default picker ends like a cancelled dialog, with the same error text and
  // no cache file.
  AssetResult r = resolve_asset("", spec, f.program);  // the desktop picker
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kCancelled);
  EXPECT_FALSE(std::filesystem::exists(f.cache));
}

TEST(AssetResolution, DialogFilterParsing) {
  // A null filter falls back to one entry for all files, whereas the empty string at the end gives
  // no entries at all.
  DialogFilter all{{"All Files", "*.*"}};
  EXPECT_EQ(parse_dialog_filter(nullptr), all);
  DialogFilter rom{{"GBA ROM (*.gba;*.GBA)", "*.gba;*.GBA"}, {"All Files (*.*)", "*.*"}};
  EXPECT_EQ(parse_dialog_filter(kRomDialogFilter), rom);
  EXPECT_TRUE(parse_dialog_filter("").empty());
}

TEST(AssetResolution, RunSpecsFollowTheSettings) {
  Args args;
  AssetSpec bios = bios_asset_spec(args);
  EXPECT_STREQ(bios.display_name, "GBA BIOS");
  EXPECT_STREQ(bios.sha1, retail_bios_sha1());
  EXPECT_EQ(bios.size, 16384u);
  EXPECT_STREQ(bios.cache_file, "bios.cfg");
  EXPECT_FALSE(bios.strict);
  EXPECT_TRUE(bios.remember);
  // An empty setting falls back to the retail digest; it does not switch the check off.
  args.bios_sha1.clear();
  EXPECT_STREQ(bios_asset_spec(args).sha1, retail_bios_sha1());
  args.bios_sha1 = "abc";
  args.bios_crc32 = 5;
  EXPECT_STREQ(bios_asset_spec(args).sha1, "abc");
  EXPECT_EQ(bios_asset_spec(args).crc32, 5u);

  AssetSpec rom = rom_asset_spec(args);
  EXPECT_STREQ(rom.display_name, "game ROM");
  EXPECT_STREQ(rom.dialog_title, "Select the game ROM (.gba)");
  EXPECT_STREQ(rom.cache_file, "rom.cfg");
  // No fixed length is expected of a ROM, so the size test is off.
  EXPECT_EQ(rom.size, 0u);
  // The short name replaces the generic display name, which is also the start of the messages.
  args.short_name = "Orvikan";
  args.rom_sha1 = "feed";
  args.rom_crc32 = 9;
  rom = rom_asset_spec(args);
  EXPECT_STREQ(rom.display_name, "Orvikan");
  EXPECT_STREQ(rom.sha1, "feed");
  EXPECT_EQ(rom.crc32, 9u);
}
