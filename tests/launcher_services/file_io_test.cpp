// The shared whole-file reader and crash-safe writer.
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/full_disk.h"
#include "support/temp_dir.h"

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

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileIo, FailedWriteKeepsTheOldFile) {
  const fs::path file = dir() / "keep.ini";
  ASSERT_TRUE(halvern::write_file_atomic(file.string(), "old", 3));
  // A full disk makes the write fail before the rename; its partial temporary goes too.
  const auto run = test_support::run_on_full_disk([&] {
    std::string error;
    return !halvern::write_file_atomic(file.string(), "new", 3, &error) && !error.empty() ? 0 : 1;
  });
  EXPECT_EQ(run.exit_code, 0);
  std::string out;
  ASSERT_EQ(halvern::read_regular_file(file.string(), 16, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "old");
  EXPECT_EQ(folder_names(dir()), std::vector<std::string>{"keep.ini"});
  EXPECT_FALSE(halvern::write_file_atomic("", "x", 1));
}

// Each write has a temporary of its own: whatever sits at the old shared name (a folder, a
// file another writer is still filling) neither stops it nor is renamed into place.
TEST_F(FileIo, AtomicWriteTakesATemporaryOfItsOwn) {
  const fs::path file = dir() / "own.ini";
  fs::create_directory(dir() / "own.ini.tmp");
  std::string error;
  EXPECT_TRUE(halvern::write_file_atomic(file.string(), "new", 3, &error)) << error;
  std::string out;
  ASSERT_EQ(halvern::read_regular_file(file.string(), 16, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "new");
  EXPECT_EQ(folder_names(dir()), (std::vector<std::string>{"own.ini", "own.ini.tmp"}));

  // Two names in a row are two files, made exclusively; neither opens what is already there.
  std::string a, b;
  const int fa = halvern::create_temporary_file((dir() / "x.tmp").string(), a);
  const int fb = halvern::create_temporary_file((dir() / "x.tmp").string(), b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  close(fa);
  close(fb);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind((dir() / "x.tmp.").string(), 0), 0u) << a;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(a)));
}

// Two processes writing one file in a loop, a third reading it: every read finds one writer's
// whole text, never a short or mixed one.
TEST_F(FileIo, TwoWritersNeverLeaveAReaderAPartialFile) {
  const fs::path file = dir() / "shared.ini";
  constexpr size_t kSize = 256 * 1024;
  constexpr int kRounds = 150;
  ASSERT_TRUE(halvern::write_file_atomic(file.string(), std::string(kSize, 'o').data(), kSize));
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      alarm(60);
      const std::string text(kSize, w == 0 ? 'a' : 'b');
      for (int i = 0; i < kRounds; ++i) halvern::write_file_atomic(file.string(), text.data(), text.size());
      _exit(0);
    }
  }
  int reads = 0, bad = 0, done = 0;
  std::string first_bad;
  while (done < 2) {
    std::string out;
    ++reads;
    const bool whole = halvern::read_regular_file(file.string(), kSize * 2, out) == halvern::FileRead::Ok &&
                       out.size() == kSize && out.find_first_not_of(out[0]) == std::string::npos;
    if (!whole && bad++ == 0) first_bad = std::to_string(out.size()) + " bytes";
    for (pid_t& pid : writers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        ++done;
      }
    }
  }
  EXPECT_EQ(bad, 0) << "of " << reads << " reads; the first: " << first_bad;
  EXPECT_EQ(folder_names(dir()), std::vector<std::string>{"shared.ini"});
}

// Nodes the writers must leave alone: each is made at the target, and must be the same kind of
// node (and, for links, point at the same place) after the write was refused.
struct OddNode {
  const char* name;
  std::function<void(const fs::path&)> make;
};

const OddNode kOddNodes[] = {
    {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    {"link to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    {"link loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    {"broken link", [](const fs::path& p) { fs::create_symlink("nowhere", p); }},
};

bool unchanged(const fs::path& p, const char* kind) {
  const fs::file_status st = fs::symlink_status(p);
  const std::string k = kind;
  if (k == "FIFO") return fs::is_fifo(st);
  if (k == "folder") return fs::is_directory(st);
  if (!fs::is_symlink(st)) return false;
  const std::string to = fs::read_symlink(p).string();
  if (k == "link to a device") return to == "/dev/null";
  if (k == "link loop") return to == p.filename().string();
  return to == "nowhere";
}

TEST_F(FileIo, AtomicWriteRefusesATargetThatIsNotARegularFile) {
  for (const OddNode& node : kOddNodes) {
    SCOPED_TRACE(node.name);
    const fs::path target = dir() / "target";
    node.make(target);
    std::string error;
    EXPECT_FALSE(halvern::write_file_atomic(target.string(), "data", 4, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(unchanged(target, node.name));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "target.tmp")));
    fs::remove(target);
  }
  // A link to a regular file is a regular file to write.
  ASSERT_TRUE(halvern::write_file_atomic((dir() / "real").string(), "old", 3));
  fs::create_symlink("real", dir() / "via");
  EXPECT_TRUE(halvern::write_file_atomic((dir() / "via").string(), "new", 3));
  std::string out;
  ASSERT_EQ(halvern::read_regular_file((dir() / "via").string(), 16, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "new");
}

// A link that leads nowhere is something there that cannot be read, not a missing file: a
// reader that took it for one would start afresh and have it replaced.
TEST_F(FileIo, BrokenLinkReadsAsUnreadableNotMissing) {
  const std::string gone = (dir() / "gone").string();
  fs::create_symlink("nowhere", gone);
  std::string out, error;
  EXPECT_EQ(halvern::read_regular_file(gone, 16, out, &error), halvern::FileRead::Failed);
  EXPECT_EQ(error, gone + ": broken symbolic link");
  EXPECT_EQ(halvern::read_regular_file_part(gone, 0, 4, out), halvern::FileRead::Failed);
}

// Through a chain of links the file at its end gets the bytes, its temporary file beside it;
// every link stays as it was.
TEST_F(FileIo, AtomicWriteGoesThroughLinksToTheFileTheyName) {
  fs::create_directories(dir() / "a");
  fs::create_directories(dir() / "b");
  ASSERT_TRUE(halvern::write_file_atomic((dir() / "b/real.ini").string(), "old", 3));
  fs::create_symlink("../b/real.ini", dir() / "a/middle.ini");
  fs::create_symlink("a/middle.ini", dir() / "top.ini");
  std::string target;
  ASSERT_TRUE(halvern::resolve_write_target((dir() / "top.ini").string(), target));
  EXPECT_EQ(fs::path(target), fs::canonical(dir() / "b/real.ini"));
  ASSERT_TRUE(halvern::write_file_atomic((dir() / "top.ini").string(), "new", 3));
  EXPECT_EQ(fs::read_symlink(dir() / "top.ini"), "a/middle.ini");
  EXPECT_EQ(fs::read_symlink(dir() / "a/middle.ini"), "../b/real.ini");
  std::string out;
  ASSERT_EQ(halvern::read_regular_file((dir() / "b/real.ini").string(), 16, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "new");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "top.ini.tmp")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "b/real.ini.tmp")));
  // Nothing there, or a regular file: the path itself.
  ASSERT_TRUE(halvern::resolve_write_target((dir() / "none.ini").string(), target));
  EXPECT_EQ(target, (dir() / "none.ini").string());
}

// What the next write of a target takes away: files named exactly as its temporaries are, of
// processes that are gone; a dead writer's folder only with the files it was said to hold.
TEST_F(FileIo, DeadWritersTemporariesOfTheTargetAloneAreRemoved) {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), live = std::to_string(getppid());
  struct Case {
    std::string name;
    bool folder;
    bool goes;
  };
  const Case cases[] = {
      {"t.tmp." + dead + ".0badc0de", false, true},
      {"t.tmp." + std::to_string(getpid()) + ".0badc0de", false, false},  // this process's own
      {"t.tmp." + live + ".0badc0de", false, false},
      {"t.tmp." + dead + ".0BADC0DE", false, false},
      {"t.tmp." + dead + ".0badc0d", false, false},
      {"t.tmp." + dead + ".0badc0de.c", false, false},
      {"t.tmp..0badc0de", false, false},
      {"u.tmp." + dead + ".0badc0de", false, false},
      {"t.tmp." + dead + ".00000001", true, true},  // holds "held" alone
      {"t.tmp." + dead + ".00000002", true, false},  // holds "held" and another file
  };
  for (const Case& c : cases) {
    const fs::path p = dir() / c.name;
    if (!c.folder) {
      std::ofstream(p) << "x";
      continue;
    }
    fs::create_directory(p);
    std::ofstream(p / "held") << "x";
    if (c.name.back() == '2') std::ofstream(p / "other") << "x";
  }
  halvern::remove_dead_temporaries((dir() / "t.tmp").string(), {"held"});
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir() / c.name), !c.goes) << c.name;
  EXPECT_TRUE(fs::exists(dir() / ("t.tmp." + dead + ".00000002") / "other"));

  // The writers do it themselves.
  std::ofstream(dir() / ("w.ini.tmp." + dead + ".0badc0de")) << "half";
  ASSERT_TRUE(halvern::write_file_atomic((dir() / "w.ini").string(), "new", 3));
  EXPECT_FALSE(fs::exists(dir() / ("w.ini.tmp." + dead + ".0badc0de")));
}

// The temporary file is always a new one: whatever was left at its name goes first, and a link
// there is never written through.
TEST_F(FileIo, SyncedWriteMakesAFreshFile) {
  const fs::path victim = dir() / "victim";
  std::ofstream(victim) << "victim";
  const fs::path tmp = dir() / "x.tmp";
  fs::create_symlink(victim, tmp);
  ASSERT_TRUE(halvern::write_synced_file(tmp.string(), "abc", 3));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(tmp)));
  std::string out;
  ASSERT_EQ(halvern::read_regular_file(victim.string(), 16, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "victim");
  ASSERT_EQ(halvern::read_regular_file(tmp.string(), 16, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "abc");
}

TEST_F(FileIo, PathFileWriterLeavesWhatItCannotReadAlone) {
  for (const OddNode& node : kOddNodes) {
    SCOPED_TRACE(node.name);
    const fs::path cfg = dir() / "rom.cfg";
    node.make(cfg);
    EXPECT_FALSE(halvern::write_path_file(cfg.string(), "/roms/game.gba"));
    EXPECT_TRUE(unchanged(cfg, node.name)) << "not replaced";
    halvern::write_path_file(cfg.string(), "");  // a broken link reads as missing: nothing to delete
    EXPECT_TRUE(unchanged(cfg, node.name)) << "not deleted";
    fs::remove_all(cfg);
  }
  // Too big to be a path file: not ours either.
  const fs::path big = dir() / "big.cfg";
  {
    std::ofstream(big) << std::string(halvern::kMaxConfigFileBytes + 1, 'x');
  }
  EXPECT_FALSE(halvern::write_path_file(big.string(), "/roms/game.gba"));
  EXPECT_EQ(fs::file_size(big), halvern::kMaxConfigFileBytes + 1);
  EXPECT_FALSE(halvern::write_path_file(big.string(), ""));
  EXPECT_TRUE(fs::exists(big));
  if (geteuid() != 0) {  // root reads through any mode
    const fs::path locked = dir() / "locked.cfg";
    std::ofstream(locked) << "/old.gba\n";
    fs::permissions(locked, fs::perms::none);
    EXPECT_FALSE(halvern::write_path_file(locked.string(), "/roms/game.gba"));
    EXPECT_FALSE(halvern::write_path_file(locked.string(), ""));
    fs::permissions(locked, fs::perms::owner_read);
    std::string out;
    ASSERT_EQ(halvern::read_regular_file(locked.string(), 64, out), halvern::FileRead::Ok);
    EXPECT_EQ(out, "/old.gba\n");
  }
}

TEST_F(FileIo, PathFileWriterWritesOneLineAndRefusesLineBreaks) {
  const std::string cfg = (dir() / "rom.cfg").string();
  std::string out;
  ASSERT_TRUE(halvern::write_path_file(cfg, "/roms/game.gba"));
  ASSERT_EQ(halvern::read_regular_file(cfg, 64, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "/roms/game.gba\n");
  for (const char* bad : {"/roms/a\n/etc/passwd", "/roms/a\r", "\n"}) {
    EXPECT_FALSE(halvern::write_path_file(cfg, bad)) << bad;
    ASSERT_EQ(halvern::read_regular_file(cfg, 64, out), halvern::FileRead::Ok);
    EXPECT_EQ(out, "/roms/game.gba\n") << "the old path stays";
  }
  EXPECT_FALSE(halvern::write_path_lines(cfg, {"/discs/1.cue", "/discs/2\n.cue"}));
  ASSERT_TRUE(halvern::write_path_lines(cfg, {"/discs/1.cue", "", "/discs/3.cue"}));
  ASSERT_EQ(halvern::read_regular_file(cfg, 64, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "/discs/1.cue\n\n/discs/3.cue\n");
  EXPECT_TRUE(halvern::write_path_file(cfg, ""));
  EXPECT_FALSE(fs::exists(cfg));
  EXPECT_TRUE(halvern::write_path_file(cfg, "")) << "nothing to delete";
}

TEST_F(FileIo, SizeAndPartReadsOnlyOfRegularFiles) {
  const fs::path file = dir() / "save.sav";
  ASSERT_TRUE(halvern::write_file_atomic(file.string(), "0123456789", 10));
  u64 size = 0;
  EXPECT_TRUE(halvern::regular_file_size(file.string(), size));
  EXPECT_EQ(size, 10u);
  std::string out;
  EXPECT_EQ(halvern::read_regular_file_part(file.string(), 3, 4, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "3456");
  EXPECT_EQ(halvern::read_regular_file_part(file.string(), 8, 4, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "89") << "cut at the end";
  EXPECT_EQ(halvern::read_regular_file_part(file.string(), 20, 4, out), halvern::FileRead::Ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(halvern::read_regular_file_part((dir() / "none").string(), 0, 4, out), halvern::FileRead::Missing);
  EXPECT_FALSE(halvern::regular_file_size((dir() / "none").string(), size));

  const fs::path fifo = dir() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& odd : {fifo, dir(), fs::path("/dev/null")}) {
    SCOPED_TRACE(odd.string());
    size = 7;
    EXPECT_FALSE(halvern::regular_file_size(odd.string(), size)) << "no size for it, and no wait on it";
    EXPECT_EQ(halvern::read_regular_file_part(odd.string(), 0, 4, out), halvern::FileRead::Failed);
  }
}

}  // namespace
