// The memory-card formatter's layout and check bytes, and what it does to the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launcher/services/memcard_format.h"
#include "support/temp_dir.h"

namespace {

// Formats cards in a scratch folder and reads them back from disk to check the layout region by
// region. Other tests give the formatter paths it must refuse, then look at the disk to see that
// whatever stood there is unchanged. A return of 0 means the card was written and -1 means it was
// refused.
std::vector<unsigned char> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class MemcardFormat : public launcher_services::TempDirTest {};

TEST_F(MemcardFormat, WritesTheStandardEmptyCard) {
  const auto path = dir() / "card.mcr";
  ASSERT_EQ(lanternui_memcard_format_file(path.c_str()), 0);
  const auto card = read_bytes(path);
  ASSERT_EQ(card.size(), 131072u);
  // The card is addressed in frames of 128 bytes, 1024 of them in 131072 bytes.
  auto frame = [&](int f) { return card.data() + f * 128; };
  // The last byte of a frame is the XOR of the 127 before it. For frame 0, 'M' ^ 'C' is 0x4D ^
  // 0x43 = 0x0E.
  auto xor_of = [](const unsigned char* fr) {
    unsigned char x = 0;
    for (int i = 0; i < 127; ++i) x ^= fr[i];
    return x;
  };
  EXPECT_EQ(frame(0)[0], 'M');
  EXPECT_EQ(frame(0)[1], 'C');
  EXPECT_EQ(frame(0)[127], 0x0E);
  for (int f = 1; f <= 15; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(frame(f)[0], 0xA0);
    EXPECT_EQ(frame(f)[8], 0xFF);
    EXPECT_EQ(frame(f)[9], 0xFF);
    EXPECT_EQ(frame(f)[10], 0);
    // The two 0xFF bytes cancel each other, which leaves 0xA0.
    EXPECT_EQ(frame(f)[127], 0xA0);
  }
  for (int f = 16; f <= 35; ++f) {
    SCOPED_TRACE(f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(frame(f)[i], 0xFF);
    EXPECT_EQ(frame(f)[4], 0);
    EXPECT_EQ(frame(f)[8], 0xFF);
    EXPECT_EQ(frame(f)[127], 0x00);
  }
  for (int f = 0; f <= 35; ++f) EXPECT_EQ(frame(f)[127], xor_of(frame(f))) << f;
  for (int i = 36 * 128; i < 63 * 128; ++i) ASSERT_EQ(card[i], 0) << i;
  // 8064 is 63 * 128, so frame 63 repeats frame 0.
  EXPECT_TRUE(std::equal(card.begin(), card.begin() + 128, card.begin() + 8064));
  for (int i = 8192; i < 131072; ++i) ASSERT_EQ(card[i], 0xFF) << i;
}

TEST_F(MemcardFormat, ReplacesAnExistingCardWhole) {
  const auto path = dir() / "card.mcr";
  {
    std::ofstream out(path, std::ios::binary);
    // Longer than a card, so a tail left over from the old file would show in the size.
    out << std::string(200000, 'x');
  }
  ASSERT_EQ(lanternui_memcard_format_file(path.c_str()), 0);
  const auto card = read_bytes(path);
  ASSERT_EQ(card.size(), 131072u);
  EXPECT_EQ(card[200], 0);
  EXPECT_FALSE(std::filesystem::exists(dir() / "card.mcr.tmp"));
}

TEST_F(MemcardFormat, RefusesBadPaths) {
  EXPECT_EQ(lanternui_memcard_format_file(nullptr), -1);
  EXPECT_EQ(lanternui_memcard_format_file(""), -1);
  const auto missing = dir() / "no-such-folder" / "card.mcr";
  EXPECT_EQ(lanternui_memcard_format_file(missing.c_str()), -1);
  EXPECT_FALSE(std::filesystem::exists(dir() / "no-such-folder"));
  // A folder in the way is not replaced.
  std::filesystem::create_directory(dir() / "folder");
  EXPECT_EQ(lanternui_memcard_format_file((dir() / "folder").c_str()), -1);
  EXPECT_TRUE(std::filesystem::is_directory(dir() / "folder"));
}

TEST_F(MemcardFormat, LeavesANodeThatIsNotACardAlone) {
  namespace fs = std::filesystem;
  const auto fifo = dir() / "fifo.mcr";
  // Opening a FIFO for writing can block until a reader appears, so a formatter that simply opened
  // the path could hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(lanternui_memcard_format_file(fifo.c_str()), -1);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  const auto device = dir() / "device.mcr";
  fs::create_symlink("/dev/null", device);
  EXPECT_EQ(lanternui_memcard_format_file(device.c_str()), -1);
  EXPECT_EQ(fs::read_symlink(device), "/dev/null");
  const auto loop = dir() / "loop.mcr";
  // A link to itself never resolves. The checks use symlink_status and read_symlink because they
  // look at the link without following it.
  fs::create_symlink("loop.mcr", loop);
  EXPECT_EQ(lanternui_memcard_format_file(loop.c_str()), -1);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
  EXPECT_EQ(fs::read_symlink(loop), "loop.mcr");
}

}  // namespace
