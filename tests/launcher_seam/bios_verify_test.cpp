// The launcher's BIOS check: its texts for fixture images against an injected digest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "frontend/test_files.h"
#include "game/game_boot.h"
#include "game/game_launcher_boot.h"
#include "gba/digest/digest.h"
#include "launcher/model/launcher_model.h"

using halvern::test::pattern_bytes;
using halvern::test::TempDir;

namespace {

// A record with no zero byte in it, so a field that the check forgets to set can't pass for 0.
RecompLauncherCBiosVerify dirty() {
  RecompLauncherCBiosVerify v;
  std::memset(&v, 0x5A, sizeof v);
  return v;
}

}  // namespace

TEST(BiosVerify, Verdicts) {
  TempDir dir;
  const std::vector<u8> image = pattern_bytes(16384, 7);
  const std::string good = dir.write("gba_bios.bin", image);
  const std::string other = dir.write("other.bin", pattern_bytes(16384, 8));
  const std::string short_file = dir.write("short.bin", pattern_bytes(16383, 7));
  const std::string missing = dir.file("missing.bin");
  const std::string fifo = dir.file("fifo.bin");
  // Opening a FIFO to read normally waits for a writer. None ever comes here, so a plain blocking
  // open would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The expected digest is taken from the fixture itself, so no real BIOS image is needed.
  const std::string expected = gba::sha1(image.data(), image.size()).hex();
  const std::string other_sha1 = gba::sha1(pattern_bytes(16384, 8).data(), 16384).hex();

  struct Case {
    const char* name;
    const char* path;
    int accepted;
    std::string message;
  };
  // The rows follow the stages of the check: no path, a node that can't be opened as a file, a
  // wrong size, a wrong digest. The image that is one byte short gets the size message and no
  // digest message, so the size is judged first. The folder and the FIFO get the same text as a
  // missing file.
  const Case cases[] = {
      {"no path", "", 0, "Retail Game Boy Advance BIOS required (16 KB)."},
      {"null path", nullptr, 0, "Retail Game Boy Advance BIOS required (16 KB)."},
      {"the expected image", good.c_str(), 1, "Retail Game Boy Advance BIOS verified (16 KB)."},
      {"16384 bytes, another digest", other.c_str(), 0,
       "BIOS SHA-1 mismatch: got " + other_sha1 + " expected " + expected},
      {"16383 bytes", short_file.c_str(), 0, "BIOS size mismatch: expected 16384 bytes, got 16383"},
      {"missing file", missing.c_str(), 0, "open failed: " + missing},
      {"a folder", dir.path().c_str(), 0, "open failed: " + dir.path().string()},
      {"a FIFO is refused without blocking", fifo.c_str(), 0, "open failed: " + fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecompLauncherCBiosVerify v = dirty();
    // The result 1 says only that the record was filled in, for refused files too; the verdict is
    // in accepted.
    EXPECT_EQ(halvern_seam::verify_gba_bios(c.path, expected, &v), 1);
    EXPECT_EQ(v.accepted, c.accepted);
    EXPECT_EQ(v.advisory, 0);
    EXPECT_EQ(v.needs_rebuild, 0);
    EXPECT_EQ(std::string(v.message), c.message);
    // The record was cleared first: nothing of the old bytes survives behind the text.
    const size_t n = std::strlen(v.message);
    for (size_t i = n; i < sizeof v.message; ++i) ASSERT_EQ(v.message[i], '\0') << i;
  }
  // Without a record to fill, the result is 0 even for the good image.
  EXPECT_EQ(halvern_seam::verify_gba_bios(good.c_str(), expected, nullptr), 0);
  EXPECT_EQ(halvern_seam::verify_retail_gba_bios("", nullptr), 0);
}

TEST(BiosVerify, LongReasonsAreCutTo159Characters) {
  TempDir dir;
  // The name of 204 characters is below the usual limit of 255, so this is simply a missing file.
  // With "open failed: " in front, the message is well over 159 characters.
  const std::string deep = dir.file(std::string(200, 'd') + ".bin");
  RecompLauncherCBiosVerify v = dirty();
  ASSERT_EQ(halvern_seam::verify_gba_bios(deep.c_str(), std::string(40, '0'), &v), 1);
  EXPECT_EQ(std::strlen(v.message), 159u);
  EXPECT_EQ(std::string(v.message), ("open failed: " + deep).substr(0, 159));
}

TEST(BiosVerify, TheDescriptorSlotChecksAgainstTheBuiltInRetailDigest) {
  TempDir dir;
  // The size is right, so the check gets as far as the digest, and the message then shows which
  // digest it compared with.
  const std::vector<u8> image = pattern_bytes(16384, 9);
  const std::string path = dir.write("bios.bin", image);
  RecompLauncherCBiosVerify v = dirty();
  ASSERT_EQ(halvern_seam::verify_retail_gba_bios(path.c_str(), &v), 1);
  EXPECT_EQ(v.accepted, 0);
  EXPECT_EQ(std::string(v.message), "BIOS SHA-1 mismatch: got " + gba::sha1(image.data(), image.size()).hex() +
                                        " expected " + ovk::built_in_retail_bios_sha1());
}
