// Start-up validation: fixture images whose digests the test injects, and the "[ovk] " refusals.
#include <gtest/gtest.h>

#include "frontend/test_files.h"
#include "game/game_boot.h"
#include "gba/digest/digest.h"

using namespace halvern::test;

namespace {

// Declaration order matters, because members are initialised from top to bottom: dir must exist
// before the images are written into it, and the bytes must exist before the paths and digests are
// made from them. The digests come from the same bytes as the files, so an unchanged Images passes
// validation.
struct Images {
  TempDir dir;
  std::vector<u8> bios = pattern_bytes(16384, 21);
  std::vector<u8> rom = pattern_bytes(ovk::kRomSize, 22);
  std::string bios_path = dir.write("bios.bin", bios);
  std::string rom_path = dir.write("game.gba", rom);
  // Names a path without creating a file. Its folder is what counts, since bios.cfg and rom.cfg
  // are looked up beside the program.
  std::string program = dir.file("orvikan");
  ovk::InputDigests digests{gba::sha1(bios.data(), bios.size()).hex(), gba::sha1(rom.data(), rom.size()).hex()};
};

struct Outcome {
  int rc;
  std::string err;
  std::vector<std::string> args;
};

// Takes args by value because validate_inputs appends to the vector it is given. The caller's list
// stays as it was, and the changed copy comes back in Outcome for comparison. The capture has to
// end before another one starts, as GoogleTest allows one stderr capture at a time.
Outcome validate(std::vector<std::string> args, const ovk::InputDigests& digests) {
  testing::internal::CaptureStderr();
  int rc = ovk::validate_inputs(args, digests);
  return {rc, testing::internal::GetCapturedStderr(), args};
}

const char* kNeedBios = "[ovk] Retail BIOS required: select it in the launcher or pass --bios.\n";
const char* kNeedRom = "[ovk] Expected the 8 MiB USA AQVE ROM; select it in the launcher or pass --rom.\n";

}  // namespace

TEST(GameBoot, AcceptsInjectedDigestsAndAppendsTheRunArguments) {
  Images im;
  Outcome o = validate({im.program, "--quiet", "--bios", im.bios_path, "--rom", im.rom_path}, im.digests);
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.err, "");
  // The six run arguments go after the originals, which stay in place, so --rom and --bios each
  // appear twice.
  std::vector<std::string> expected{im.program, "--quiet", "--bios", im.bios_path, "--rom", im.rom_path,
                                    "--rom", im.rom_path, "--bios", im.bios_path, "--rom-sha1", im.digests.rom_sha1};
  EXPECT_EQ(o.args, expected);
}

TEST(GameBoot, PathsComeFromTheArgumentsOrThePathFiles) {
  Images im;
  // The path is the first line without its CR; the blank line and the text after it must not end
  // up in the path.
  im.dir.write("bios.cfg", im.bios_path + "\r\n \t\nsecond line\n");
  im.dir.write("rom.cfg", im.rom_path + "\n");
  Outcome o = validate({im.program}, im.digests);
  // Has to be an ASSERT: after a refusal args would hold just the program name, and end() - 6
  // below would point before the start of the vector.
  ASSERT_EQ(o.rc, 0) << o.err;
  std::vector<std::string> tail(o.args.end() - 6, o.args.end());
  std::vector<std::string> expected{"--rom", im.rom_path, "--bios", im.bios_path, "--rom-sha1", im.digests.rom_sha1};
  EXPECT_EQ(tail, expected);

  // An empty value, or --bios as the last element, falls back to bios.cfg.
  o = validate({im.program, "--bios", "", "--rom", im.rom_path, "--bios"}, im.digests);
  EXPECT_EQ(o.rc, 0) << o.err;
  // A value starting with "--" is still the path; the later --bios wins.
  o = validate({im.program, "--bios", "--rom", "--bios", im.bios_path}, im.digests);
  EXPECT_EQ(o.rc, 0) << o.err;
  // The appended tail is --rom, path, --bios, path, --rom-sha1, digest, so the third element from
  // the end is the BIOS path. The first --bios took "--rom" as its value, which leaves no ROM
  // option, and the ROM path comes from rom.cfg.
  EXPECT_EQ(o.args[o.args.size() - 3], im.bios_path);
}

TEST(GameBoot, Refusals) {
  Images im;
  std::string small_rom = im.dir.write("small.gba", pattern_bytes(4 * 1024 * 1024));
  std::string big_rom = im.dir.write("big.gba", pattern_bytes(ovk::kRomSize + 1));
  std::string short_bios = im.dir.write("short.bin", pattern_bytes(16383));
  std::string missing = im.dir.file("missing.bin");
  // The ROM image itself is right here. Upper-casing the expected digest shows that the comparison
  // is case-sensitive. The cast to unsigned char is needed because toupper is undefined for
  // negative char values.
  ovk::InputDigests upper = im.digests;
  for (char& c : upper.rom_sha1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ovk::InputDigests wrong_bios = im.digests;
  wrong_bios.retail_bios_sha1 = std::string(40, 'a');

  struct Case {
    const char* name;
    std::vector<std::string> args;
    ovk::InputDigests digests;
    std::string err;
  };
  // The BIOS is checked before the ROM, so each row about the ROM passes a good BIOS to get that
  // far. A missing, wrongly sized or unreadable ROM gives the same kNeedRom text, while a ROM of
  // the right size goes on to the digest check. There is no bios.cfg in this folder, which is what
  // makes the first row fail.
  const Case cases[] = {
      {"rom only, no bios.cfg", {im.program, "--rom", im.rom_path}, im.digests, kNeedBios},
      {"bios file missing", {im.program, "--bios", missing, "--rom", im.rom_path}, im.digests,
       "[ovk] BIOS identity rejected: open failed: " + missing + "\n"},
      {"bios short", {im.program, "--bios", short_bios, "--rom", im.rom_path}, im.digests,
       "[ovk] BIOS identity rejected: BIOS size mismatch: expected 16384 bytes, got 16383\n"},
      {"bios not retail", {im.program, "--bios", im.bios_path, "--rom", im.rom_path}, wrong_bios,
       "[ovk] BIOS identity rejected: BIOS SHA-1 mismatch: got " + im.digests.retail_bios_sha1 + " expected " +
           wrong_bios.retail_bios_sha1 + "\n"},
      {"no rom", {im.program, "--bios", im.bios_path}, im.digests, kNeedRom},
      {"rom 4 MiB", {im.program, "--bios", im.bios_path, "--rom", small_rom}, im.digests, kNeedRom},
      {"rom 8 MiB + 1", {im.program, "--bios", im.bios_path, "--rom", big_rom}, im.digests, kNeedRom},
      {"rom is a folder", {im.program, "--bios", im.bios_path, "--rom", im.dir.path().string()}, im.digests, kNeedRom},
      {"rom digest in upper case", {im.program, "--bios", im.bios_path, "--rom", im.rom_path}, upper,
       "[ovk] ROM SHA-1 mismatch; expected " + upper.rom_sha1 + ".\n"},
      {"build without a rom digest", {im.program, "--bios", im.bios_path, "--rom", im.rom_path},
       {im.digests.retail_bios_sha1, ""},
       "[ovk] This build has no expected ROM SHA-1; configure it with HALVERN_GAME_ROM_SHA1. See \"Translating your "
       "game\" in the README, which sets the CRC-32 too.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // validate works on its own copy, so c.args is still the original list when it is compared
    // below.
    Outcome o = validate(c.args, c.digests);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.args, c.args);  // nothing appended
  }

  // A different 8 MiB image.
  auto other = pattern_bytes(ovk::kRomSize, 23);
  // The size is right, so the refusal comes from the digest and not from the size check.
  std::string other_rom = im.dir.write("other.gba", other);
  Outcome o = validate({im.program, "--bios", im.bios_path, "--rom", other_rom}, im.digests);
  EXPECT_EQ(o.rc, 1);
  EXPECT_EQ(o.err, "[ovk] ROM SHA-1 mismatch; expected " + im.digests.rom_sha1 + ".\n");
}

TEST(GameBoot, PathFileEdgeCases) {
  Images im;
  // Leading blanks stay part of the path; an empty bios.cfg is like a missing one.
  im.dir.write("bios.cfg", "  " + im.bios_path + "\n");
  Outcome o = validate({im.program, "--rom", im.rom_path}, im.digests);
  // Three blanks follow the colon: one from the message and two from the path file.
  EXPECT_EQ(o.err, "[ovk] BIOS identity rejected: open failed:   " + im.bios_path + "\n");
  im.dir.write("bios.cfg", "");
  EXPECT_EQ(validate({im.program, "--rom", im.rom_path}, im.digests).err, kNeedBios);
  // The executable's folder is where the path files are read, not the working directory.
  TempDir elsewhere;
  elsewhere.write("bios.cfg", im.bios_path + "\n");
  EXPECT_EQ(validate({im.program, "--rom", im.rom_path}, im.digests).err, kNeedBios);
  // The same ROM argument now succeeds because the program path lies in the other folder. No
  // executable has to exist there.
  o = validate({elsewhere.file("orvikan"), "--rom", im.rom_path}, im.digests);
  EXPECT_EQ(o.rc, 0) << o.err;
}

TEST(GameBoot, HelpFlagSkipsValidation) {
  // Neither "x" nor the digests "a" and "b" could pass, so a zero result means the flag was seen
  // before any check, even as the last argument. The size of 4 shows that nothing was appended.
  Outcome o = validate({"prog", "--rom", "x", "-h"}, {"a", "b"});
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.args.size(), 4u);
  EXPECT_EQ(validate({"prog", "--help"}, {"a", "b"}).rc, 0);
}

TEST(GameBoot, GameEntryPointsUseTheBuildsDigests) {
  Images im;
  std::vector<std::string> args{im.program, "--bios", im.bios_path, "--rom", im.rom_path};
  halvern::RunOptions options;
  // RunOptions gets a bare pointer into im.digests, so im must outlive options.
  options.rom_sha1 = im.digests.rom_sha1.c_str();
  EXPECT_EQ(game_launcher_preboot(args, options), 0);
  EXPECT_EQ(args.size(), 5u);  // passes through until the launcher exists
  testing::internal::CaptureStderr();
  int rc = game_validate_inputs(args, options);
  std::string err = testing::internal::GetCapturedStderr();
  // The fixture BIOS is not the retail image this build expects.
  EXPECT_EQ(rc, 1);
  // RunOptions supplies the ROM digest here, while the BIOS digest is the one built in. The BIOS
  // check comes first, so the run is refused before the matching ROM digest could count.
  EXPECT_EQ(err, "[ovk] BIOS identity rejected: BIOS SHA-1 mismatch: got " + im.digests.retail_bios_sha1 +
                     " expected " + ovk::built_in_retail_bios_sha1() + "\n");
  EXPECT_EQ(std::string(ovk::built_in_retail_bios_sha1()).size(), 40u);
}

TEST(GameBoot, RememberedPaths) {
  TempDir dir;
  std::string file = dir.write("roms/game.gba", std::string("x"));
  std::string cfg = dir.write("cfg/rom.cfg", std::string("../roms/game.gba\n"));
  EXPECT_EQ(ovk::resolve_remembered_path("", cfg), "");
  // A relative path is taken from the folder of the cfg file: cfg/../roms/game.gba becomes
  // roms/game.gba. An absolute path ignores that folder, and a path with no file behind it gives
  // an empty string.
  EXPECT_EQ(ovk::resolve_remembered_path("../roms/game.gba", cfg), file);
  EXPECT_EQ(ovk::resolve_remembered_path(file, "/elsewhere/rom.cfg"), file);
  EXPECT_EQ(ovk::resolve_remembered_path("gone.gba", cfg), "");
}
