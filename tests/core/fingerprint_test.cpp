/*
 * Records CPU fingerprints into the runtime's ring, saves them as a binary GFP1 file and as CSV,
 * and reads the files back to check layout and order. A fingerprint is taken from the global
 * registers, cpsr and cycle counter at the moment of runtime_insn_fp, so a test sets these first.
 * The save calls return the number of fingerprints written, and 0 when there was nothing to save
 * or the file could not be made. The ring outlives a single test, which is why the fixture resets
 * the core on both sides.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core_fakes.h"

namespace {

namespace fs = std::filesystem;

// Owns a fresh directory and deletes it with its contents at the end of the scope, also when a
// failed ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "halvern-core-XXXXXX").string();
    // mkdtemp replaces the X characters in the buffer itself, so the name is taken only after it
    // succeeds; on failure path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Stream buffer iterators do not skip whitespace, so each byte is kept. A file that cannot be
// opened gives an empty vector.
std::vector<u8> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FingerprintTest : public ::testing::Test {
 protected:
  void SetUp() override { core_test::reset_core(); }
  void TearDown() override { core_test::reset_core(); }

  // Fingerprint i has pc 0x08000000 + 2i, cycles 10i and R0 = i.
  static void record(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      g_runtime_cycles = 10ull * i;
      // The register number goes in the top byte and the index below it, so R3 of fingerprint 2 is
      // 0x03000002 and a swapped register or record shows at once.
      for (u32 r = 0; r < 15; ++r) g_cpu.R[r] = (r << 24) | i;
      g_cpu.R[15] = 0x08000000 + 2 * i;
      g_cpu.cpsr = 0x3F | (i << 28);
      runtime_insn_fp();
    }
  }
};

// Builds the value byte by byte, independent of the host's byte order. The top byte is widened
// first because a u8 promotes to int, where a shift by 24 could reach the sign bit. The caller
// must make sure that four bytes exist at the offset.
u32 le32(const std::vector<u8>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<u32>(b[at + 3]) << 24);
}

TEST_F(FingerprintTest, Gfp1FileRoundTrip) {
  TempDir dir;
  EXPECT_EQ(runtime_fp_save_file(dir.file("none.gfp").c_str()), 0u);
  EXPECT_FALSE(fs::exists(dir.file("none.gfp")));
  EXPECT_EQ(runtime_fp_save_file(nullptr), 0u);

  record(5);
  EXPECT_EQ(runtime_fp_count(), 5u);
  const std::string path = dir.file("run.gfp");
  ASSERT_EQ(runtime_fp_save_file(path.c_str()), 5u);
  const std::vector<u8> bytes = read_all(path);
  // A 16-byte header and five records of 80 bytes make 416. A record is 8 bytes of cycles, 4 of
  // pc, 4 of cpsr and 16 registers of 4 each. ASSERT stops here on a wrong size, since the reads
  // below index without a check.
  ASSERT_EQ(bytes.size(), 16u + 80u * 5u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GFP1");
  EXPECT_EQ(le32(bytes, 4), 80u);
  EXPECT_EQ(le32(bytes, 8), 5u);
  EXPECT_EQ(le32(bytes, 12), 0u);
  for (u32 i = 0; i < 5; ++i) {
    const size_t at = 16 + 80 * i;
    EXPECT_EQ(le32(bytes, at) | (static_cast<u64>(le32(bytes, at + 4)) << 32), 10ull * i);
    EXPECT_EQ(le32(bytes, at + 8), 0x08000000 + 2 * i);  // pc
    EXPECT_EQ(le32(bytes, at + 12), 0x3Fu | (i << 28));  // cpsr
    for (u32 r = 0; r < 15; ++r) EXPECT_EQ(le32(bytes, at + 16 + 4 * r), (r << 24) | i);
    EXPECT_EQ(le32(bytes, at + 16 + 60), 0x08000000 + 2 * i);  // R15
  }
  // The parent directory does not exist, so the save returns 0 although five fingerprints are
  // held.
  EXPECT_EQ(runtime_fp_save_file(dir.file("missing/dir.gfp").c_str()), 0u);

  // Reset empties the ring but keeps it: nothing to save again.
  runtime_fp_reset();
  EXPECT_EQ(runtime_fp_count(), 0u);
  EXPECT_EQ(runtime_fp_save_file(dir.file("empty.gfp").c_str()), 0u);
  EXPECT_FALSE(fs::exists(dir.file("empty.gfp")));
}

TEST_F(FingerprintTest, TailCsvAndPcQuery) {
  TempDir dir;
  EXPECT_EQ(runtime_fp_save_tail_csv(dir.file("none.csv").c_str(), 0), 0u);
  EXPECT_FALSE(fs::exists(dir.file("none.csv")));
  record(3);
  // The same pc again later.
  g_runtime_cycles = 777;
  g_cpu.R[15] = 0x08000002;
  runtime_insn_fp();

  struct Case {
    u32 n;
    u32 rows;
  };
  // 0 asks for everything held, and 10 is cut to the four that exist.
  for (const Case k : {Case{0, 4}, Case{2, 2}, Case{10, 4}}) {
    // The same name is used for each case, so the row count also shows that a save replaces the
    // old file.
    const std::string path = dir.file("tail.csv");
    ASSERT_EQ(runtime_fp_save_tail_csv(path.c_str(), k.n), k.rows);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "idx,cycles,pc,cpsr,r0,r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,sp,lr,r15");
    std::vector<std::string> rows;
    while (std::getline(in, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), k.rows);
    EXPECT_EQ(rows.back().rfind("0x08000002", std::string::npos) + 10, rows.back().size());
    // Row numbers start at 0 in each file: with n = 2 the last row is numbered 1, not 3.
    EXPECT_EQ(rows.back().rfind(std::to_string(k.rows - 1) + ",777,0x08000002,0x", 0), 0u);
  }
  const std::string path = dir.file("full.csv");
  runtime_fp_save_tail_csv(path.c_str(), 0);
  std::ifstream in(path);
  std::string header, first;
  std::getline(in, header);
  std::getline(in, first);
  EXPECT_EQ(first,
            "0,0,0x08000000,0x0000003F,0x00000000,0x01000000,0x02000000,0x03000000,0x04000000,0x05000000,"
            "0x06000000,0x07000000,0x08000000,0x09000000,0x0A000000,0x0B000000,0x0C000000,0x0D000000,"
            "0x0E000000,0x08000000");

  u64 hits[8] = {};
  // Fills in the cycle counts of the matches, oldest first: 10 from fingerprint 1, then 777. The
  // second argument limits both what is written and the count returned.
  EXPECT_EQ(runtime_fp_query_pc(0x08000002, 8, hits), 2u);
  EXPECT_EQ(hits[0], 10u);
  EXPECT_EQ(hits[1], 777u);
  EXPECT_EQ(runtime_fp_query_pc(0x08000002, 1, hits), 1u);
  EXPECT_EQ(runtime_fp_query_pc(0x08000002, 0, hits), 0u);
  EXPECT_EQ(runtime_fp_query_pc(0x08000002, 8, nullptr), 0u);
  EXPECT_EQ(runtime_fp_query_pc(0x09000000, 8, hits), 0u);
}

TEST_F(FingerprintTest, RingKeepsTheNewestWhenFull) {
  const u32 capacity = halvern::kFingerprintCapacity;
  // The <= records one more than fits, so the last fingerprint, with pc equal to the capacity,
  // replaces the one with pc 0.
  for (u32 i = 0; i <= capacity; ++i) {
    g_cpu.R[15] = i;
    runtime_insn_fp();
  }
  EXPECT_EQ(runtime_fp_count(), capacity);
  u64 hit = 0;
  g_runtime_cycles = 0;
  EXPECT_EQ(runtime_fp_query_pc(0, 1, &hit), 0u);  // the first was overwritten
  TempDir dir;
  const std::string path = dir.file("tail.csv");
  ASSERT_EQ(runtime_fp_save_tail_csv(path.c_str(), 2), 2u);
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  EXPECT_EQ(line.rfind("0,0,0x007FFFFF,", 0), 0u) << line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("1,0,0x00800000,", 0), 0u) << line;
  EXPECT_EQ(runtime_fp_query_pc(1, 1, &hit), 1u);  // the oldest held is the second
}

}  // namespace
