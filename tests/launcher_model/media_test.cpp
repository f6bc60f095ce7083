// The chosen image: size labels, payload offsets and digest verdicts; discs; the path files.
#include <sys/stat.h>

#include "launcher/services/crc32.h"
#include "launcher/services/sha256.h"
#include "sandbox.h"

namespace {

// Raises the hex letters a to f and passes digits and everything else through, which is enough to
// turn a lower-case digest text into its upper-case spelling. The argument is taken by value, so
// the caller's string stays as it was.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Bytes of a given size with a recognisable pattern.
std::string image_bytes(size_t size, const std::string& head = "") {
  std::string b(size, '\0');
  // Since 7 is odd, the pattern runs 3, 10, 17 and so on through all 256 byte values before it
  // repeats. An image cut at a multiple of 256 therefore starts with the same bytes again; for
  // such a cut it is the length, not the content, that changes the digest.
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  // Overwrites the front without changing the length as long as size is at least head.size(). With
  // size 2 and a head of 4 bytes the result would grow to 4, so callers keep size at or above the
  // head.
  b.replace(0, head.size(), head);
  return b;
}

// Fixture for tests that choose an image. The descriptor holds bare pointers to digest texts, so
// the descriptor, the text and the pointer list are members and live as long as the test body; a
// local in init_accepting would be gone before launcher_model_set_rom runs.
class Media : public LauncherSandbox {
 protected:
  void init(RecompLauncherCConfig c) {
    // The parameter dies on return, so the model is given the address of the member copy. Taking c
    // by value also lets a test edit cfg_ and pass it back in as init(cfg_).
    cfg_ = c;
    launcher_model_init(m(), nullptr, &cfg_, nullptr);
  }
  // This game's descriptor accepting one SHA-1 text.
  void init_accepting(const std::string& sha1) {
    // The text is assigned before c_str() is taken, because a later assignment could move the
    // buffer and leave sha1_list_ pointing at freed memory.
    sha1_text_ = sha1;
    sha1_list_[0] = sha1_text_.c_str();
    RecompLauncherCConfig c = gba_descriptor();
    c.rom_sha1 = sha1_list_;
    c.rom_sha1_count = 1;
    init(c);
  }
  RecompLauncherCConfig cfg_{};
  std::string sha1_text_;
  const char* sha1_list_[1] = {nullptr};
};

TEST_F(Media, CartridgeOfThisGame) {
  // 8u << 20 is 8388608 bytes, which is 8 MB or 64 Mbit, the two figures expected in the label.
  const std::string bytes = image_bytes(8u << 20);
  const std::string p = write("Orvikan (USA).gba", bytes);
  init_accepting(sha1_of(bytes));
  launcher_model_set_rom(m(), p.c_str());
  EXPECT_EQ(m()->rom_loaded, 1);
  EXPECT_STREQ(m()->rom_size_label, "8.00 MB (64 Mbit)");
  EXPECT_STREQ(m()->rom_name, "Orvikan (USA).gba");
  EXPECT_EQ(m()->rom_sha1_hex, sha1_text_);
  EXPECT_EQ(m()->sha1_ok, 1);
  // init_accepting adds a SHA-1 and nothing else, so the CRC flag stays 0. The overall verdict is
  // still 1: one matching digest is enough.
  EXPECT_EQ(m()->crc32_ok, 0);
  EXPECT_EQ(launcher_model_rom_verified(m()), 1);
  EXPECT_EQ(m()->disc_index, -1);

  // Same size as the first image with its first 7 bytes replaced, so the verdict has to turn on
  // the digest. Choosing it in the same model also shows that the earlier sha1_ok of 1 is not
  // carried over.
  const std::string other = write("other.gba", image_bytes(8u << 20, "changed"));
  launcher_model_set_rom(m(), other.c_str());
  EXPECT_EQ(m()->sha1_ok, 0);
  EXPECT_EQ(launcher_model_rom_verified(m()), 0);
}

struct OffsetCase {
  // Becomes part of the generated test name, so it may hold letters, digits and underscores and
  // must be unique within the table.
  const char* name;
  size_t size;
  bool ines;
  // Where the digested bytes begin; whatever lies before it is a header that must stay out of all
  // three digests.
  size_t payload_at;
};

class PayloadOffset : public Media, public ::testing::WithParamInterface<OffsetCase> {};

TEST_P(PayloadOffset, DigestsCoverThePayloadOnly) {
  const OffsetCase& oc = GetParam();
  const std::string bytes = image_bytes(oc.size, oc.ines ? std::string("NES\x1A", 4) : "");
  const std::string payload = bytes.substr(oc.payload_at);
  const std::string p = write("image.bin", bytes);
  sha1_text_ = upper(sha1_of(payload));  // accepted texts match in either case
  sha1_list_[0] = sha1_text_.c_str();
  // Static, and filled anew by each case: the descriptor stores a pointer to these rows rather
  // than the 32 bytes themselves.
  static u8 sha256[1][32];
  lanternui_sha256_compute(payload.data(), payload.size(), sha256[0]);
  RecompLauncherCConfig c{};
  c.rom_sha1 = sha1_list_;
  c.rom_sha1_count = 1;
  c.rom_sha256 = sha256;
  c.rom_sha256_count = 1;
  c.has_rom_crc32 = 1;
  c.rom_crc32 = lanternui_crc32_compute(payload.data(), payload.size());
  init(c);
  launcher_model_set_rom(m(), p.c_str());
  // The three flags are checked one by one because the verdict below could be carried by a single
  // matching digest and would hide a wrong offset in the others.
  EXPECT_EQ(m()->crc32_ok, 1);
  EXPECT_EQ(m()->sha256_ok, 1);
  EXPECT_EQ(m()->sha1_ok, 1);
  EXPECT_EQ(launcher_model_rom_verified(m()), 1);
}

// A size of 1049088 leaves 512 over a multiple of 1024, and without the NES mark the payload
// starts at 512. With the mark the same size gives 16, so the mark wins over the size. An image of
// 16 bytes that carries the mark would have nothing left after a 16-byte header, so it is digested
// whole from 0.
INSTANTIATE_TEST_SUITE_P(Table, PayloadOffset,
                         ::testing::Values(OffsetCase{"copier_header", (1u << 20) + 512, false, 512},
                                           OffsetCase{"ines_with_512", (1u << 20) + 512, true, 16},
                                           OffsetCase{"ines", 40000, true, 16},
                                           OffsetCase{"sixteen_bytes", 16, true, 0},
                                           OffsetCase{"plain", 4096, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LabelCase {
  size_t size;
  const char* label;
};

class SizeLabel : public Media, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(SizeLabel, ShowsMegabytesAndWholeMegabits) {
  const std::string p = write("rom.gba", std::string(GetParam().size, 'a'));
  init(gba_descriptor());
  launcher_model_set_rom(m(), p.c_str());
  EXPECT_STREQ(m()->rom_size_label, GetParam().label);
}

// 131071 bytes is one short of a megabit: 0.12499 MB shows as 0.12, and 0.99999 Mbit is cut down
// to 0, not rounded up to 1. The 512 extra bytes of the third row vanish in both figures. An empty
// file gets "--" in place of a zero size.
INSTANTIATE_TEST_SUITE_P(Table, SizeLabel,
                         ::testing::Values(LabelCase{8u << 20, "8.00 MB (64 Mbit)"},
                                           LabelCase{16u << 20, "16.00 MB (128 Mbit)"},
                                           LabelCase{(1u << 20) + 512, "1.00 MB (8 Mbit)"},
                                           LabelCase{131071, "0.12 MB (0 Mbit)"},
                                           LabelCase{0, "--"}));

TEST_F(Media, AcceptedSha1OfWrongLengthNeverMatches) {
  const std::string bytes = image_bytes(4096);
  const std::string p = write("rom.gba", bytes);
  // 41 characters whose first 40 are the right digest. A comparison that stopped after 40 would
  // accept it, so the length has to count too.
  init_accepting(sha1_of(bytes) + "0");
  launcher_model_set_rom(m(), p.c_str());
  EXPECT_EQ(m()->sha1_ok, 0);
}

TEST_F(Media, EmptyPathClearsTheMedia) {
  const std::string p = write("rom.gba", image_bytes(4096));
  init(gba_descriptor());
  launcher_model_set_rom(m(), p.c_str());
  // Planted by hand, as no patch is prepared here; otherwise the field would be empty anyway and
  // the check below would show nothing.
  lm_copy(m()->patched_rom_path, "patched.gba");
  launcher_model_set_rom(m(), "");
  EXPECT_EQ(m()->rom_loaded, 0);
  EXPECT_STREQ(m()->rom_name, "(none)");
  EXPECT_STREQ(m()->rom_size_label, "--");
  EXPECT_STREQ(m()->patched_rom_path, "");
  EXPECT_EQ(launcher_model_rom_verified(m()), 0);
  EXPECT_STREQ(launcher_model_effective_rom_path(m()), "");
  // Choosing and clearing an image leave no path file behind; the files are written by commit and
  // lm_persist_setup_sidecars.
  EXPECT_FALSE(exists(path("rom.cfg")));
}

TEST_F(Media, FoldersAndMissingFilesGiveNoSize) {
  init(gba_descriptor());
  std::filesystem::create_directories(path("folder.gba"));
  launcher_model_set_rom(m(), path("folder.gba").c_str());
  // rom_loaded says that a path was taken, not that it can be read: a folder counts as loaded too.
  // Code that needs a usable image must ask launcher_model_rom_verified.
  EXPECT_EQ(m()->rom_loaded, 1);
  EXPECT_STREQ(m()->rom_size_label, "--");
  launcher_model_set_rom(m(), path("missing.gba").c_str());
  EXPECT_STREQ(m()->rom_size_label, "--");
}

// A refused cartridge says why, as "<file>: <reason>", beside the verdict's "not recognized".
TEST_F(Media, ARefusedCartridgeNamesItsReason) {
  const std::string bytes = image_bytes(8u << 20);
  write("good.gba", bytes);
  // Has the full expected size, so it passes the size check and is refused by its digest.
  write("zeros.gba", std::string(8u << 20, '\0'));
  write("short.gba", bytes.substr(0, 1u << 20));
  write("empty.gba", "");
  std::filesystem::create_directories(path("folder.gba"));
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here, so
  // the model must reach its reason without such an open. The assertion stops the test if the FIFO
  // was not made, since "pipe.gba" would then merely repeat the missing file case.
  ASSERT_EQ(mkfifo(path("pipe.gba").c_str(), 0600), 0);
  const struct {
    const char* file;
    const char* reason;  // empty: none
  } cases[] = {
      {"good.gba", ""},
      {"zeros.gba", "zeros.gba: digest mismatch"},
      {"short.gba", "short.gba: wrong size (1048576 bytes, expected 8388608)"},
      {"empty.gba", "empty.gba: wrong size (0 bytes, expected 8388608)"},
      {"folder.gba", "folder.gba: cannot be read"},
      {"pipe.gba", "pipe.gba: cannot be read"},
      {"missing.gba", "missing.gba: cannot be read"},
  };
  // init_accepting takes no size, so it first puts the digest list into cfg_; the size is then
  // added and the model initialised again with both.
  init_accepting(sha1_of(bytes));
  cfg_.rom_size = 8u << 20;
  init(cfg_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    launcher_model_set_rom(m(), path(c.file).c_str());
    EXPECT_STREQ(launcher_model_rom_reason(m()), c.reason);
    // In this table an empty reason and a positive verdict go together: good.gba has no reason and
    // verifies, the others have one and do not.
    EXPECT_EQ(launcher_model_rom_verified(m()), c.reason[0] ? 0 : 1);
  }
  // Without the expected size a short image is only a mismatch; with no image there is no reason.
  cfg_.rom_size = 0;
  init(cfg_);
  launcher_model_set_rom(m(), path("short.gba").c_str());
  EXPECT_STREQ(launcher_model_rom_reason(m()), "short.gba: digest mismatch");
  launcher_model_set_rom(m(), "");
  EXPECT_STREQ(launcher_model_rom_reason(m()), "");
  // A build that accepts no image has no mismatch to name, only an image it cannot read.
  init(gba_descriptor());
  // This file can be read, and with no digest list there is nothing for it to mismatch, so the
  // reason stays empty. The FIFO below still gets one, because failing to read does not depend on
  // a list.
  launcher_model_set_rom(m(), path("zeros.gba").c_str());
  EXPECT_STREQ(launcher_model_rom_reason(m()), "");
  launcher_model_set_rom(m(), path("pipe.gba").c_str());
  EXPECT_STREQ(launcher_model_rom_reason(m()), "pipe.gba: cannot be read");
}

TEST_F(Media, SbiWithoutMediaAsksForTheDiscFirst) {
  init(gba_descriptor());
  // No such file is written: the upper-case extension alone marks it as an SBI file, and it is
  // turned away before it can become the image, so rom_loaded stays 0.
  launcher_model_set_rom(m(), "track.SBI");
  EXPECT_STREQ(m()->status_text, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_EQ(m()->rom_loaded, 0);
}

TEST_F(Media, SbiGoesThroughTheGamesConversion) {
  // Static because the callback is a plain function pointer, and a lambda that captures cannot
  // convert to one. It is assigned in a separate statement, as a static initialiser would run once
  // and keep an old sandbox path if the test were repeated in one process.
  static std::string converted;
  converted = write("converted.bin", image_bytes(2048));
  const std::string disc = write("game.cue", "FILE");
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  // The callback gets the disc already chosen and the SBI path, writes the converted image's path
  // into out within n bytes, and answers 1 for success or 0 for refusal. Here it refuses unless
  // both paths are the expected ones, so swapped arguments would fail the test.
  c.convert_sbi = [](const char* d, const char* sbi, char* out, size_t n, char*, size_t) {
    if (!strstr(d, "game.cue") || !strstr(sbi, ".sbi")) return 0;
    lm_copy(out, n, converted.c_str());
    return 1;
  };
  init(c);
  launcher_model_set_rom(m(), disc.c_str());
  EXPECT_EQ(m()->disc_info.verdict, 1);  // stand-in identity without an identify callback
  EXPECT_STREQ(m()->disc_info.serial, "QPXL-61508");
  EXPECT_STREQ(m()->disc_info.region, "NTSC-U");
  // Needs the disc chosen above; without one the model asks for a disc first. On success rom_path
  // becomes the path the callback wrote, not the SBI file's own.
  launcher_model_set_rom(m(), "subchannel.sbi");
  EXPECT_STREQ(m()->rom_path, converted.c_str());
}

TEST_F(Media, MsuOfferNeedsAMatchingCrc) {
  const std::string bytes = image_bytes(4096);
  const std::string p = write("game.sfc", bytes);
  RecompLauncherCConfig c{};
  c.offers_msu1 = 1;
  c.msu1_patch_path = "msu1.ips";
  c.has_rom_crc32 = 1;
  c.rom_crc32 = lanternui_crc32_compute(bytes.data(), bytes.size());
  init(c);
  launcher_model_set_rom(m(), p.c_str());
  EXPECT_EQ(m()->msu1_offer, 1);
  // Once the question is answered, choosing the same matching image again must not raise the offer
  // a second time, so the answer has to outlast launcher_model_set_rom.
  m()->msu1_answered = 1;
  launcher_model_set_rom(m(), p.c_str());
  EXPECT_EQ(m()->msu1_offer, 0);
}

// Fixture with a table of three discs, of which two have files on disk under names unlike the
// table's default names. The table is a member because the descriptor points into it.
class Discs : public Media {
 protected:
  void SetUp() override {
    Media::SetUp();
    d1_ = write("Game (Disc 1).cue", "one");
    d2_ = write("Game (Disc 2).cue", "two");
    // Each row is number, label and default path. The first has no label, the second has a label
    // and a folder in its path, and the third has number 0, so the fallbacks for all three fields
    // come into play.
    table_[0] = {1, nullptr, "default1.cue"};
    table_[1] = {2, "Second", "dflt/default2.cue"};
    table_[2] = {0, nullptr, "default3.cue"};
    RecompLauncherCConfig c{};
    c.platform = "PLAYSTATION";
    c.discs = table_;
    c.disc_count = 3;
    init(c);
  }
  RecompLauncherCDisc table_[3];
  std::string d1_, d2_;
};

TEST_F(Discs, Accessors) {
  EXPECT_EQ(launcher_model_disc_count(m()), 3);
  EXPECT_EQ(launcher_model_disc_selected(m()), 0);
  // The third row's number is 0, so its position stands in: index 2 gives disc 3. An index past
  // the table gives 0, which no real disc answers with here.
  EXPECT_EQ(launcher_model_disc_number(m(), 2), 3);
  EXPECT_EQ(launcher_model_disc_number(m(), 3), 0);
  EXPECT_STREQ(launcher_model_disc_label(m(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(m(), 1), "Second");
  EXPECT_STREQ(launcher_model_disc_label(m(), -1), "");
  // The default path "dflt/default2.cue" without its folder.
  EXPECT_STREQ(launcher_model_disc_suggested_name(m(), 1), "default2.cue");
  EXPECT_EQ(launcher_model_disc_ready(m(), 0), 0);
  EXPECT_EQ(launcher_model_discs_ready_count(m()), 0);
  // A null model is accepted: it has no discs, and its selection is -1, which cannot be mistaken
  // for index 0.
  EXPECT_EQ(launcher_model_disc_count(nullptr), 0);
  EXPECT_EQ(launcher_model_disc_selected(nullptr), -1);
}

TEST_F(Discs, MediaBecomesThePathOfTheSelectedDisc) {
  // "Game (Disc 1)" matches no default name, so the path goes to the disc selected at that moment,
  // index 0.
  launcher_model_set_rom(m(), d1_.c_str());
  EXPECT_EQ(m()->disc_index, 0);
  EXPECT_STREQ(launcher_model_disc_path(m(), 0), d1_.c_str());
  // Fills a disc by index. Selecting that disc afterwards is what carries its path into rom_path
  // and its number into disc_number.
  launcher_model_set_disc_path(m(), 1, d2_.c_str());
  EXPECT_EQ(launcher_model_discs_ready_count(m()), 2);
  launcher_model_select_disc(m(), 1);
  EXPECT_EQ(m()->disc_index, 1);
  EXPECT_STREQ(m()->rom_path, d2_.c_str());
  EXPECT_EQ(m()->disc_number, 2);
  // A path whose stem matches a disc's default selects that disc.
  launcher_model_set_rom(m(), path("other/DEFAULT3.bin").c_str());
  // The folder, the letter case and the extension do not count: "other/DEFAULT3.bin" and
  // "default3.cue" both come down to "default3". The file need not exist for this.
  EXPECT_EQ(m()->disc_index, 2);
}

TEST_F(Discs, AutofillFindsSiblingsByDiscNumber) {
  launcher_model_set_disc_path(m(), 0, d1_.c_str());
  // The result is the number of discs filled in. Changing the 1 in "Game (Disc 1).cue" finds disc
  // 2 in the same folder, while disc 3 has no file and stays not ready.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m()), 1);
  EXPECT_STREQ(launcher_model_disc_path(m(), 1), d2_.c_str());  // keeps the capital D
  EXPECT_EQ(launcher_model_disc_ready(m(), 2), 0);
}

TEST_F(Discs, AutofillLeavesLongerNumbersAlone) {
  const std::string d12 = write("Game (Disc 12).cue", "twelve");
  // These two are bait. Swapping the digit after "Disc " inside "Disc 12" would give "Disc 22" and
  // "Disc 32", and both files exist to be wrongly found.
  write("Game (Disc 22).cue", "x");
  write("Game (Disc 32).cue", "x");
  launcher_model_set_disc_path(m(), 0, d12.c_str());
  // The source is disc 1 and "Disc 12" is not "Disc 1": nothing to swap.
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m()), 0);
}

TEST_F(Discs, AutofillTriesCdWithoutBlank) {
  const std::string c1 = write("set/game_cd1.bin", "1");
  // Differs from the next file in letter case alone. The source is spelled "cd1", so the
  // lower-case sibling is the one expected; there is no file for disc 2, which leaves the count at
  // 1.
  const std::string c3 = write("set/game_CD3.bin", "3");
  write("set/game_cd3.bin", "3");
  launcher_model_set_disc_path(m(), 0, c1.c_str());
  EXPECT_EQ(launcher_model_autofill_sibling_discs(m()), 1);
  EXPECT_STREQ(launcher_model_disc_path(m(), 2), path("set/game_cd3.bin").c_str());
  (void)c3;
}

// ---------------------------------------------------------------------------------------------
// Path files

using PathFiles = LauncherSandbox;

TEST_F(PathFiles, CandidatePaths) {
  char out[64];
  EXPECT_EQ(lm_cache_candidate_path("/f", "rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "/f/rom.cfg");
  // A name that already contains a separator, or a drive colon as in the next pair, is a path of
  // its own and is passed on without the folder.
  EXPECT_EQ(lm_cache_candidate_path("/f", "sub/rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "sub/rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path("/f", "C:x.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "C:x.cfg");
  EXPECT_EQ(lm_cache_candidate_path(nullptr, "rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, "rom.cfg");
  EXPECT_EQ(lm_cache_candidate_path("/f", "", out, sizeof out), 0);
  // "/folder/rom.cfg" needs 15 characters and a terminator, and 8 are offered. The call answers 0
  // instead of handing back a shortened path that would name another file.
  EXPECT_EQ(lm_cache_candidate_path("/folder", "rom.cfg", out, 8), 0);
  // Compares the last path component, taking both slash and backslash as separators and ignoring
  // letter case. An empty name does not match.
  EXPECT_EQ(lm_same_cache_name("a/ROM.cfg", "b\\rom.CFG"), 1);
  EXPECT_EQ(lm_same_cache_name("", "rom.cfg"), 0);
  EXPECT_EQ(lps_streq_ci("Game Boy", "GAME BOY"), 1);
  EXPECT_EQ(lps_streq_ci("Game Boy", "GAME BOY "), 0);
}

TEST_F(PathFiles, WrittenReadBackAndDeleted) {
  const std::string image = write("roms/game.gba", "data");
  lm_write_sidecar_in_dir(exe_.c_str(), "rom.cfg", image.c_str());
  EXPECT_EQ(read(exe_ + "/rom.cfg"), image + "\n");
  EXPECT_FALSE(exists(exe_ + "/rom.cfg.tmp"));
  char out[1024];
  // The bare name is enough: the reader looks in exe_ by itself, and it strips the line end that
  // the writer added.
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, image.c_str());
  // An empty path means there is nothing to remember, so the file is deleted rather than left
  // empty. The folder may end in a slash.
  lm_write_sidecar_in_dir((exe_ + "/").c_str(), "rom.cfg", "");
  EXPECT_FALSE(exists(exe_ + "/rom.cfg"));
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out, sizeof out), 0);
}

// A path with a line break would name another file once cut at it: the old path file stays.
TEST_F(PathFiles, APathWithALineBreakIsNeverWritten) {
  const std::string image = write("roms/game.gba", "data");
  lm_write_sidecar_in_dir(exe_.c_str(), "rom.cfg", image.c_str());
  // The line break is part of a folder name, so the image really exists and the refusal cannot be
  // put down to a missing file.
  const std::string odd = write("roms/a\n/etc/b.gba", "data");
  lm_write_sidecar_in_dir(exe_.c_str(), "rom.cfg", odd.c_str());
  EXPECT_EQ(read(exe_ + "/rom.cfg"), image + "\n");
  launcher_model_init(m(), nullptr, nullptr, nullptr);
  // Set directly so that the second way to the writer, lm_persist_setup_sidecars, is tried with
  // the same path. It must neither replace the old file nor create new ones.
  lm_copy(m()->rom_path, odd.c_str());
  lm_persist_setup_sidecars(m());
  EXPECT_EQ(read(exe_ + "/rom.cfg"), image + "\n");
  EXPECT_FALSE(exists(path("rom.cfg")));
  EXPECT_FALSE(exists(path("disc.cfg")));
}

TEST_F(PathFiles, ReaderSkipsAFileNamingAMissingImage) {
  const std::string image = write("game.gba", "data");
  // This entry names an image that is gone, so the search has to go on to the file in exe_. That
  // one ends in a carriage return and line feed, and both must be cut off.
  write("rom.cfg", path("gone.gba") + "\n");
  write(exe_ + "/rom.cfg", image + "\r\n");
  char out[1024];
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out, sizeof out), 1);
  EXPECT_STREQ(out, image.c_str());
  // A path file that is a folder is not read.
  std::filesystem::remove(exe_ + "/rom.cfg");
  std::filesystem::create_directories(exe_ + "/rom.cfg");
  EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out, sizeof out), 0);
}

TEST_F(PathFiles, SetupSidecarsWriteAllThreeFilesAndTellTheGame) {
  static std::string told_rom, told_bios;
  const std::string image = write("game.gba", "data");
  RecompLauncherCConfig c = gba_descriptor();
  c.persist_paths = [](void* user, const char* rom, const char* bios) {
    // The user pointer is handed back unchanged. Its value is a mere marker and must not be
    // dereferenced.
    EXPECT_EQ(user, reinterpret_cast<void*>(0x1234));
    told_rom = rom;
    told_bios = bios;
  };
  c.user_data = reinterpret_cast<void*>(0x1234);
  launcher_model_init(m(), nullptr, &c, image.c_str());
  lm_copy(m()->settings.bios_path, "/bios/gba_bios.bin");
  std::filesystem::create_directories(path("built"));
  // relaunch_path names a program, and the path files go into the folder holding it, which makes
  // "built" the third place written besides root_ and exe_.
  lm_copy(m()->relaunch_path, path("built/game").c_str());
  lm_persist_setup_sidecars(m());
  for (const std::string& dir : {root_, exe_, path("built")}) {
    EXPECT_EQ(read(dir + "/rom.cfg"), image + "\n") << dir;
    EXPECT_EQ(read(dir + "/disc.cfg"), image + "\n") << dir;
    EXPECT_EQ(read(dir + "/bios.cfg"), "/bios/gba_bios.bin\n") << dir;
  }
  EXPECT_EQ(told_rom, image);
  EXPECT_EQ(told_bios, "/bios/gba_bios.bin");

  // An empty value deletes its file.
  m()->settings.bios_path[0] = 0;
  lm_persist_setup_sidecars(m());
  EXPECT_FALSE(exists(path("bios.cfg")));
  EXPECT_FALSE(exists(exe_ + "/bios.cfg"));
}

TEST_F(PathFiles, DiscSetSidecarListsEveryDisc) {
  static int told_count;
  const std::string d1 = write("d1.cue", "1");
  const RecompLauncherCDisc discs[2] = {{1, nullptr, "d1.cue"}, {2, nullptr, "d2.cue"}};
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  c.discs = discs;
  c.disc_count = 2;
  // The second disc was never chosen, so its default path from the table is passed in its place;
  // the array has an entry for each disc, filled or not.
  c.persist_discs = [](void*, const char* const* paths, int count, const char*) {
    told_count = count;
    EXPECT_STREQ(paths[1], "d2.cue");
  };
  launcher_model_init(m(), nullptr, &c, d1.c_str());
  lm_persist_setup_sidecars(m());
  // Disc 1 was matched by its name, so the table's own path is what the file lists.
  EXPECT_EQ(read(path("disc.cfg")), "d1.cue\nd2.cue\n");
  EXPECT_EQ(read(path("rom.cfg")), d1 + "\n");
  EXPECT_EQ(told_count, 2);
}

TEST_F(PathFiles, CommitRecordsOnlyAVerifiedCartridge) {
  const std::string bytes = image_bytes(4096);
  const std::string image = write("game.gba", bytes);
  static std::string sha1;
  sha1 = sha1_of(bytes);
  static const char* list[1];
  list[0] = sha1.c_str();
  RecompLauncherCConfig c = gba_descriptor();
  c.rom_sha1 = list;
  c.rom_sha1_count = 1;
  LauncherSettings out{};
  // These three bytes cannot match the accepted digest. Commit still copies the settings out,
  // because they do not depend on the image, but it records no path.
  launcher_model_init(m(), nullptr, &c, write("bad.gba", "bad").c_str());
  m()->settings.volume = 77;
  launcher_model_commit(m(), &out);
  EXPECT_EQ(out.volume, 77);
  EXPECT_FALSE(exists(path("rom.cfg")));

  launcher_model_set_rom(m(), image.c_str());
  // A null destination is allowed; the path files are written all the same once the image
  // verifies.
  launcher_model_commit(m(), nullptr);
  EXPECT_EQ(read(path("rom.cfg")), image + "\n");
  EXPECT_EQ(read(exe_ + "/rom.cfg"), image + "\n");
}

TEST_F(PathFiles, CommitWritesNothingForADiscConsole) {
  const std::string image = write("game.cue", "cue");
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  launcher_model_init(m(), nullptr, &c, image.c_str());
  // An image is loaded, yet commit records no rom.cfg for this platform; in
  // DiscSetSidecarListsEveryDisc it is lm_persist_setup_sidecars that writes one.
  launcher_model_commit(m(), nullptr);
  EXPECT_FALSE(exists(path("rom.cfg")));
}

// ---------------------------------------------------------------------------------------------
// File utilities

using FileUtils = LauncherSandbox;

TEST_F(FileUtils, ReadWholeFile) {
  unsigned char* data = nullptr;
  // A nonzero start shows that the call really stores 0 for an empty file. The buffer is non-null
  // even then and belongs to the caller, who releases it with free; success is told by the return
  // value, not by the size.
  size_t size = 9;
  ASSERT_EQ(lm_read_whole_file(write("empty", "").c_str(), &data, &size), 1);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  free(data);
  ASSERT_EQ(lm_read_whole_file(write("three", "abc").c_str(), &data, &size), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "abc");
  free(data);
  EXPECT_EQ(lm_read_whole_file(path("missing").c_str(), &data, &size), 0);
  EXPECT_EQ(lm_read_whole_file(root_.c_str(), &data, &size), 0);
}

TEST_F(FileUtils, CopyFileReplacesTheTargetWhole) {
  // 24593 bytes, three times 8192 and 17 over, so copying in blocks of that size would end on a
  // short one.
  const std::string big = image_bytes(3 * 8192 + 17);
  const std::string from = write("from.sav", big);
  const std::string to = write("to.sav", "old");
  EXPECT_EQ(lm_copy_file(from.c_str(), to.c_str()), 1);
  EXPECT_EQ(read(to), big);
  EXPECT_FALSE(exists(to + ".tmp"));
  // Onto itself: refused, the file stays.
  EXPECT_EQ(lm_copy_file(to.c_str(), to.c_str()), 0);
  EXPECT_EQ(read(to), big);
  // A source that cannot be read must leave the existing target as it was, so the target may not
  // be emptied before the read succeeds.
  EXPECT_EQ(lm_copy_file(path("missing").c_str(), to.c_str()), 0);
  EXPECT_EQ(read(to), big);
}

TEST_F(FileUtils, CopyFileTakesNothingBiggerThanASaveAndWritesOnlyOverFiles) {
  const std::string to = write("to.sav", "old");
  // One byte over the limit of 16777216, which is itself accepted further down; together the two
  // sizes pin the boundary.
  const std::string huge = write("huge.sav", std::string((16u << 20) + 1, 'h'));
  EXPECT_EQ(lm_copy_file(huge.c_str(), to.c_str()), 0);
  EXPECT_EQ(read(to), "old");
  const std::string most = write("most.sav", std::string(16u << 20, 'm'));
  EXPECT_EQ(lm_copy_file(most.c_str(), to.c_str()), 1) << "16 MiB itself is a save";
  EXPECT_EQ(read(to).size(), 16u << 20);
  // A FIFO at the target stays a FIFO.
  const std::string fifo = path("fifo.sav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Renaming a finished copy over the FIFO would turn it into a regular file, and opening it for
  // writing could block without a reader, so the call has to refuse first.
  EXPECT_EQ(lm_copy_file(most.c_str(), fifo.c_str()), 0);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(FileUtils, PathStem) {
  char out[128];
  // Drops the folder and the extension and lowers the letters; the result is the length, here the
  // 14 characters of "title (disc 1)". A leading dot, as in ".hidden" below, does not start an
  // extension.
  EXPECT_EQ(lm_path_stem("C:\\Games\\Title (Disc 1).CUE", out, sizeof out), 14u);
  EXPECT_STREQ(out, "title (disc 1)");
  EXPECT_EQ(lm_path_stem("dir/.hidden", out, sizeof out), 7u);
  EXPECT_STREQ(out, ".hidden");
  EXPECT_EQ(lm_path_stem("", out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
}

TEST_F(FileUtils, TransferPakInspection) {
  RecompLauncherCConfig c{};
  c.platform = "QUORVANE 64";
  c.pak_ports = 2;
  c.players = 4;
  c.inspect_pak = [](const char* rom, const char* save, LauncherPakInfo* out) {
    EXPECT_EQ(save, nullptr);
    lm_copy(out->title, 96, rom);
    out->cart_kind = 2;
    return 1;
  };
  LauncherSettings s{};
  // Only the second port gets a cartridge. The inspection runs during launcher_model_init, and the
  // empty first port never reaches the callback, so its flag stays 0.
  lm_copy(s.tpak_rom[1], "pokemon.gb");
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->pak_inspected[0], 0);
  EXPECT_EQ(m()->pak_inspected[1], 1);
  EXPECT_STREQ(m()->pak_info[1].title, "pokemon.gb");
  lm_inspect_tpak(m(), 7);  // ignored
}

}  // namespace
