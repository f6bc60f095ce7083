// The shared whole-file reader and crash-safe writer.
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "launcher_services/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class FileIo : public launcher_services::TempDirTest {};

TEST_F(FileIo, ReadsRegularFilesAndTellsMissingFromUnreadable) {
  const fs::path file = dir() / "a.ini";
  ASSERT_TRUE(halvern::write_file_atomic(file.string(), "abc\n", 4));
  std::string out, error;
  EXPECT_EQ(halvern::read_regular_file(file.string(), 16, out, &error), halvern::FileRead::Ok);
  EXPECT_EQ(out, "abc\n");
  EXPECT_FALSE(fs::exists(dir() / "a.ini.tmp"));

  EXPECT_EQ(halvern::read_regular_file((dir() / "none").string(), 16, out), halvern::FileRead::Missing);
  EXPECT_EQ(halvern::read_regular_file(dir().string(), 16, out, &error), halvern::FileRead::Failed);
  EXPECT_NE(error.find("not a regular file"), std::string::npos);
  EXPECT_EQ(halvern::read_regular_file(file.string(), 3, out, &error), halvern::FileRead::Failed);
  EXPECT_TRUE(out.empty());

  const fs::path fifo = dir() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(halvern::read_regular_file(fifo.string(), 16, out), halvern::FileRead::Failed);
}

TEST_F(FileIo, FailedWriteKeepsTheOldFile) {
  const fs::path file = dir() / "keep.ini";
  ASSERT_TRUE(halvern::write_file_atomic(file.string(), "old", 3));
  // A folder where the temporary file would go makes the write fail before the rename.
  fs::create_directory(dir() / "keep.ini.tmp");
  std::string error;
  EXPECT_FALSE(halvern::write_file_atomic(file.string(), "new", 3, &error));
  EXPECT_FALSE(error.empty());
  std::string out;
  ASSERT_EQ(halvern::read_regular_file(file.string(), 16, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "old");
  EXPECT_FALSE(halvern::write_file_atomic("", "x", 1));
}

}  // namespace
