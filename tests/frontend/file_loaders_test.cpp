// Every loader of the run takes only a regular file below its cap: a folder, a FIFO or a
// character device is refused at once with an error (never waited on, never read without end),
// and only a save file that really is not there starts the chip erased.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/file_io.h"
#include "debug/mod_state/mod_state.h"
#include "debug/snapshot/save_state.h"
#include "frontend/test_files.h"
#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "host/input_config.h"
#include "host/touch/touch_pad.h"
#include "runtime/frontend/args.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/game_config.h"
#include "runtime/frontend/input_trace.h"
#include "runtime/frontend/save_file.h"

namespace halvern {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A loader that opened a FIFO the blocking way would wait for a writer: after a few seconds the
// guard plays that writer (and closes at once) so the test ends, and the case fails.
class FifoGuard {
 public:
  explicit FifoGuard(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done_) return;
      rescued_ = true;
      const int fd = ::open(path_.c_str(), O_WRONLY);
      if (fd >= 0) ::close(fd);
    });
  }
  ~FifoGuard() { finish(); }
  bool finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return rescued_;
  }

 private:
  std::string path_;
  std::atomic<bool> done_{false};
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

bool load_state_into_a_console(const std::string& path, std::string* error) {
  gba::GbaBus bus;
  gba::GbaPpu ppu;
  debug::SnapshotContext ctx;
  ctx.bus = &bus;
  ctx.ppu = &ppu;
  return debug::load_state(ctx, path.c_str(), error);
}

struct Target {
  const char* what;
  std::string path;
};

// The paths every loader is given: a folder, a FIFO, a character device.
std::vector<Target> non_files(const TempDir& dir) {
  fs::create_directories(dir.file("folder"));
  ::mkfifo(dir.file("fifo").c_str(), 0600);
  return {{"folder", dir.file("folder")}, {"fifo", dir.file("fifo")}, {"zero device", "/dev/zero"}};
}

// Runs one loader on each non-file path and expects it to refuse promptly.
void expect_refused(const char* loader, const std::function<bool(const std::string&)>& load) {
  TempDir dir;
  for (const Target& t : non_files(dir)) {
    SCOPED_TRACE(std::string(loader) + " on " + t.what);
    FifoGuard guard(dir.file("fifo"));
    EXPECT_FALSE(load(t.path));
    EXPECT_FALSE(guard.finish()) << "the loader blocked on the FIFO";
  }
}

TEST(FileLoaders, RefuseFoldersFifosAndDevicesAtOnce) {
  expect_refused("ROM and asset reader", [](const std::string& p) {
    std::vector<u8> bytes;
    std::string error;
    return read_file(p, &bytes, &error);
  });
  expect_refused("asset reader", [](const std::string& p) {
    std::string error;
    return !read_file(p, &error).empty() || error.empty();
  });
  expect_refused("BIOS", [](const std::string& p) {
    gba::GbaBios bios;
    std::string error;
    return bios.load_from_file(p, "", &error);
  });
  expect_refused("save state", [](const std::string& p) {
    std::string error;
    const bool ok = load_state_into_a_console(p, &error);
    EXPECT_FALSE(error.empty());
    return ok;
  });
  expect_refused("save file", [](const std::string& p) {
    gba::GbaSave save;
    save.configure_sram(32768);
    std::string error;
    const bool ok = load_save_file(save, p, true, error);
    EXPECT_NE(error, "");
    return ok;
  });
  expect_refused("game.toml", [](const std::string& p) {
    Args a;
    std::string error;
    return apply_toml_file(p, &a, nullptr, &error);
  });
  expect_refused("keybinds.ini", [](const std::string& p) {
    return ini_scan_section(p, "player1", [](const std::string&, const std::string&) {});
  });
  expect_refused("config.ini [Touch]", [](const std::string& p) {
    return ini_scan_section(p, std::string_view("Touch"), [](std::string_view, std::string_view) {});
  });
  expect_refused("input recording", [](const std::string& p) {
    test::ScopedEnv replay("HALVERN_INPUT_REPLAY", p.c_str());
    test::ScopedEnv record("HALVERN_INPUT_RECORD", nullptr);
    InputAutomation input;
    std::string error;
    return input.setup(true, &error);
  });
}

TEST(FileLoaders, ModSidecarThatIsNoFileCountsAsDamaged) {
  TempDir dir;
  ::mkfifo(dir.file("slot.mods").c_str(), 0600);
  FifoGuard guard(dir.file("slot.mods"));
  std::vector<u8> payload;
  std::string error;
  debug::read_mod_state_slot(dir.path(), "slot", "id", &payload, &error);
  EXPECT_TRUE(payload.empty());
  EXPECT_FALSE(guard.finish()) << "the sidecar reader blocked on the FIFO";
}

// Loading a folder as a save state once ended the process with std::bad_alloc.
TEST(FileLoaders, SaveStateFromAFolderIsAnError) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(load_state_into_a_console(dir.path().string(), &error));
  EXPECT_EQ(error, "snapshot: cannot read " + dir.path().string() + ": not a regular file");
  EXPECT_FALSE(load_state_into_a_console(dir.file("none.state"), &error));
  EXPECT_EQ(error, "snapshot: cannot open for read: " + dir.file("none.state"));
}

TEST(FileLoaders, OversizedFilesAreRefusedUnread) {
  TempDir dir;
  const std::string big = dir.file("big");
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxConfigFileBytes) + 1), 0);  // sparse, nothing to read
    ::close(fd);
  }
  Args a;
  std::string error;
  EXPECT_FALSE(apply_toml_file(big, &a, nullptr, &error));
  EXPECT_EQ(error, "could not open config " + big + ": file too large");
  std::string text;
  EXPECT_EQ(read_regular_file(big, kMaxConfigFileBytes, text, &error), FileRead::Failed);
  EXPECT_TRUE(text.empty());
}

// Only a save that really is not there lets the run start with an erased chip: when the path
// cannot be checked (here a path through a file, as a folder without search permission would
// be for an ordinary user) the run stops and the file stays as it is.
TEST(SaveFileLoad, OnlyAMissingFileStartsErased) {
  TempDir dir;
  gba::GbaSave save;
  save.configure_sram(32768);
  std::string error;
  EXPECT_TRUE(load_save_file(save, dir.file("absent.sav"), true, error));

  const std::string blocker = dir.write("blocker", "not a folder");
  EXPECT_FALSE(load_save_file(save, blocker + "/game.sav", true, error));
  EXPECT_EQ(error.rfind(blocker + "/game.sav: cannot open", 0), 0u) << error;

  if (::geteuid() != 0) {
    fs::create_directories(dir.file("locked"));
    const std::string save_path = dir.write("locked/game.sav", std::string(32768, 'S'));
    ::chmod(dir.file("locked").c_str(), 0);
    EXPECT_FALSE(load_save_file(save, save_path, true, error));
    ::chmod(dir.file("locked").c_str(), 0755);
    EXPECT_EQ(test::read_text(save_path), std::string(32768, 'S'));
  }
}

// The durable writer: the new contents replace the old whole, the temporary file is gone, and
// a failed write leaves the old file as it was.
TEST(DurableWrite, ReplacesWholeOrLeavesTheOldFile) {
  TempDir dir;
  const std::string target = dir.write("config.ini", "old\n");
  EXPECT_TRUE(write_file_atomic(target, "new\n", 4, nullptr));
  EXPECT_EQ(test::read_text(target), "new\n");
  EXPECT_FALSE(fs::exists(target + ".tmp"));

  // A name the folder takes, with no room left for a temporary name beside it.
  const std::string blocked = dir.write(std::string(244, 'b') + ".ini", "keep\n");
  std::string error;
  EXPECT_FALSE(write_file_atomic(blocked, "lost\n", 5, &error));
  EXPECT_EQ(test::read_text(blocked), "keep\n");
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

}  // namespace
}  // namespace halvern
