// BIOS file checks: size, readability and digest, each with its own reason text.
#include <gtest/gtest.h>

#include "frontend/test_files.h"
#include "gba/bios/gba_bios.h"
#include "gba/digest/digest.h"

using namespace halvern::test;

namespace {

struct LoadCase {
  const char* name;
  std::size_t size;          // bytes written; SIZE_MAX = no file at all
  bool expect_right_digest;  // pass the file's own digest (else a wrong one)
  bool upper_case_digest;
  bool ok;
  const char* error_prefix;
};

}  // namespace

// The size rows pass the file's own digest, so the size alone can reject them. The digest rows
// have the right size, so the comparison alone decides.
TEST(GbaBios, LoadOutcomes) {
  const std::string wrong = "0123456789abcdef0123456789abcdef01234567";
  const LoadCase cases[] = {
      {"exact size, right digest", 16384, true, false, true, ""},
      {"one byte short", 16383, true, false, false, "BIOS size mismatch: expected 16384 bytes, got 16383"},
      {"one byte long", 16385, true, false, false, "BIOS size mismatch: expected 16384 bytes, got 16385"},
      {"empty file", 0, true, false, false, "BIOS size mismatch: expected 16384 bytes, got 0"},
      {"missing file", SIZE_MAX, true, false, false, "open failed: "},
      {"wrong digest", 16384, false, false, false, "BIOS SHA-1 mismatch: got "},
      {"upper-case digest never matches", 16384, true, true, false, "BIOS SHA-1 mismatch: got "},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("bios.bin");
    // A missing file still needs a digest to pass in, so it uses that of zero bytes.
    auto bytes = pattern_bytes(c.size == SIZE_MAX ? 0 : c.size, 7);
    if (c.size != SIZE_MAX) dir.write("bios.bin", bytes);
    std::string own = gba::sha1(bytes.data(), bytes.size()).hex();
    std::string expected = c.expect_right_digest ? own : wrong;
    if (c.upper_case_digest)
      for (char& ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    gba::GbaBios bios;
    // A marker text shows that a successful load leaves the caller's error string alone.
    std::string error = "untouched";
    EXPECT_EQ(bios.load_from_file(path, expected, &error), c.ok);
    EXPECT_EQ(bios.loaded, c.ok);
    if (c.ok) {
      EXPECT_EQ(error, "untouched");
      EXPECT_EQ(bios.sha1_hex, own);
      EXPECT_EQ(bios.read8(0), bytes[0]);
    } else {
      EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
      // After any of these failures reads give 0, even on a digest mismatch, where the file was
      // read in full.
      EXPECT_EQ(bios.read8(0), 0);
    }
    if (c.size == SIZE_MAX) {
      EXPECT_EQ(error, "open failed: " + path);
    }
    if (std::string(c.error_prefix).rfind("BIOS SHA-1", 0) == 0) {
      EXPECT_EQ(error, "BIOS SHA-1 mismatch: got " + own + " expected " + expected);
      EXPECT_EQ(bios.sha1_hex, own);  // kept after the mismatch
    }
  }
}

// One object is loaded three times. The two failures after the good load must also drop the
// earlier image and its digest, so a reused object never reports stale contents.
TEST(GbaBios, EmptyExpectedDigestAcceptsAnyImageAndNullErrorIsFine) {
  TempDir dir;
  auto bytes = pattern_bytes(16384, 3);
  std::string path = dir.write("b.bin", bytes);
  gba::GbaBios bios;
  ASSERT_TRUE(bios.load_from_file(path, "", nullptr));
  EXPECT_EQ(bios.sha1_hex, gba::sha1(bytes.data(), bytes.size()).hex());
  std::string error;
  // A directory exists but cannot be read as a file; it must give the same reason as a file that
  // will not open.
  EXPECT_FALSE(bios.load_from_file(dir.path().string(), "", &error));
  EXPECT_EQ(error, "open failed: " + dir.path().string());
  EXPECT_FALSE(bios.load_from_file(dir.file("nothing"), "", nullptr));
  EXPECT_FALSE(bios.loaded);
  EXPECT_TRUE(bios.sha1_hex.empty());
}

TEST(GbaBios, ReadsStayInsideTheImage) {
  TempDir dir;
  std::vector<std::uint8_t> bytes(16384);
  // Neighbouring bytes differ, so a read at the wrong offset shows. The first byte is 1, so an
  // address wrapping round to the start would not pass for the expected 0.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  gba::GbaBios bios;
  ASSERT_TRUE(bios.load_from_file(dir.write("b.bin", bytes), "", nullptr));
  // Builds the expected word with the lowest address in the lowest byte, independent of the host's
  // byte order.
  auto word = [&](std::size_t at) {
    return u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 | u32(bytes[at + 3]) << 24;
  };
  EXPECT_EQ(bios.read32(0x3FFC), word(0x3FFC));
  EXPECT_EQ(bios.read16(1), u16(bytes[1] | bytes[2] << 8));  // no alignment
  // Bytes 0x3FFD to 0x4000 run one past the end, and the whole read gives 0 instead of the three
  // bytes that exist.
  EXPECT_EQ(bios.read32(0x3FFD), 0u);
  EXPECT_EQ(bios.read16(0x3FFF), 0u);
  EXPECT_EQ(bios.read8(0x3FFF), bytes[0x3FFF]);
  EXPECT_EQ(bios.read8(0x4000), 0u);
  // In 32 bits this address plus 3 wraps to 2, so a bounds check on that sum would wrongly accept
  // it.
  EXPECT_EQ(bios.read32(0xFFFFFFFFu), 0u);
}
