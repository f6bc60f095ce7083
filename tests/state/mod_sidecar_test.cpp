/*
 * Checks the sidecar files that keep mod state per slot: key folding, byte layout, backups,
 * fallback, limits and refused directories. Each fixture test works in a temporary directory of
 * its own, through the write and read wrappers. A successful write leaves the new data in the
 * .mods file and the previous file as .bak, so the tests damage, remove or block one of the two
 * and see which data, or which message, the reader gives back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "debug/mod_state/mod_state.h"
#include "support/full_disk.h"

namespace {

namespace fs = std::filesystem;
using halvern::debug::canonical_mod_slot_key;
using halvern::debug::read_mod_state_slot;
using halvern::debug::write_mod_state_slot;

// A file that cannot be opened gives an empty vector.
std::vector<u8> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes raw bytes past the sidecar code, so no backup is made. The parent directory must already
// exist.
void put_file(const fs::path& p, const std::vector<u8>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ModSidecar : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this buffer, so it has to be a modifiable array.
    char tmpl[] = "/tmp/mod_sidecar_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    // Left uncreated, so that the first write has to make both levels itself.
    dir = root / "slots" / "nested";
  }
  void TearDown() override { fs::remove_all(root); }

  bool write(const std::string& key, const std::string& identity, const std::vector<u8>& payload) {
    return write_mod_state_slot(dir, key, identity, payload, &err);
  }
  // Returns the error message, or an empty string on success, so a failed comparison prints the
  // reason.
  std::string read(const std::string& key, const std::string& identity, std::vector<u8>* out) {
    std::string e;
    return read_mod_state_slot(dir, key, identity, out, &e) ? "" : e;
  }

  fs::path root;
  fs::path dir;
  std::string err;
};

TEST(ModSlotKey, Canonicalisation) {
  const struct {
    std::string key;
    std::string folded;
    std::string message;
  } cases[] = {
      {"Save-1", "save-1", ""},
      {std::string(48, 'K'), std::string(48, 'k'), ""},
      {"9_a", "9_a", ""},
      {std::string(49, 'k'), "", "mod state: invalid slot key"},
      {"", "", "mod state: invalid slot key"},
      {"-abc", "", "mod state: slot key must start alphanumeric"},
      {"_abc", "", "mod state: slot key must start alphanumeric"},
      {"a.b", "", "mod state: slot key contains unsafe characters"},
      {"a b", "", "mod state: slot key contains unsafe characters"},
      {"-a b", "", "mod state: slot key contains unsafe characters"},
      {"../x", "", "mod state: slot key contains unsafe characters"},
      {"a\xC3\xA9", "", "mod state: slot key contains unsafe characters"},
  };
  // 48 characters is the longest key accepted. The characters are checked before the first
  // position: "-a b" is reported for its space, not for its leading dash. Non-ASCII bytes are
  // refused like any other unsafe character.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A preset value shows that a refused key leaves the output alone.
    std::string out = "unchanged";
    std::string err;
    EXPECT_EQ(canonical_mod_slot_key(c.key, &out, &err), c.message.empty());
    if (c.message.empty()) {
      EXPECT_EQ(out, c.folded);
    } else {
      EXPECT_EQ(err, c.message);
      EXPECT_EQ(out, "unchanged");
    }
  }
  std::string err;
  // The key is valid here; the null output alone brings the invalid-key message.
  EXPECT_FALSE(canonical_mod_slot_key("abc", nullptr, &err));
  EXPECT_EQ(err, "mod state: invalid slot key");
}

TEST_F(ModSidecar, FileLayoutAndFoldedName) {
  ASSERT_TRUE(write("Save-1", "id", {0xAA, 0xBB})) << err;
  const std::vector<u8> file = file_bytes(dir / "save-1.mods");
  // The 24-byte header is magic 8, version 4, two lengths of 4 each and CRC 4; identity and
  // payload follow, 2 bytes each.
  ASSERT_EQ(file.size(), 24u + 2 + 2);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "GBAMODS1");
  EXPECT_EQ(std::vector<u8>(file.begin() + 8, file.begin() + 20),
            (std::vector<u8>{1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(std::vector<u8>(file.begin() + 24, file.end()), (std::vector<u8>{'i', 'd', 0xAA, 0xBB}));
  // CRC-32 of the image with its CRC field zero.
  std::vector<u8> zeroed = file;
  for (std::size_t i = 20; i < 24; ++i) zeroed.at(i) = 0;
  // The usual reflected CRC-32: start with all ones, shift right bit by bit, invert at the end. It
  // is worked out here separately, so the test does not rely on the code it checks.
  u32 crc = 0xFFFFFFFFu;
  for (u8 b : zeroed) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  crc = ~crc;
  // The top byte is widened to unsigned first, because shifting a value of 0x80 or more by 24
  // would not fit an int.
  EXPECT_EQ(file[20] | (file[21] << 8) | (file[22] << 16) | (static_cast<u32>(file[23]) << 24), crc);

  std::vector<u8> out;
  EXPECT_EQ(read("SAVE-1", "id", &out), "");
  EXPECT_EQ(out, (std::vector<u8>{0xAA, 0xBB}));

  ASSERT_TRUE(write("empty", "", {}));
  EXPECT_EQ(fs::file_size(dir / "empty.mods"), 24u);
  // Filled beforehand, so the check shows that reading an empty payload clears old contents.
  out = {1};
  EXPECT_EQ(read("empty", "", &out), "");
  EXPECT_TRUE(out.empty());
}

TEST_F(ModSidecar, EachWriteKeepsThePreviousAsBackup) {
  ASSERT_TRUE(write("slot", "id", {1}));
  // The first write has no earlier file to keep.
  EXPECT_FALSE(fs::exists(dir / "slot.bak"));
  EXPECT_FALSE(fs::exists(dir / "slot.tmp"));
  ASSERT_TRUE(write("slot", "id", {2}));
  ASSERT_TRUE(write("slot", "id", {3}));
  EXPECT_FALSE(fs::exists(dir / "slot.tmp"));
  std::vector<u8> out;
  EXPECT_EQ(read("slot", "id", &out), "");
  EXPECT_EQ(out, std::vector<u8>{3});
  // The backup holds the second write.
  fs::remove(dir / "slot.mods");
  EXPECT_EQ(read("slot", "id", &out), "");
  EXPECT_EQ(out, std::vector<u8>{2});
}

TEST_F(ModSidecar, DamagedCurrentFileFallsBackToTheBackup) {
  ASSERT_TRUE(write("slot", "id", {1, 2, 3}));
  // The second write moves {1, 2, 3} into the backup, which is what every damaged case below must
  // return.
  ASSERT_TRUE(write("slot", "id", {4, 5, 6}));
  const std::vector<u8> good = file_bytes(dir / "slot.mods");
  // Works on a copy, so each case differs from the good file in one place only.
  auto flipped = [&](std::size_t at) {
    std::vector<u8> f = good;
    f[at] ^= 0x01;
    return f;
  };
  std::vector<u8> extra = good;
  extra.push_back(0);
  std::vector<u8> version2 = good;
  version2[8] = 2;
  const struct {
    const char* name;
    std::vector<u8> current;
  } cases[] = {
      {"payload byte flipped", flipped(good.size() - 1)},
      {"wrong version", version2},
      {"wrong magic", flipped(0)},
      {"trailing byte", extra},
      {"shorter than a header", std::vector<u8>(good.begin(), good.begin() + 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the current file directly. Going through write would move the damaged file into the
    // backup and spoil the next round.
    put_file(dir / "slot.mods", c.current);
    std::vector<u8> out;
    EXPECT_EQ(read("slot", "id", &out), "");
    EXPECT_EQ(out, (std::vector<u8>{1, 2, 3}));
  }
}

TEST_F(ModSidecar, IdentityAndMissingFiles) {
  ASSERT_TRUE(write("slot", "right", {1}));
  // The current file now belongs to "other" and the backup to "right".
  ASSERT_TRUE(write("slot", "other", {2}));
  std::vector<u8> out{9};
  // A valid current file of another identity is final, even with a matching backup.
  EXPECT_EQ(read("slot", "right", &out), "mod state: sidecar identity mismatch");
  // With the current file gone, the backup is consulted, and it belongs to "right".
  fs::remove(dir / "slot.mods");
  EXPECT_EQ(read("slot", "other", &out), "mod state: backup identity mismatch");
  fs::remove(dir / "slot.bak");
  EXPECT_EQ(read("slot", "right", &out), "mod state: no valid sidecar slot");
  // The preset 9 has survived all three failed reads.
  EXPECT_EQ(out, std::vector<u8>{9});
  std::string e;
  EXPECT_FALSE(read_mod_state_slot(dir, "slot", "right", nullptr, &e));
  EXPECT_EQ(e, "mod state: null payload output");
}

TEST_F(ModSidecar, LeftoverTemporaryIsNeverReadAndIsTruncated) {
  // Needed because put_file does not create directories.
  fs::create_directories(dir);
  put_file(dir / "slot.tmp", std::vector<u8>(100, 0x55));
  std::vector<u8> out;
  // A temporary on its own does not count as a slot.
  EXPECT_EQ(read("slot", "id", &out), "mod state: no valid sidecar slot");
  ASSERT_TRUE(write("slot", "id", {7}));
  // Each write makes a temporary of its own: the leftover is neither used nor read.
  EXPECT_EQ(fs::file_size(dir / "slot.tmp"), 100u);
  EXPECT_EQ(fs::file_size(dir / "slot.mods"), 24u + 2 + 1);
  EXPECT_EQ(read("slot", "id", &out), "");
  EXPECT_EQ(out, std::vector<u8>{7});
}

TEST_F(ModSidecar, SizeLimits) {
  // Both limits are reached at once and still accepted; the two writes below go one past each
  // limit separately.
  EXPECT_TRUE(write("big", std::string(256, 'i'), std::vector<u8>(halvern::debug::kMaxSidecarPayload, 0x5A)));
  std::vector<u8> out;
  EXPECT_EQ(read("big", std::string(256, 'i'), &out), "");
  EXPECT_EQ(out.size(), halvern::debug::kMaxSidecarPayload);
  EXPECT_FALSE(write("big", std::string(257, 'i'), {}));
  EXPECT_EQ(err, "mod state: sidecar identity or payload too large");
  EXPECT_FALSE(write("big", "", std::vector<u8>(halvern::debug::kMaxSidecarPayload + 1)));
  EXPECT_EQ(err, "mod state: sidecar identity or payload too large");
}

TEST_F(ModSidecar, DriveRelativeDirectoriesAreRefused) {
  std::vector<u8> out;
  // On Windows such a path depends on the current directory of that drive. Reading and writing
  // both refuse it, with the same message.
  for (const char* d : {"C:", "C:saves", "z:x"}) {
    SCOPED_TRACE(d);
    std::string e;
    EXPECT_FALSE(write_mod_state_slot(d, "k", "", {}, &e));
    EXPECT_EQ(e, "mod state: drive-relative sidecar directory rejected");
    EXPECT_FALSE(read_mod_state_slot(d, "k", "", &out, &e));
    EXPECT_EQ(e, "mod state: drive-relative sidecar directory rejected");
  }
  // A drive letter followed by a separator is accepted (here an ordinary relative directory,
  // made inside the test's own folder).
  fs::create_directories(root);
  // The working directory belongs to the whole process, so it is put back afterwards. The loop
  // uses only EXPECT checks, so a failing one cannot skip that step.
  const fs::path cwd = fs::current_path();
  fs::current_path(root);
  for (const std::string d : {"C:/saves", "C:\\saves", "saves"}) {
    SCOPED_TRACE(d);
    std::string e;
    EXPECT_TRUE(write_mod_state_slot(d, "k", "", {1}, &e)) << e;
    EXPECT_TRUE(read_mod_state_slot(d, "k", "", &out, &e)) << e;
  }
  fs::current_path(cwd);
}

TEST_F(ModSidecar, UnmakeableDirectoryAndUnwritableTemporary) {
  fs::create_directories(root);
  put_file(root / "file", {1});
  std::string e;
  // The parent is an ordinary file, so no directory can be made below it.
  EXPECT_FALSE(write_mod_state_slot(root / "file" / "sub", "k", "", {}, &e));
  EXPECT_EQ(e, "mod state: cannot create sidecar directory");
  // A folder at the temporary's base name stops no write; a full disk does, and leaves nothing.
  fs::create_directories(dir / "k.tmp");
  EXPECT_TRUE(write_mod_state_slot(dir, "k", "", {}, &e)) << e;
  // Clears the result of the successful write, so the listing below shows only what the failed one
  // left.
  fs::remove(dir / "k.mods");
  const auto run = test_support::run_on_full_disk([&] {
    // Exit code 0 stands for the expected failure with exactly this message.
    return !write_mod_state_slot(dir, "k", "", {}, &e) && e == "mod state: temporary sidecar write failed" ? 0 : 1;
  });
  EXPECT_EQ(run.exit_code, 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"k.tmp"});
}

TEST_F(ModSidecar, FailedReplacementKeepsTheBackupReadable) {
  ASSERT_TRUE(write("k", "id", {1}));
  // A directory where the backup would go makes the backup rename fail: nothing changes.
  fs::create_directories(dir / "k.bak" / "x");
  EXPECT_FALSE(write("k", "id", {2}));
  EXPECT_EQ(err, "mod state: cannot make sidecar backup");
  EXPECT_FALSE(fs::exists(dir / "k.tmp"));
  std::vector<u8> out;
  // The current file still holds the first payload, because the write stopped before replacing it.
  EXPECT_EQ(read("k", "id", &out), "");
  EXPECT_EQ(out, std::vector<u8>{1});
}

}  // namespace
