// The ROM PATCH box (cache name, digests, failures, the temporary file) and the password
// record with its commit into the save file.
#include <sys/stat.h>

#include "launcher/services/crc32.h"
#include "sandbox.h"

namespace {

// One IPS record: bytes at an offset.
std::string ips(uint32_t offset, const std::string& bytes) {
  // An IPS file is "PATCH", then records of a three-byte offset and a two-byte length, both high
  // byte first, then "EOF". ips(16, "HELLO") writes 00 00 10, 00 05 and the five letters. The data
  // must hold 1 to 65535 bytes, as a length of 0 marks a run-length record.
  std::string p = "PATCH";
  p += static_cast<char>(offset >> 16);
  p += static_cast<char>(offset >> 8);
  p += static_cast<char>(offset);
  p += static_cast<char>(bytes.size() >> 8);
  p += static_cast<char>(bytes.size());
  p += bytes;
  return p + "EOF";
}

// Fixture with a verified 64 KiB image, a patch that fits it and an existing cache folder. The
// descriptor points into list_ and cache_, so tests may edit cfg_ and initialise again while these
// members live.
class RomPatch : public LauncherSandbox {
 protected:
  void SetUp() override {
    LauncherSandbox::SetUp();
    rom_bytes_ = std::string(64 * 1024, '\x11');
    rom_ = write("roms/orvikan.gba", rom_bytes_);
    rom_sha1_ = sha1_of(rom_bytes_);
    list_[0] = rom_sha1_.c_str();
    patch_bytes_ = ips(16, "HELLO");
    patch_ = write("patches/translation.ips", patch_bytes_);
    cache_ = path("mods/rom-patches");
    std::filesystem::create_directories(cache_);
    cfg_ = gba_descriptor();
    // The fixture provides no BIOS file, and ToggleAndClear expects launcher_model_can_launch to
    // answer 1 without one.
    cfg_.bios_required = 0;
    cfg_.rom_sha1 = list_;
    cfg_.rom_sha1_count = 1;
    cfg_.offers_rom_patch = 1;
    cfg_.rom_patch_cache_dir = cache_.c_str();
    launcher_model_init(m(), nullptr, &cfg_, rom_.c_str());
  }
  // The expected image, built without the patch code: the five bytes at offset 16 are replaced and
  // the length stays 65536.
  std::string patched() const {
    std::string p = rom_bytes_;
    p.replace(16, 5, "HELLO");
    return p;
  }
  RecompLauncherCConfig cfg_{};
  std::string rom_bytes_, rom_, rom_sha1_, patch_bytes_, patch_, cache_;
  const char* list_[1] = {nullptr};
};

TEST_F(RomPatch, PreparedCopyIsNamedByBothDigests) {
  // Choosing a patch also switches patching on, so no toggle is needed before preparing.
  launcher_model_set_rom_patch(m(), patch_.c_str());
  EXPECT_EQ(m()->settings.rom_patch_enabled, 1);
  ASSERT_EQ(launcher_model_prepare_rom_patch(m()), 1);
  // The name joins the source's SHA-1 and the patch's SHA-1, so changing either one leads to a
  // different cache file.
  const std::string name = cache_ + "/" + rom_sha1_ + "-" + sha1_of(patch_bytes_) + ".gba";
  EXPECT_STREQ(m()->patched_rom_path, name.c_str());
  EXPECT_EQ(read(name), patched());
  EXPECT_FALSE(exists(name + ".tmp"));
  EXPECT_EQ(m()->patched_rom_sha1, sha1_of(patched()));
  EXPECT_EQ(m()->settings.rom_patch_sha1, sha1_of(patched()));
  // Eight hex digits and the terminator; %08x keeps leading zeros, so the text has the same length
  // for any CRC.
  char crc[9];
  snprintf(crc, sizeof crc, "%08x", lanternui_crc32_compute(patched().data(), patched().size()));
  EXPECT_STREQ(m()->settings.rom_patch_crc32, crc);
  EXPECT_STREQ(m()->settings.rom_patch_source, rom_.c_str());
  EXPECT_STREQ(m()->rom_patch_status, "Patch prepared and checksum-verified.");
  // From here on the game is given the prepared copy, while rom_patch_source still records the
  // image it was made from.
  EXPECT_STREQ(launcher_model_effective_rom_path(m()), name.c_str());
  EXPECT_EQ(read(rom_), rom_bytes_);  // the source image is never changed

  // Preparing again replaces the cached copy under the same name.
  write(name, "stale");
  ASSERT_EQ(launcher_model_prepare_rom_patch(m()), 1);
  EXPECT_EQ(read(name), patched());
}

TEST_F(RomPatch, ExpectedDigestOfThePatchedImage) {
  static std::string expected;
  expected = sha1_of(patched());
  cfg_.rom_patch_expected_sha1 = expected.c_str();
  launcher_model_init(m(), nullptr, &cfg_, rom_.c_str());
  launcher_model_set_rom_patch(m(), patch_.c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 1);

  static std::string other;
  // A well-formed digest that belongs to other data. The patch applies, but the result is not the
  // expected one, so no patched path may be left for launching.
  other = sha1_of("another release");
  cfg_.rom_patch_expected_sha1 = other.c_str();
  launcher_model_init(m(), nullptr, &cfg_, rom_.c_str());
  launcher_model_set_rom_patch(m(), patch_.c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
  EXPECT_STREQ(m()->rom_patch_status, "This executable was built for a different patch release.");
  EXPECT_STREQ(m()->patched_rom_path, "");
}

TEST_F(RomPatch, FailuresExplainThemselves) {
  launcher_model_set_rom_patch(m(), patch_.c_str());
  launcher_model_set_rom(m(), write("unknown.gba", "not the game").c_str());
  // Set by hand after the change of image: with patching off, prepare returns 1 at once and would
  // never reach the check of the source.
  m()->settings.rom_patch_enabled = 1;
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
  EXPECT_STREQ(m()->rom_patch_status, "The source ROM must verify before applying a patch.");

  // Each step puts right the cause of the failure before it, so that the next message can come
  // from one new cause.
  launcher_model_set_rom(m(), rom_.c_str());
  launcher_model_set_rom_patch(m(), path("missing.ips").c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
  EXPECT_STREQ(m()->rom_patch_status, "Could not read the source ROM or patch file.");

  // Readable, but without the "PATCH" mark at its start, so the failure moves from reading to
  // applying.
  launcher_model_set_rom_patch(m(), write("junk.ips", "not a patch").c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
  EXPECT_STREQ(m()->rom_patch_status,
               "Patch rejected: wrong source, invalid data, or checksum failure.");

  launcher_model_set_rom_patch(m(), patch_.c_str());
  // Prepare does not create the cache folder again; its absence shows up as a failed write.
  std::filesystem::remove_all(cache_);
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
  EXPECT_STREQ(m()->rom_patch_status, "Could not write the patched-ROM cache.");

  static std::string deep;
  // The folder name alone is 500 characters. The length is checked ahead of the write, so this is
  // reported as a path problem rather than as a failed write.
  deep = path(std::string(500, 'd'));
  cfg_.rom_patch_cache_dir = deep.c_str();
  launcher_model_init(m(), nullptr, &cfg_, rom_.c_str());
  launcher_model_set_rom_patch(m(), patch_.c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
  EXPECT_STREQ(m()->rom_patch_status, "The patched-ROM cache path is too long.");

  cfg_.rom_patch_cache_dir = nullptr;
  launcher_model_init(m(), nullptr, &cfg_, rom_.c_str());
  launcher_model_set_rom_patch(m(), patch_.c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 0);
  EXPECT_STREQ(m()->rom_patch_status, "Patch file or cache directory is unavailable.");
}

TEST_F(RomPatch, CacheNameExtension) {
  // The same bytes under another name, so the image still verifies. An extension this long is not
  // carried into the cache name; ".rom" takes its place.
  const std::string odd = write("roms/game.averyverylongext", rom_bytes_);
  launcher_model_set_rom(m(), odd.c_str());
  launcher_model_set_rom_patch(m(), patch_.c_str());
  ASSERT_EQ(launcher_model_prepare_rom_patch(m()), 1);
  EXPECT_NE(std::string(m()->patched_rom_path).find(".rom"), std::string::npos);
}

TEST_F(RomPatch, SwitchedOffRecordsThePlainImage) {
  // A leftover digest from an earlier patch. With patching off there is nothing to prepare, which
  // counts as success, but the old digest must go, as it no longer describes the image in use.
  lm_copy(m()->settings.rom_patch_sha1, "old");
  EXPECT_EQ(launcher_model_prepare_rom_patch(m()), 1);
  EXPECT_STREQ(m()->settings.rom_patch_source, rom_.c_str());
  EXPECT_STREQ(m()->settings.rom_patch_sha1, "");
  EXPECT_STREQ(launcher_model_effective_rom_path(m()), rom_.c_str());
  EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

TEST_F(RomPatch, ToggleAndClear) {
  // No patch is chosen yet, so the switch stays off and the status says why.
  launcher_model_toggle_rom_patch(m());
  EXPECT_EQ(m()->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m()->rom_patch_status, "Select a patch file first.");
  launcher_model_set_rom_patch(m(), patch_.c_str());
  ASSERT_EQ(launcher_model_prepare_rom_patch(m()), 1);
  // Switching off drops the prepared copy but keeps the chosen patch path, which is why the next
  // toggle can switch on again without a new choice.
  launcher_model_toggle_rom_patch(m());
  EXPECT_EQ(m()->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m()->patched_rom_path, "");
  EXPECT_EQ(launcher_model_can_launch(m()), 1);
  launcher_model_toggle_rom_patch(m());
  EXPECT_EQ(m()->settings.rom_patch_enabled, 1);
  launcher_model_clear_rom_patch(m());
  EXPECT_EQ(m()->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(m()->settings.rom_patch_path, "");
  EXPECT_STREQ(m()->rom_patch_status, "");
  // Switched on with no patch path, PLAY waits.
  m()->settings.rom_patch_enabled = 1;
  EXPECT_EQ(launcher_model_can_launch(m()), 0);
}

TEST_F(RomPatch, NotOfferedDoesNothing) {
  cfg_.offers_rom_patch = 0;
  launcher_model_init(m(), nullptr, &cfg_, rom_.c_str());
  launcher_model_set_rom_patch(m(), patch_.c_str());
  EXPECT_STREQ(m()->settings.rom_patch_path, "");
  // Without the offer even the "Select a patch file first." message stays away.
  launcher_model_toggle_rom_patch(m());
  EXPECT_STREQ(m()->rom_patch_status, "");
}

// ---------------------------------------------------------------------------------------------
// Password

class Password : public LauncherSandbox {
 protected:
  // The size and offset describe where the record lies in the save; a size of 0 leaves the length
  // of a new file to the launcher. save_ is a member because the descriptor keeps a pointer to its
  // text.
  void init(int size, int offset) {
    save_ = path("password.sav");
    cfg_ = gba_descriptor();
    cfg_.password_save_path = save_.c_str();
    cfg_.password_file_size = size;
    cfg_.password_offset = offset;
    launcher_model_init(m(), nullptr, &cfg_, nullptr);
  }
  RecompLauncherCConfig cfg_{};
  std::string save_;
};

TEST_F(Password, NewSaveIsPaddedWithTheRecordAtItsOffset) {
  init(0, 100);
  launcher_model_password_commit(m(), "1234-5678-8765");
  const std::string bytes = read(save_);
  ASSERT_EQ(bytes.size(), 2048u);
  // The length 8 is given explicitly because the mark ends in a zero byte, which a plain literal
  // would drop.
  EXPECT_EQ(bytes.substr(100, 8), std::string("QRWPASS\0", 8));
  // The record continues with a 1 at its byte 8. The twelve digits follow as numbers, not
  // characters, at file positions 109 to 120: the first is 1 and the last is 5.
  EXPECT_EQ(bytes[108], 1);
  EXPECT_EQ(bytes[109], 1);
  EXPECT_EQ(bytes[120], 5);
  EXPECT_EQ(bytes.substr(0, 100), std::string(100, '\0'));
  EXPECT_STREQ(m()->password, "1234-5678-8765");
  EXPECT_FALSE(exists(save_ + ".tmp"));

  // A record of 22 bytes at offset 3000 does not fit in 2048, so the new file ends right behind it
  // at 3022. The earlier save is removed first so that its content plays no part.
  init(0, 3000);
  std::filesystem::remove(save_);
  launcher_model_password_commit(m(), "111122223333");
  EXPECT_EQ(read(save_).size(), 3022u);
  EXPECT_STREQ(m()->password, "1111-2222-3333");
}

TEST_F(Password, CommitKeepsTheRestOfTheSave) {
  std::string existing(4096, '\0');
  for (size_t i = 0; i < existing.size(); ++i) existing[i] = static_cast<char>(i * 13);
  write("password.sav", existing);
  // The configured size is smaller than the file. It may pad a short save but must not cut a
  // longer one.
  init(2048, 512);
  launcher_model_password_commit(m(), " 8888 7777 6666 ");
  const std::string bytes = read(save_);
  ASSERT_EQ(bytes.size(), 4096u);  // never shortened
  EXPECT_EQ(bytes.substr(0, 512), existing.substr(0, 512));
  // 534 is the offset 512 plus the 22 bytes of the record; everything on either side must come
  // through unchanged.
  EXPECT_EQ(bytes.substr(534), existing.substr(534));
  EXPECT_STREQ(m()->password, "8888-7777-6666");
  // Reloading from the file gives the same password.
  launcher_model_password_reload(m());
  EXPECT_STREQ(m()->password, "8888-7777-6666");
}

// Neither the save nor the text file may hold the launcher up: a FIFO there reads as no password.
TEST_F(Password, ReloadNeverWaitsOnAFifo) {
  init(0, 0);
  const std::string fifo = path("password.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A leftover value, so that an empty password afterwards proves that the failed read cleared it.
  lm_copy(m()->password, "stale");
  m()->password_save_path = fifo.c_str();
  launcher_model_password_reload(m());
  EXPECT_STREQ(m()->password, "");
  lm_copy(m()->password, "stale");
  // The text file is read once no save path is set. Its content is taken as it stands: the nine
  // characters below are no valid twelve-digit record and are still accepted.
  m()->password_save_path = nullptr;
  m()->password_text_path = fifo.c_str();
  launcher_model_password_reload(m());
  EXPECT_STREQ(m()->password, "");
  // The text file's first line, without its line end.
  const std::string text = write("password.txt", "1234-5678\r\nsecond\n");
  m()->password_text_path = text.c_str();
  launcher_model_password_reload(m());
  EXPECT_STREQ(m()->password, "1234-5678");
}

// A password file the user cannot read is never replaced, by either branch. Root reads every
// file, so the commit runs in a child that has given that up.
TEST_F(Password, CommitLeavesAFileItCannotReadAlone) {
  for (const bool record : {true, false}) {
    SCOPED_TRACE(record ? "record" : "text");
    init(0, 0);
    const std::string file = write(record ? "password.sav" : "password.txt", "unreadable");
    // Giving a file to another user needs root, so the test stops here without it. Mode 0200 then
    // lets the owner write but not read.
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0200), 0);
    // One path is set and the other is null, which steers commit into the record branch or the
    // text branch.
    m()->password_save_path = record ? file.c_str() : nullptr;
    m()->password_text_path = record ? nullptr : file.c_str();
    EXPECT_EQ(as_nobody([&] {
                launcher_model_password_commit(m(), "1234-5678-8765");
                return 0;
              }),
              0);
    // Reading is allowed again before the comparison. What the child did to its copy of the model
    // is lost with it, so the file is the evidence.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_EQ(read(file), "unreadable");
    EXPECT_FALSE(exists(file + ".tmp"));
  }
}

struct RejectCase {
  const char* text;
};

class PasswordRejects : public Password, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(PasswordRejects, LeaveTheFileAlone) {
  write("password.sav", "untouched");
  init(0, 0);
  launcher_model_password_commit(m(), GetParam().text);
  EXPECT_EQ(read(save_), "untouched");
}

// Digits run from 1 to 8, so 9 and 0 are refused. The next rows have eleven digits, thirteen
// digits and a letter; empty and null text are refused as well, not treated as a request to erase
// the password.
INSTANTIATE_TEST_SUITE_P(Table, PasswordRejects,
                         ::testing::Values(RejectCase{"1234-5678-9765"}, RejectCase{"1234-5678-0765"},
                                           RejectCase{"1234-5678-876"},
                                           RejectCase{"1234-5678-87651"},
                                           RejectCase{"1234-5678-876x"}, RejectCase{""},
                                           RejectCase{nullptr}));

TEST_F(Password, DamagedRecordsReloadEmpty) {
  init(0, 0);
  launcher_model_password_commit(m(), "123412341234");
  ASSERT_STREQ(m()->password, "1234-1234-1234");
  const std::string good = read(save_);
  struct Damage {
    size_t at;
    char value;
  };
  // With offset 0 these are positions in the record itself. They spoil, in turn, the 1 at byte 8,
  // the fourth digit with a 9, the closing byte by one bit, and the mark at the front. Each starts
  // from the good bytes, so a single change must be enough to void the record.
  for (Damage d : {Damage{8, 2}, Damage{12, 9}, Damage{21, static_cast<char>(good[21] ^ 1)},
                   Damage{0, 'X'}}) {
    std::string bad = good;
    bad[d.at] = d.value;
    write("password.sav", bad);
    launcher_model_password_reload(m());
    EXPECT_STREQ(m()->password, "") << "byte " << d.at;
  }
}

TEST_F(Password, TextFilePassword) {
  const std::string text = path("password.txt");
  cfg_ = gba_descriptor();
  cfg_.password_text_path = text.c_str();
  write("password.txt", "SECRET-WORD\r\n");
  launcher_model_init(m(), nullptr, &cfg_, nullptr);
  EXPECT_STREQ(m()->password, "SECRET-WORD");
  // The digit rules belong to the record in a save; a text file takes letters and blanks. It is
  // written back with a plain line feed even though it was read with a carriage return.
  launcher_model_password_commit(m(), "NEW WORD");
  EXPECT_EQ(read(text), "NEW WORD\n");
  EXPECT_STREQ(m()->password, "NEW WORD");
}

}  // namespace
