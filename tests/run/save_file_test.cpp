#include "runtime/frontend/save_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <thread>
#include <vector>

#include "frontend/test_files.h"
#include "support/as_nobody.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::TempDir;

std::string text_of(const std::vector<u8>& v) { return {v.begin(), v.end()}; }

// A save name the folder takes but that leaves no room for a temporary name beside it: the
// temporary cannot be made, whoever runs the test.
const std::string kNoRoomForTemporary = "a/" + std::string(244, 's') + ".sav";

// What the folder of path holds besides the given names: a failed flush leaves nothing there.
std::vector<std::string> leftovers(const std::string& path, std::initializer_list<std::string> known) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
  }
  return left;
}

// An SRAM chip whose image differs from the erased state, marked unsaved.
gba::GbaSave dirty_sram(u8 fill) {
  gba::GbaSave save;
  save.configure_sram(32768);
  for (u32 i = 0; i < 64; ++i) save.sram_write(i, static_cast<u8>(fill + i));
  save.dirty = true;
  return save;
}

TEST(SaveFilePaths, ReplaceExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* expected;
  };
  const Case cases[] = {
      {"roms/game.gba", ".sav", "roms/game.sav"},
      {"roms/game", ".state1", "roms/game.state1"},
      {"roms/.hidden", ".sav", "roms/.hidden.sav"},
      {"my.dir/game", ".sav", "my.dir/game.sav"},
      {"a.b.gba", ".suspend.state", "a.b.suspend.state"},
      {"game.gba", ".sav", "game.sav"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_extension(c.path, c.ext), c.expected) << c.path;
}

TEST(SaveFileFlush, NothingToWriteSucceedsWithoutTouchingTheDisk) {
  TempDir dir;
  const std::string path = dir.file("s.sav");
  gba::GbaSave none;
  none.dirty = true;
  EXPECT_TRUE(flush_save_file(none, path, false));
  gba::GbaSave clean = dirty_sram(1);
  clean.dirty = false;
  EXPECT_TRUE(flush_save_file(clean, path, false));
  gba::GbaSave no_path = dirty_sram(1);
  EXPECT_TRUE(flush_save_file(no_path, "", false));
  EXPECT_TRUE(no_path.dirty);
  EXPECT_FALSE(fs::exists(path));
}

TEST(SaveFileFlush, WritesTheRawImageReplacingTheOldFileAndCreatingFolders) {
  TempDir dir;
  const std::string path = dir.file("deep/er/s.sav");
  gba::GbaSave first = dirty_sram(0x10);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(flush_save_file(first, path, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_flushed path=\"" + path + "\" size=32768\n");
  EXPECT_FALSE(first.dirty);
  EXPECT_TRUE(read_text(path) == text_of(first.sram_bytes()));
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  gba::GbaSave second = dirty_sram(0x80);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(flush_save_file(second, path, true));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // quiet
  EXPECT_TRUE(read_text(path) == text_of(second.sram_bytes()));
}

TEST(SaveFileFlush, FlashAndEepromImagesAreTheirChipSizes) {
  TempDir dir;
  gba::GbaSave flash;
  flash.configure_flash(131072);
  flash.dirty = true;
  ASSERT_TRUE(flush_save_file(flash, dir.file("f.sav"), true));
  EXPECT_EQ(fs::file_size(dir.file("f.sav")), 131072u);
  gba::GbaSave eeprom;
  eeprom.configure_eeprom(512);
  eeprom.dirty = true;
  ASSERT_TRUE(flush_save_file(eeprom, dir.file("e.sav"), true));
  EXPECT_EQ(fs::file_size(dir.file("e.sav")), 512u);
}

// Each failure reports its one line, keeps the chip dirty and leaves the old save as it was.
TEST(SaveFileFlush, FailuresKeepTheOldSaveAndTheDirtyFlag) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string save;  // relative to the folder
    void (*arrange)(const TempDir& dir, const std::string& path);
    std::string (*message)(const TempDir& dir, const std::string& path);
  };
  const Case cases[] = {
      {"temporary cannot be opened", kNoRoomForTemporary,
       [](const TempDir& d, const std::string&) { d.write(kNoRoomForTemporary, std::string("old save")); },
       [](const TempDir&, const std::string& path) {
         return "[halvern:runtime] could not open save file for write " + path + ".tmp: File name too long\n";
       }},
      {"rename refused", "b/s.sav",
       [](const TempDir&, const std::string& path) { fs::create_directories(path + "/keep"); },
       [](const TempDir&, const std::string&) { return std::string("[halvern:runtime] save rename failed: "); }},
      {"folder cannot be made", "c/file/s.sav",
       [](const TempDir& d, const std::string&) { d.write("c/file", std::string("old save")); },
       [](const TempDir& d, const std::string&) {
         return "[halvern:runtime] could not create save directory " + d.file("c/file") + ": ";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.save);
    c.arrange(dir, path);
    gba::GbaSave save = dirty_sram(3);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(flush_save_file(save, path, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string expected = c.message(dir, path);
    EXPECT_EQ(err.substr(0, expected.size()), expected) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(save.dirty);
  }
  EXPECT_TRUE(read_text(dir.file(kNoRoomForTemporary)) == "old save");
  EXPECT_TRUE(fs::is_directory(dir.file("b/s.sav/keep")));
  EXPECT_TRUE(read_text(dir.file("c/file")) == "old save");
  // The refused rename also takes its temporary file away.
  EXPECT_EQ(leftovers(dir.file("b/s.sav"), {"s.sav"}), std::vector<std::string>{});
}

TEST(BackgroundSaveFlush, WritesTheImageTakenAtTheStartAndReportsWhenSeenEnding) {
  TempDir dir;
  const std::string path = dir.file("s.sav");
  BackgroundSaveFlush flush;
  gba::GbaSave save = dirty_sram(0x20);
  const std::vector<u8> taken = save.sram_bytes();
  testing::internal::CaptureStdout();
  flush.start(save, path);
  EXPECT_TRUE(flush.busy());
  EXPECT_FALSE(save.dirty);
  // The game goes on writing: the file gets the image of the start, the chip is due again.
  save.sram_write(0, 0xEE);
  save.dirty = true;
  flush.start(save, path);  // one write at a time: this one is not taken
  EXPECT_TRUE(save.dirty);
  while (!flush.poll(save, false)) std::this_thread::yield();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_flushed path=\"" + path + "\" size=32768\n");
  EXPECT_FALSE(flush.busy());
  EXPECT_TRUE(read_text(path) == text_of(taken));
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_TRUE(save.dirty);
  // Nothing under way: poll and finish report nothing.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(flush.poll(save, false));
  flush.finish(save, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Quiet, and waited for.
  flush.start(save, path);
  testing::internal::CaptureStdout();
  flush.finish(save, true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(read_text(path) == text_of(save.sram_bytes()));
  EXPECT_FALSE(save.dirty);
  // A clean chip, no chip or no path start nothing.
  flush.start(save, path);
  gba::GbaSave none;
  none.dirty = true;
  flush.start(none, path);
  gba::GbaSave no_path = dirty_sram(1);
  flush.start(no_path, "");
  EXPECT_FALSE(flush.busy());
  EXPECT_TRUE(no_path.dirty);
}

TEST(BackgroundSaveFlush, FailedWriteIsReportedOnceAndMarksTheChipDirtyAgain) {
  TempDir dir;
  const std::string path = dir.file(kNoRoomForTemporary);
  dir.write(kNoRoomForTemporary, std::string("old save"));
  BackgroundSaveFlush flush;
  gba::GbaSave save = dirty_sram(5);
  flush.start(save, path);
  EXPECT_FALSE(save.dirty);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  flush.finish(save, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[halvern:runtime] could not open save file for write " + path + ".tmp: File name too long\n");
  EXPECT_TRUE(save.dirty);
  EXPECT_TRUE(read_text(path) == "old save");
}

// A folder the user cannot write to: the old save stays. Root ignores permissions, so the flush
// runs in a child that has given them up.
TEST(SaveFileFlush, ReadOnlyFolderKeepsTheOldSave) {
  TempDir dir;
  const std::string folder = dir.file("ro");
  fs::create_directory(folder);
  const std::string path = folder + "/s.sav";
  dir.write("ro/s.sav", std::string("old save"));
  chmod(dir.path().c_str(), 0755);
  chmod(path.c_str(), 0644);
  chmod(folder.c_str(), 0555);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    gba::GbaSave save = dirty_sram(9);
    std::freopen("/dev/null", "w", stderr);
    _exit(flush_save_file(save, path, true) ? 0 : (save.dirty ? 1 : 2));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // failed, still dirty
  EXPECT_TRUE(read_text(path) == "old save");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A disk that fills up during the write: the file size limit of a child process (its signal
// ignored) makes the write fail part way, as ENOSPC does. Both flushes take their temporary away
// and leave the old save.
TEST(SaveFileFlush, FullDiskKeepsTheOldSaveAndLeavesNoTemporary) {
  const struct {
    const char* name;
    bool background;
  } cases[] = {{"flush", false}, {"background flush", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.write("s.sav", std::string("old save"));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      std::freopen("/dev/null", "w", stderr);
      gba::GbaSave save = dirty_sram(7);
      bool ok = false;
      if (c.background) {
        BackgroundSaveFlush flush;
        flush.start(save, path);
        flush.finish(save, true);
        ok = flush.failure().empty();
        if (flush.failure().find("could not write save file " + path + ".tmp: File too large") != 0) _exit(4);
      } else {
        ok = flush_save_file(save, path, true);
      }
      _exit(ok ? 0 : (save.dirty ? 1 : 2));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // failed, still dirty
    EXPECT_TRUE(read_text(path) == "old save");
    EXPECT_EQ(names_in(dir.path().string()), std::vector<std::string>{"s.sav"});
  }
}

// Run set-up asks before the first frame whether the flush will be able to write: a name that
// is a folder, a folder that cannot be made or written are refused, with the path and why; a
// save that can be written leaves nothing behind but the folder the flush would make.
TEST(SaveFileCheck, RefusesWhatAFlushCouldNotWrite) {
  TempDir dir;
  dir.write("kept/s.sav", std::string("old save"));
  dir.write("file", std::string("a file"));
  fs::create_directories(dir.file("folder"));
  const struct {
    const char* name;
    std::string path;
    std::string error;  // empty: writable
  } cases[] = {
      {"writable, old save there", dir.file("kept/s.sav"), ""},
      {"writable, folder still to make", dir.file("new/deeper/s.sav"), ""},
      {"name ends in a slash", dir.file("sub/"), "save path names a folder: " + dir.file("sub/")},
      {"name is a dot", dir.file("sub/."), "save path names a folder: " + dir.file("sub/.")},
      {"name is two dots", "..", "save path names a folder: .."},
      {"existing folder", dir.file("folder"), "save path names a folder: " + dir.file("folder")},
      {"folder cannot be made", dir.file("file/s.sav"),
       "could not create save directory " + dir.file("file") + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(check_save_writable(c.path, error), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(read_text(dir.file("kept/s.sav")) == "old save");
  EXPECT_EQ(names_in(dir.file("kept")), std::vector<std::string>{"s.sav"});
  EXPECT_TRUE(fs::is_empty(dir.file("new/deeper")));
  EXPECT_FALSE(fs::exists(dir.file("sub")));

  // A folder the user cannot write to (root ignores permissions: the check runs in a child that
  // has given them up).
  fs::create_directory(dir.file("ro"));
  chmod(dir.path().c_str(), 0755);
  chmod(dir.file("ro").c_str(), 0555);
  const auto run = test_support::run_as_nobody([&](std::string& why) {
    return check_save_writable(dir.file("ro/s.sav"), why) ? 0 : 1;
  });
  chmod(dir.file("ro").c_str(), 0755);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.text, "could not write save file " + dir.file("ro/s.sav") + ": Permission denied");
}

TEST(SaveFileLoad, MissingFileKeepsTheErasedChip) {
  TempDir dir;
  gba::GbaSave save;
  save.configure_sram(32768);
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(load_save_file(save, dir.file("none.sav"), false, error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(save.sram_read(0), gba::GbaSave().sram_read(0));
}

TEST(SaveFileLoad, ExistingFileIsLoadedAndReported) {
  TempDir dir;
  gba::GbaSave written = dirty_sram(0x40);
  const std::string path = dir.file("s.sav");
  ASSERT_TRUE(flush_save_file(written, path, true));
  gba::GbaSave save;
  save.configure_sram(32768);
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(load_save_file(save, path, false, error));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_loaded path=\"" + path + "\" size=32768/32768\n");
  EXPECT_TRUE(save.sram_bytes() == written.sram_bytes());
  EXPECT_FALSE(save.dirty);
}

TEST(SaveFileLoad, FileLargerThanTheChipStopsTheRun) {
  TempDir dir;
  struct Case {
    SaveConfiguration config;
    size_t bytes;
    const char* words;
  };
  const Case cases[] = {
      {{gba::SaveType::Sram, 0, SaveTypeSource::RomSignature}, 32769, "SRAM is 32768"},
      {{gba::SaveType::Flash64K, 0, SaveTypeSource::RomSignature}, 65537, "flash is 65536"},
      {{gba::SaveType::Eeprom, 512, SaveTypeSource::RomSignature}, 513, "EEPROM is 512"},
  };
  for (const Case& c : cases) {
    gba::GbaSave save;
    ASSERT_TRUE(configure_save_chip(save, c.config));
    const std::string path = dir.write("big.sav", std::vector<u8>(c.bytes, 0x11));
    std::string error;
    EXPECT_FALSE(load_save_file(save, path, false, error));
    EXPECT_EQ(error,
              "save file too large: " + path + " (" + std::to_string(c.bytes) + " bytes, " + c.words + " bytes)");
  }
}

TEST(SaveFileLoad, ChipDefaultsPerType) {
  struct Case {
    gba::SaveType type;
    u64 size;
    u64 expected;
  };
  const Case cases[] = {
      {gba::SaveType::Sram, 0, 32768},       {gba::SaveType::Flash64K, 0, 65536},
      {gba::SaveType::Flash128K, 0, 131072}, {gba::SaveType::Eeprom, 0, 8192},
      {gba::SaveType::Eeprom, 512, 512},
  };
  for (const Case& c : cases) {
    gba::GbaSave save;
    ASSERT_TRUE(configure_save_chip(save, {c.type, c.size, SaveTypeSource::GameConfig}));
    const u64 got = save.sram_enabled ? save.sram_size : save.flash_enabled ? save.flash_size : save.eeprom_size;
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.type);
  }
  gba::GbaSave none;
  EXPECT_FALSE(configure_save_chip(none, {}));
}

}  // namespace
}  // namespace halvern
