// Every crash-safe writer of the game, its runtime and its launcher against odd nodes: something
// left at the old shared temporary name (a FIFO would block the open for good, a link or a device
// would take the bytes elsewhere, a folder would stop the write), a target that is a link to a
// file in another folder (written through, the link kept), and a full disk (the old file kept, no
// temporary left). A writer killed while it writes leaves no temporary, and one that a killed
// writer left is taken away by the next write. Each write runs in a child with an alarm, so a hang
// fails instead of hanging.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "debug/mod_state/mod_state.h"
#include "debug/snapshot/save_state.h"
#include "game/game_launcher_boot.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"
#include "launcher/binds/keybinds.h"
#include "launcher/binds/psx_pad_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/netplay/launcher_netplay.h"
#include "launcher/netplay/recomp_moderation.h"
#include "launcher/services/memcard_format.h"
#include "launcher/util/launcher_ini_kv.h"
#include "runtime/frontend/input_trace.h"
#include "runtime/frontend/save_file.h"
#include "support/gba_descriptor.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes the folders on the way first, so targets such as saves/netplay/network settings need no
// setup of their own.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

bool starts(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A chip with 32 KB of SRAM filled with 0x5A and marked as changed, so a flush has something to
// write and the result is easy to recognise.
gba::GbaSave dirty_chip() {
  gba::GbaSave save;
  save.configure_sram(32768);
  for (u32 i = 0; i < 32768; ++i) save.sram_write(i, 0x5A);
  save.dirty = true;
  return save;
}

std::unique_ptr<LauncherModel> gba_model(const std::string& save) {
  // Static, because the config holds a bare pointer into save_path and the model is handed the
  // config's address; both must outlive this call. A second call overwrites them, so only the
  // latest model can be relied on.
  static RecompLauncherCConfig config;
  static std::string save_path;
  save_path = save;
  config = gba_descriptor();
  config.save_path = save_path.c_str();
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &config, nullptr);
  return model;
}

// One row of the table below: where a writer writes, what was there before, how to run it and how
// to recognise its result. The functions are plain pointers, so the lambdas capture nothing and
// work out their paths from dir.
struct Writer {
  const char* name;
  const char* target;     // in the test's folder
  const char* temporary;  // the name its temporary files are named after, beside the target
  const char* old_bytes;  // the target before the write
  // Runs in the child, in the test's folder (also its working directory).
  void (*write)(const fs::path& dir);
  bool (*written)(const std::string& bytes);
};

const Writer kWriters[] = {
    {"save flush", "saves/game.sav", "saves/game.sav.tmp", "old save",
     [](const fs::path& dir) {
       gba::GbaSave save = dirty_chip();
       halvern::flush_save_file(save, (dir / "saves/game.sav").string(), true);
     },
     [](const std::string& b) { return b == std::string(32768, '\x5A'); }},
    {"background save flush", "saves/game.sav", "saves/game.sav.tmp", "old save",
     [](const fs::path& dir) {
       gba::GbaSave save = dirty_chip();
       halvern::BackgroundSaveFlush flush;
       flush.start(save, (dir / "saves/game.sav").string());
       // The child ends with _exit right after the write, so the background flush has to be
       // finished here or it could be cut off.
       flush.finish(save, true);
     },
     [](const std::string& b) { return b == std::string(32768, '\x5A'); }},
    {"save state", "game.state1", "game.state1.tmp", "old state",
     [](const fs::path& dir) {
       // A fresh bus and PPU with small counters are enough, since the check looks only at the
       // leading "GBAS".
       auto bus = std::make_unique<gba::GbaBus>();
       auto ppu = std::make_unique<gba::GbaPpu>();
       u64 steps = 1, cycles = 2, frames = 3;
       halvern::debug::SnapshotContext ctx;
       ctx.bus = bus.get();
       ctx.ppu = ppu.get();
       ctx.rom_sha1 = "0123456789abcdef0123456789abcdef01234567";
       ctx.steps = &steps;
       ctx.cycles = &cycles;
       ctx.sync_frames = &frames;
       std::string err;
       halvern::debug::save_state(ctx, (dir / "game.state1").c_str(), &err);
     },
     [](const std::string& b) { return starts(b, "GBAS"); }},
    {"config.ini key", "config.ini", "config.ini.tmp", "[KeyMap]\nPause = P\n",
     [](const fs::path& dir) { launcher_ini_kv_write((dir / "config.ini").c_str(), "KeyMap", "Pause", "F9"); },
     [](const std::string& b) { return b == "[KeyMap]\nPause = F9\n"; }},
    {"config.ini [Launcher]", "config.ini", "config.ini.tmp", "; mine\n",
     [](const fs::path& dir) {
       // The old file holds just a comment line. It must still come first afterwards, so the
       // writer has to add its section to the text and not replace it.
       halvern_seam::SeamConfig c = halvern_seam::seam_config_initial();
       c.scale = 3;
       halvern_seam::seam_config_save((dir / "config.ini").string(), c);
     },
     [](const std::string& b) { return starts(b, "; mine\n") && holds(b, "[Launcher]") && holds(b, "scale = 3"); }},
    {"keybinds.ini", "keybinds.ini", "keybinds.ini.tmp", "",
     [](const fs::path& dir) {
       lanternui_keybinds_init((dir / "keybinds.ini").c_str());
       lanternui_keybinds_save();
     },
     [](const std::string& b) { return holds(b, "="); }},
    {"input.ini", "input.ini", "input.ini.tmp", "",
     [](const fs::path& dir) {
       ltx_psx_pad_binds_remember((dir / "input.ini").c_str(), "03000000abcd", "Test Pad", 20);
     },
     [](const std::string& b) { return holds(b, "Test Pad"); }},
    {"moderation.ini", "moderation.ini", "moderation.ini.tmp", "",
     [](const fs::path& dir) {
       // Only the load is given the folder; set and save work on what it loaded, so it has to come
       // first.
       recomp_moderation_load(dir.c_str());
       recomp_moderation_set("acct-1", "Someone", 2);
       recomp_moderation_save();
     },
     [](const std::string& b) { return holds(b, "acct-1"); }},
    {"netplay settings", "saves/netplay/network settings", "saves/netplay/network settings.tmp", "lobby_url=old\n",
     [](const fs::path&) {
       // No path is passed here. The file lands in the test's folder because write_in_child points
       // both the working directory and g_lm_exe_dir_override there.
       auto model = std::make_unique<LauncherModel>();
       lm_copy(model->np_lobby_url, "https://lobby.example");
       np_save_network_settings(model.get());
     },
     [](const std::string& b) { return starts(b, "lobby_url=https://lobby.example\n"); }},
    {"path file", "rom.cfg", "rom.cfg.tmp", "/old/game.gba\n",
     [](const fs::path& dir) { halvern::write_path_file((dir / "rom.cfg").string(), "/roms/game.gba"); },
     [](const std::string& b) { return b == "/roms/game.gba\n"; }},
    {"memory card format", "card.mcr", "card.mcr.tmp", "old card",
     [](const fs::path& dir) { lanternui_memcard_format_file((dir / "card.mcr").c_str()); },
     [](const std::string& b) { return b.size() == 131072 && starts(b, "MC"); }},
    {"file copy", "copy.sav", "copy.sav.tmp", "old copy",
     [](const fs::path& dir) {
       lm_copy_file((dir / "source.sav").c_str(), (dir / "copy.sav").c_str());
     },
     [](const std::string& b) { return b == "copied bytes"; }},
    {"save import", "saves/orvikan.sav", "saves/orvikan.sav.tmp", "old save",
     [](const fs::path& dir) {
       auto model = gba_model((dir / "saves/orvikan.sav").string());
       launcher_model_import_sram(model.get(), (dir / "import.sav").c_str());
     },
     [](const std::string& b) { return b == "imported save"; }},
    {"password text", "password.txt", "password.txt.tmp", "1111\n",
     [](const fs::path& dir) {
       auto model = std::make_unique<LauncherModel>();
       const std::string path = (dir / "password.txt").string();
       // The model holds a bare pointer, so path has to live until the commit is done.
       model->password_text_path = path.c_str();
       launcher_model_password_commit(model.get(), "2468");
     },
     [](const std::string& b) { return b == "2468\n"; }},
    {"password record", "password.sav", "password.sav.tmp", "old record",
     [](const fs::path& dir) {
       auto model = std::make_unique<LauncherModel>();
       const std::string path = (dir / "password.sav").string();
       model->password_save_path = path.c_str();
       // The check finds the first group, 1234, as the bytes 1, 2, 3, 4 at offset 9 of a record of
       // 2048 bytes, so digits are stored as values and not as characters.
       launcher_model_password_commit(model.get(), "1234-5678-1234");
     },
     [](const std::string& b) { return b.size() == 2048 && b.compare(9, 4, "\x01\x02\x03\x04") == 0; }},
    {"mod sidecar", "mods/slot.mods", "mods/slot.tmp", "old sidecar",
     [](const fs::path& dir) {
       // Here the temporary name replaces the extension: slot.mods is written by way of slot.tmp,
       // not slot.mods.tmp.
       halvern::debug::write_mod_state_slot(dir / "mods", "slot", "mod-id", {7, 7, 7}, nullptr);
     },
     [](const std::string& b) { return starts(b, "GBAMODS1") && holds(b, "mod-id\x07\x07\x07"); }},
    {"input recording", "keys.trace", "keys.trace.tmp", "old trace\n",
     [](const fs::path& dir) {
       halvern::InputRecorder rec;
       if (!rec.open((dir / "keys.trace").string())) return;
       // The keys are active low: 0x3FE is ten key bits with bit 0 cleared, so one key is held in
       // frame 5. The expected line is "5,0x03FE".
       rec.record(5, 0x3FE);
       rec.close();
     },
     [](const std::string& b) {
       return b == "# halvern-keyinput-v1\n# frame,keyinput_active_low\n5,0x03FE\n";
     }},
};

// The first five put a node at the temporary name before the write. TargetIsALink changes the
// target instead, FullDisk and KilledMidWrite limit the child, and DeadWritersTemporary plants
// leftovers under longer names.
enum class Odd {
  FifoAtTemporary,
  LinkAtTemporary,
  DeviceAtTemporary,
  SocketAtTemporary,
  FolderAtTemporary,
  TargetIsALink,
  FullDisk,
  KilledMidWrite,
  DeadWritersTemporary
};

struct Case {
  const Writer* writer;
  Odd odd;
};

const char* odd_name(Odd odd) {
  switch (odd) {
    case Odd::FifoAtTemporary: return "FifoAtTemporary";
    case Odd::LinkAtTemporary: return "LinkAtTemporary";
    case Odd::DeviceAtTemporary: return "DeviceAtTemporary";
    case Odd::SocketAtTemporary: return "SocketAtTemporary";
    case Odd::FolderAtTemporary: return "FolderAtTemporary";
    case Odd::TargetIsALink: return "TargetIsALink";
    case Odd::FullDisk: return "FullDisk";
    case Odd::KilledMidWrite: return "KilledMidWrite";
    case Odd::DeadWritersTemporary: return "DeadWritersTemporary";
  }
  return "";
}

// GoogleTest finds this by argument lookup and prints the writer and the oddity in place of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.writer->name << ", " << odd_name(c.odd); }

// Pairs each of the 17 writers with each of the 9 oddities, 153 cases in all. The pointers stay
// valid because kWriters lives as long as the process.
std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Writer& w : kWriters)
    for (Odd odd : {Odd::FifoAtTemporary, Odd::LinkAtTemporary, Odd::DeviceAtTemporary, Odd::SocketAtTemporary,
                    Odd::FolderAtTemporary, Odd::TargetIsALink, Odd::FullDisk, Odd::KilledMidWrite,
                    Odd::DeadWritersTemporary})
      cases.push_back({&w, odd});
  return cases;
}

// Leaves a socket node at p: the node made by bind stays in the folder after the descriptor is
// closed. The result is false when the path with its final zero doesn't fit into sun_path.
bool bind_socket(const fs::path& p) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = p.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Temporary files left anywhere below folder, but the node the test planted.
std::vector<std::string> temporaries_left(const fs::path& folder, const fs::path& planted) {
  std::vector<std::string> left;
  // Links to folders aren't followed, so a file is found only where it really lies. An empty
  // planted path equals no entry and excludes nothing.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path() != planted && holds(entry.path().filename().string(), ".tmp"))
      left.push_back(entry.path().lexically_relative(folder));
  return left;
}

class CrashSafeWriter : public launcher_services::TempDirTest, public ::testing::WithParamInterface<Case> {};

// The process id of a process that has ended (and been reaped).
pid_t ended_process() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  // Reaping matters: until then the ended child is a zombie whose id still counts as existing.
  waitpid(pid, &status, 0);
  return pid;
}

enum class Limit { None, FullDisk, KilledPastFirstByte };

// Runs w's write in a child in folder (also its working directory): as on a full disk, or
// killed by SIGKILL as soon as a file it writes grows past its first byte. The wait status.
int write_in_child(const Writer& w, const fs::path& folder, Limit limit_to) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // If the write hangs, SIGALRM ends the child after ten seconds, and the caller recognises the
    // hang by that signal.
    alarm(10);
    if (chdir(folder.c_str()) != 0) _exit(3);
    // Set after the fork, so only the child's copy changes. The exit codes 3 and 4 tell a failed
    // setup from a write that returned, which gives 0.
    g_lm_exe_dir_override = folder.string();
    // Done before the limit is set: if the output went to a log file, a message of the writer
    // would run into the limit too.
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    if (limit_to != Limit::None) {
      // No file may grow by one byte (past one, when killed): every write fails as on a full disk.
      if (limit_to == Limit::KilledPastFirstByte) {
        // SIGKILL can't be caught, so no cleanup code of the writer runs. With a limit of 1, a
        // longer first write is cut to one byte, and the next one raises SIGXFSZ.
        std::signal(SIGXFSZ, [](int) { std::raise(SIGKILL); });
      } else {
        // By default this signal would end the process. Ignored, it lets the write fail with an
        // error that the writer has to handle, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
      }
      rlimit limit{};
      // Read first so that the hard limit stays as it is and only the soft limit is lowered.
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = limit_to == Limit::KilledPastFirstByte ? 1 : 0;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    }
    w.write(folder);
    // Skips the exit handlers and buffered output that the child inherited from the test process.
    // The code is 0 even if the write failed; the caller judges that by the files.
    _exit(0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST_P(CrashSafeWriter, FinishesAndLeavesTheTargetRight) {
  const Writer& w = *GetParam().writer;
  const Odd odd = GetParam().odd;
  const fs::path target = dir() / w.target;
  const fs::path temporary = dir() / w.temporary;
  const fs::path elsewhere = dir() / "elsewhere" / "real";
  // Comes before the oddity is planted, since it also creates the folder that the temporary name
  // lies in.
  put(target, w.old_bytes);
  // The planted link points here, so a writer that opened the temporary name and followed the link
  // would change this file.
  put(dir() / "victim", "victim");
  // The sources of the copying writers, made here: a full disk would cut them.
  put(dir() / "source.sav", "copied bytes");
  put(dir() / "import.sav", "imported save");
  switch (odd) {
    case Odd::FifoAtTemporary: ASSERT_EQ(mkfifo(temporary.c_str(), 0600), 0); break;
    case Odd::LinkAtTemporary: fs::create_symlink(dir() / "victim", temporary); break;
    // Making a device node usually needs privileges, so for an ordinary user this case is skipped
    // and not failed.
    case Odd::DeviceAtTemporary:
      // The null device's numbers: writing through it would lose the bytes.
      if (mknod(temporary.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod not permitted here";
      break;
    case Odd::SocketAtTemporary: ASSERT_TRUE(bind_socket(temporary)); break;
    case Odd::FolderAtTemporary: fs::create_directory(temporary); break;
    case Odd::FullDisk:
    case Odd::KilledMidWrite:
    case Odd::DeadWritersTemporary: break;
    case Odd::TargetIsALink:
      // The old file moves to another folder and a link takes its place, so the write has to reach
      // the file behind the link.
      fs::create_directories(elsewhere.parent_path());
      fs::rename(target, elsewhere);
      fs::create_symlink(elsewhere, target);
      break;
  }

  // A killed writer's temporary (its process gone), beside one of a live process and names of
  // other forms, which stay.
  const std::string dead = temporary.string() + "." + std::to_string(ended_process()) + ".0badc0de";
  // Three names that must survive: the first carries the id of this running process, the second
  // has a part too many at the end, and the third has no process id.
  const std::vector<std::string> kept = {temporary.string() + "." + std::to_string(getpid()) + ".0badc0de",
                                         dead + ".x", temporary.string() + ".0badc0de"};
  if (odd == Odd::DeadWritersTemporary) {
    put(dead, "half a file");
    for (const std::string& k : kept) put(k, "keep");
  }

  int status = write_in_child(w, dir(), odd == Odd::FullDisk         ? Limit::FullDisk
                                        : odd == Odd::KilledMidWrite ? Limit::KilledPastFirstByte
                                                                     : Limit::None);
  // Checked before the exit status, so a hang is reported as one and not as an odd status number.
  ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) << "the write hung";
  if (odd == Odd::KilledMidWrite) {
    // Death by SIGKILL proves that the writer did get past the first byte of a file; a writer that
    // wrote nothing would have exited normally.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(slurp(target), w.old_bytes) << "the old file is kept";
    // Looked at before the second write, which would take a leftover away and hide it.
    EXPECT_EQ(temporaries_left(dir(), fs::path()), std::vector<std::string>{}) << "left by the killed write";
    // Whatever a killed write leaves, the next one takes away.
    status = write_in_child(w, dir(), Limit::None);
  }
  // For KilledMidWrite this is the status of the second, unlimited run.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  if (odd == Odd::DeadWritersTemporary) {
    // symlink_status looks at the node itself, so even a dangling link would count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));
    for (const std::string& k : kept) {
      EXPECT_EQ(slurp(k), "keep") << k;
      // These names contain ".tmp" and would otherwise be counted as leftovers below.
      fs::remove(k);
    }
  }

  if (odd == Odd::FullDisk) {
    EXPECT_EQ(slurp(target), w.old_bytes) << "the old file is kept";
  } else {
    // After KilledMidWrite the second run has written the target, so the new content is expected
    // there too. At most 80 characters are printed, as some targets are large.
    EXPECT_TRUE(w.written(slurp(target))) << '"' << slurp(target).substr(0, 80) << '"';
  }
  EXPECT_EQ(slurp(dir() / "victim"), "victim");
  // True for the five oddities that put a node at the temporary name. That node may stay; in the
  // other cases nothing with ".tmp" in its name may be left.
  const bool planted = odd != Odd::TargetIsALink && odd != Odd::FullDisk && odd != Odd::KilledMidWrite &&
                       odd != Odd::DeadWritersTemporary;
  EXPECT_EQ(temporaries_left(dir(), planted ? temporary : fs::path()), std::vector<std::string>{});
  if (odd == Odd::FolderAtTemporary) {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(temporary)));
  }
  if (odd == Odd::TargetIsALink) {
    // A writer that renames its temporary file over the link itself would leave a plain file here
    // and the old bytes in elsewhere.
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(fs::read_symlink(target), elsewhere);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(elsewhere)));
  } else {
    // The target must be a file of its own, not the planted FIFO, link, device or socket moved
    // into its place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  }
}

INSTANTIATE_TEST_SUITE_P(AllWriters, CrashSafeWriter, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, so the rest
                           // is dropped: "config.ini [Launcher]" on a full disk becomes
                           // configiniLauncher_FullDisk. The names must also be unique, so two
                           // writers may not differ in punctuation or spaces alone.
                           std::string name;
                           for (const char* p = info.param.writer->name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name + "_" + odd_name(info.param.odd);
                         });

}  // namespace
