// One request through the compiler driver: file names, the checked cache, compiler
// failures and time-outs, and the command lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "gba/digest/digest.h"
#include "overlay_fixture.h"
#include "runtime/core/runtime_api.h"
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

namespace {

using namespace overlay_test;
using halvern::HealBackend;
using halvern::OverlayCompiled;
using halvern::OverlayWorkItem;
namespace od = halvern::overlay_detail;

// kPc lies 0x100 bytes past kBase, so the function under test sits at offset 0x100 of the
// 0x200-byte image. That offset recurs below wherever a test patches the code or takes its CRC.
// Moving either constant means changing those offsets too.
constexpr u32 kBase = 0x08000000;
constexpr u32 kPc = 0x08000100;
// Spelled as UTF-8 bytes because the error messages are compared byte for byte, whatever encoding
// this source is read in.
const std::string kDash = "\xE2\x80\x94";

// googletest makes a new fixture for each test, so every one starts with its own temporary folder
// and an unmodified image. The helpers read image_ and cache_ when called: a test that changes
// either gets new file names and a new request from then on.
class OverlayCompiler : public ::testing::Test {
 protected:
  // The function is two ARM instructions, 8 bytes in all, ending at the return. The back-end
  // variable is unset so that a value from the caller's shell can't change which include folders
  // are used. The cache folder is named but not created, because one test checks that a load-only
  // request leaves it absent.
  void SetUp() override {
    od::fill_callbacks(&table_);
    image_.assign(0x200, 0);
    put32(image_, 0x100, 0xE2800001);  // add r0, r0, #1
    put32(image_, 0x104, 0xE12FFF1E);  // bx lr
    env_.set("HALVERN_HEAL_TCC", HALVERN_TEST_TCC).unset("HALVERN_HEAL_BACKEND").unset("HALVERN_HEAL_CXX");
    cache_ = dir_.str("cache/tcc");
  }

  // The request points into image_ instead of owning the bytes, so image_ must not be resized or
  // destroyed while the request is in use. Snapshot and thumb keep their defaults; a test that
  // needs something else changes the returned item.
  OverlayWorkItem item() const {
    OverlayWorkItem it;
    it.pc = kPc;
    it.image = image_.data();
    it.size = image_.size();
    it.base = kBase;
    return it;
  }

  // The name holds the address, the CRC of the function's 8 bytes and a mode letter: 08000100, an
  // underscore, eight hex digits, then _a, which makes 8 + 1 + 8 + 2 = 19 characters. Bytes
  // elsewhere in the image don't affect it.
  std::string stem() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08X_%08X_a", kPc, gba::crc32(image_.data() + 0x100, 8));
    return buf;
  }
  // Worked out afresh on each call. Keep the returned string before patching image_ if the old
  // library's path is still needed afterwards.
  std::string file(const std::string& ext) const { return (fs::path(cache_) / (stem() + ext)).string(); }

  // With allow false the request may only load a library already in the cache; with true it may
  // also run the compiler. Callers that care only about success or the error text can leave out
  // the result, which then goes to a local and is dropped.
  bool compile(bool allow, std::string* error, HealBackend backend = HealBackend::Tcc, OverlayCompiled* out = nullptr) {
    OverlayCompiled local;
    return halvern::overlay_compile_one(item(), cache_, &table_, allow, backend, out ? out : &local, error);
  }

  TempDir dir_;
  ScopedEnv env_;
  GbaOverlayCallbacks table_{};
  std::vector<u8> image_;
  std::string cache_;
};

TEST_F(OverlayCompiler, FreshBuildLeavesSourceLogLibraryAndItsDigest) {
  OverlayCompiled out;
  std::string error;
  ASSERT_TRUE(compile(true, &error, HealBackend::Tcc, &out)) << error;
  EXPECT_EQ(out.pc, kPc);
  EXPECT_FALSE(out.thumb);
  EXPECT_EQ(out.crc, gba::crc32(image_.data() + 0x100, 8));
  // The end is exclusive: two instructions of 4 bytes from 0x08000100 give 0x08000108. It also
  // shows that translation stopped at bx lr and didn't run on into the zero bytes behind it.
  EXPECT_EQ(out.end, kPc + 8);
  EXPECT_NE(out.handle, nullptr);
  EXPECT_NE(out.fn, nullptr);
  EXPECT_EQ(stem().size(), 19u);

  u32 end = 0;
  // Emitting again from the same inputs must give the same text, so this also fails if the
  // emitter's output varies between calls.
  EXPECT_EQ(read_file(file(".c")), halvern::emit_overlay_c(kPc, false, image_.data(), image_.size(), kBase, &end));
  EXPECT_TRUE(fs::exists(file(".log")));
  EXPECT_FALSE(fs::exists(file(".so.tmp")));
  const std::string lib = read_file(file(".so"));
  // The digest file holds the SHA-1 of the finished library in hex and one newline. It has to
  // describe the bytes under the final name, since a later load compares the two.
  EXPECT_EQ(read_file(file(".so.sha1")), gba::sha1(lib.data(), lib.size()).hex() + "\n");
  struct stat st;
  ASSERT_EQ(stat(file(".so").c_str(), &st), 0);
  // The build must not leave its own library writable by group or others, because the next load
  // would refuse it for exactly that.
  EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
}

TEST_F(OverlayCompiler, CachedLibraryLoadsWithoutACompiler) {
  std::string error;
  ASSERT_TRUE(compile(true, &error)) << error;
  // From here a build can't succeed, so a true result has to come from the cache. The log is
  // deleted because a build writes one: if it is still absent at the end, the request with
  // compiling allowed also looked in the cache first.
  env_.set("HALVERN_HEAL_TCC", dir_.str("no-such-tcc"));
  fs::remove(file(".log"));
  EXPECT_TRUE(compile(false, &error)) << error;
  EXPECT_TRUE(compile(true, &error)) << error;
  EXPECT_FALSE(fs::exists(file(".log")));  // no compiler ran
}

TEST_F(OverlayCompiler, LoadOnlyWithoutLibraryWritesNothing) {
  std::string error;
  EXPECT_FALSE(compile(false, &error));
  EXPECT_EQ(error, "no cached DLL (load-only)");
  // Not even the folder may appear: a load-only miss has to leave the disk as it was.
  EXPECT_FALSE(fs::exists(cache_));
}

TEST_F(OverlayCompiler, UntrustedCacheFilesAreRefusedAndRebuilt) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& lib);
    const char* reason;
    // Giving a file to another user needs root, so such a case is skipped for ordinary users.
    bool needs_root;
  };
  // Each entry spoils one property of a library that has just been built and accepted, so the
  // refusal can only come from that change. For modes, 0775 adds the group write bit and 0757 the
  // one for others; either alone is enough.
  const Case cases[] = {
      {"no recorded digest", [](const std::string& lib) { fs::remove(lib + ".sha1"); }, "not recorded by this program",
       false},
      {"changed library",
       [](const std::string& lib) { std::ofstream(lib, std::ios::app | std::ios::binary) << "x"; },
       "its digest does not match", false},
      {"group-writable library", [](const std::string& lib) { chmod(lib.c_str(), 0775); }, "writable by other users",
       false},
      {"world-writable library", [](const std::string& lib) { chmod(lib.c_str(), 0757); }, "writable by other users",
       false},
      {"world-writable digest", [](const std::string& lib) { chmod((lib + ".sha1").c_str(), 0666); },
       "writable by other users", false},
      {"library of another user", [](const std::string& lib) { (void)!chown(lib.c_str(), 65534, 65534); },
       "owned by uid 65534", true},
      {"symbolic link",
       [](const std::string& lib) {
         // Only the library moves; its digest file stays beside the old name and still matches the
         // bytes the link leads to. The refusal therefore rests on the name being a link, not on a
         // missing or wrong digest.
         fs::rename(lib, lib + ".real");
         fs::create_symlink(lib + ".real", lib);
       },
       "cannot open it", false},
  };
  for (const Case& c : cases) {
    if (c.needs_root && geteuid() != 0) continue;
    // Starts each case from an empty cache, so leftovers such as the renamed library of the link
    // case can't influence the next one.
    fs::remove_all(cache_);
    std::string error;
    ASSERT_TRUE(compile(true, &error)) << error;
    c.spoil(file(".so"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(compile(false, &error)) << c.what;
    const std::string said = testing::internal::GetCapturedStderr();
    // A search from the end limited to position 0 matches only at the start, so this tests for a
    // prefix. The same text must also reach stderr, because a refused file is reported even when
    // the caller drops the error.
    EXPECT_EQ(error.rfind("refusing " + file(".so") + ": ", 0), 0u) << c.what << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(said.find(error), std::string::npos) << c.what;
    // With compiling allowed the library is built again and then trusted.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(compile(true, &error)) << c.what << ": " << error;
    testing::internal::GetCapturedStderr();
    // The load-only request after the rebuild shows that the rebuild left a library and digest on
    // disk that pass the checks, not just a function loaded by that one call.
    EXPECT_TRUE(compile(false, &error)) << c.what << ": " << error;
  }
}

TEST_F(OverlayCompiler, ChangedCodeBytesGetALibraryOfTheirOwn) {
  std::string error;
  ASSERT_TRUE(compile(true, &error)) << error;
  // Saved before the patch, since file() gives a different name as soon as the code bytes change.
  const std::string old_lib = file(".so");
  // Changing the immediate from 1 to 2 changes the CRC but neither the address nor the length, so
  // only the middle part of the file name differs. The old library stays for the case where the
  // old bytes come back.
  put32(image_, 0x100, 0xE2800002);  // add r0, r0, #2
  OverlayCompiled out;
  EXPECT_FALSE(compile(false, &error));  // the old library has the old CRC in its name
  ASSERT_TRUE(compile(true, &error, HealBackend::Tcc, &out)) << error;
  EXPECT_NE(file(".so"), old_lib);
  EXPECT_TRUE(fs::exists(old_lib));
  EXPECT_EQ(out.crc, gba::crc32(image_.data() + 0x100, 8));
}

// Links planted under the names the compile step writes are replaced, never written through:
// the files they point at stay as they were and the overlay still builds.
TEST_F(OverlayCompiler, LinksPlantedInTheCacheAreReplacedNotFollowed) {
  std::string error;
  fs::create_directories(cache_);
  const std::string victim = dir_.str("victim.txt");
  const char* const exts[] = {".c", ".log", ".so.tmp", ".so.tmp.sha1.tmp", ".so.tmp.sha1"};
  int n = 0;
  // Every link gets a target of its own, numbered in the order of exts, so a changed target names
  // the extension that was written through.
  for (const char* ext : exts) {
    const std::string target = victim + std::to_string(n++);
    std::ofstream(target) << "keep me";
    fs::create_symlink(target, file(ext));
  }
  std::ofstream(victim + "hard") << "keep me too";
  // The log's symbolic link gives way to a hard link, which looks like an ordinary file and so
  // can't be spotted by a link check. Opening it for writing would change the shared contents;
  // they survive only if the build replaces the name.
  fs::remove(file(".log"));
  fs::create_hard_link(victim + "hard", file(".log"));
  ASSERT_TRUE(compile(true, &error)) << error;
  for (int k = 0; k < n; ++k) EXPECT_EQ(read_file(victim + std::to_string(k)), "keep me") << exts[k];
  EXPECT_EQ(read_file(victim + "hard"), "keep me too");
  u32 end = 0;
  EXPECT_EQ(read_file(file(".c")), halvern::emit_overlay_c(kPc, false, image_.data(), image_.size(), kBase, &end));
  EXPECT_FALSE(fs::is_symlink(file(".c")));
  EXPECT_FALSE(fs::is_symlink(file(".log")));
  EXPECT_TRUE(compile(false, &error)) << error;
}

// Folders planted under the shared source and log names stop no build: the compiler reads a
// source of the build's own, and the folders stay as they were.
TEST_F(OverlayCompiler, FoldersAtTheSourceAndLogNamesBlockNoBuild) {
  fs::create_directories(file(".c"));
  fs::create_directories(file(".log"));
  std::string error;
  ASSERT_TRUE(compile(true, &error)) << error;
  EXPECT_TRUE(fs::is_directory(file(".c")));
  EXPECT_TRUE(fs::is_directory(file(".log")));
  EXPECT_TRUE(compile(false, &error)) << error;
  // A failed build names the source and log it left, where they are.
  fs::remove(file(".so"));
  // The library was removed first, otherwise the request would be answered from the cache and the
  // failing compiler would never run.
  env_.set("HALVERN_HEAL_TCC", write_script(dir_.path() / "fails", "exit 1\n"));
  EXPECT_FALSE(compile(true, &error));
  const size_t at = error.find(" compiling ");
  ASSERT_NE(at, std::string::npos) << error;
  // The text searched for is 11 characters long, so the path starts at + 11 and ends at the next
  // space. This relies on the temporary path having no spaces. The shared source name is taken by
  // a folder, so the message has to give the build's own file.
  const std::string src = error.substr(at + 11, error.find(' ', at + 11) - at - 11);
  EXPECT_NE(src, file(".c"));
  u32 end = 0;
  EXPECT_EQ(read_file(src), halvern::emit_overlay_c(kPc, false, image_.data(), image_.size(), kBase, &end)) << error;
}

// A build killed on the way leaves its files; the next build of that function removes those of
// processes that are gone, and nothing of a live one's.
TEST_F(OverlayCompiler, NextBuildRemovesWhatKilledBuildsLeft) {
  // The child exits at once and waitpid reaps it, which leaves a process number that no longer
  // belongs to anyone. Without the wait it would linger as a zombie and still count as existing.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = "." + std::to_string(gone) + ".0badc0de";
  // The parent process is certain to be another one than this and is normally still running, so
  // its number stands for a second build in progress.
  const std::string live = "." + std::to_string(getppid()) + ".0badc0de";
  fs::create_directories(file(".tmp" + dead));
  std::ofstream(fs::path(file(".tmp" + dead)) / (stem() + ".c")) << "half";
  std::ofstream(fs::path(file(".tmp" + dead)) / (stem() + ".log")) << "half";
  std::ofstream(file(".so.tmp" + dead)) << "half";
  fs::create_directories(file(".tmp" + live));
  std::ofstream(file(".so.tmp" + live)) << "busy";
  std::string error;
  ASSERT_TRUE(compile(true, &error)) << error;
  EXPECT_FALSE(fs::exists(file(".tmp" + dead)));
  EXPECT_FALSE(fs::exists(file(".so.tmp" + dead)));
  EXPECT_TRUE(fs::is_directory(file(".tmp" + live)));
  EXPECT_EQ(read_file(file(".so.tmp" + live)), "busy");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(cache_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The full listing also shows that the successful build removed its own temporary names. It is
  // sorted because directory iteration has no defined order.
  EXPECT_EQ(names, (std::vector<std::string>{stem() + ".c", stem() + ".log", stem() + ".so", stem() + ".so.sha1",
                                             stem() + ".so.tmp" + live, stem() + ".tmp" + live}));
}

// Whoever may write the cache folder may swap what gets loaded: such a folder is refused
// before anything is written into it. A folder the program makes is never group-writable,
// whatever the umask.
TEST_F(OverlayCompiler, CacheFolderOthersCanWriteIsRefused) {
  // With this umask a plain mkdir would give 0777 & ~002 = 0775, which is group-writable; 0755 is
  // reached only if the program sets the mode itself. The umask belongs to the whole process, so
  // it is put back before the assertion can leave the test.
  const mode_t old_mask = umask(002);
  std::string error;
  const bool made = compile(true, &error);
  umask(old_mask);
  ASSERT_TRUE(made) << error;
  struct stat st;
  ASSERT_EQ(stat(cache_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;
    const char* reason;
  };
  // The sticky bit doesn't help: it limits who may delete or rename entries, but others can still
  // add files.
  const Case cases[] = {{"group-writable", 0775, false, "writable by other users"},
                        {"world-writable", 0777, false, "writable by other users"},
                        {"sticky and world-writable", 01777, false, "writable by other users"},
                        {"another user's", 0755, true, "owned by uid 65534, not by this user"}};
  for (const Case& c : cases) {
    if (c.other_owner && geteuid() != 0) continue;
    fs::remove_all(cache_);
    fs::create_directories(cache_);
    // Set with chmod because the mode given at creation is cut down by the umask.
    chmod(cache_.c_str(), c.mode);
    if (c.other_owner) {
      ASSERT_EQ(chown(cache_.c_str(), 65534, 65534), 0);
    }
    EXPECT_FALSE(compile(true, &error)) << c.what;
    EXPECT_EQ(error, "refusing cache folder " + cache_ + ": " + c.reason) << c.what;
    EXPECT_FALSE(fs::exists(file(".c"))) << c.what;
    EXPECT_FALSE(fs::exists(file(".log"))) << c.what;
  }
  fs::remove_all(cache_);
  // Only the parent is made, so that a regular file can take the cache folder's own name.
  fs::create_directories(dir_.str("cache"));
  std::ofstream(cache_) << "a file";
  EXPECT_FALSE(compile(true, &error));
  EXPECT_EQ(error, "refusing cache folder " + cache_ + ": not a folder");
}

TEST_F(OverlayCompiler, FailingCompilersAreReportedWithTheirExitCode) {
  struct Case {
    const char* what;
    HealBackend backend;
    const char* env;
    std::string script;  // empty: the program does not exist
    std::string message;
  };
  // The loop remembers the previous argument and writes junk to the one that follows -o, then
  // fails. This imitates a compiler that dies halfway through its output: the leftover must be
  // removed and never become the library.
  const std::string writes_output = "for a; do [ \"$prev\" = -o ] && echo junk > \"$a\"; prev=$a; done\nexit 1\n";
  const Case cases[] = {
      {"tcc exits 1", HealBackend::Tcc, "HALVERN_HEAL_TCC", "exit 1\n", "tcc exit 1 compiling "},
      {"tcc leaves output and exits 1", HealBackend::Tcc, "HALVERN_HEAL_TCC", writes_output, "tcc exit 1 compiling "},
      {"tcc missing", HealBackend::Tcc, "HALVERN_HEAL_TCC", "", "tcc exit -1 compiling "},
      {"g++ exits 2", HealBackend::Gcc, "HALVERN_HEAL_CXX", "exit 2\n", "gcc exit 2 compiling "},
  };
  int n = 0;
  for (const Case& c : cases) {
    fs::remove_all(cache_);
    const fs::path prog = dir_.path() / ("cc" + std::to_string(n++));
    if (!c.script.empty()) write_script(prog, c.script);
    // For the empty script nothing was written under this name, so the program can't be started,
    // which is reported as exit code -1. The numbered names keep an earlier case's script from
    // being found here.
    env_.set(c.env, prog.string());
    std::string error;
    EXPECT_FALSE(compile(true, &error, c.backend)) << c.what;
    // The message points at the source and log, so the source has to outlive the failed build,
    // while no library or temporary output may.
    EXPECT_EQ(error, c.message + file(".c") + " " + kDash + " see " + file(".log")) << c.what;
    EXPECT_FALSE(fs::exists(file(".so.tmp"))) << c.what;
    EXPECT_FALSE(fs::exists(file(".so"))) << c.what;
    EXPECT_TRUE(fs::exists(file(".c"))) << c.what;
  }
}

TEST_F(OverlayCompiler, CompilerPastTheTimeLimitIsStopped) {
  const auto before = od::compile_time_limit();
  od::set_compile_time_limit(std::chrono::milliseconds(200));
  env_.set("HALVERN_HEAL_TCC", write_script(dir_.path() / "slow", "sleep 30\n"));
  std::string error;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(compile(true, &error));
  // The 5 seconds are far above the 200 ms limit, to allow for a slow machine, and far below the
  // script's 30 seconds, so passing means the compiler was stopped and not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  // The limit is shared by later tests. The checks above it don't end the test when they fail, so
  // this line is still reached.
  od::set_compile_time_limit(before);
  EXPECT_EQ(error, "tcc timed out after 200 ms compiling " + file(".c") + " " + kDash + " see " + file(".log"));
}

TEST_F(OverlayCompiler, GxxBuildsTheSameTextAsCxx) {
  env_.set("HALVERN_HEAL_CXX", HALVERN_TEST_CXX);
  // The back end is chosen by the argument to compile, not by this path; the separate folder only
  // keeps the two compilers' libraries apart, as both use the same file names.
  cache_ = dir_.str("cache/gcc");
  OverlayCompiled out;
  std::string error;
  ASSERT_TRUE(compile(true, &error, HealBackend::Gcc, &out)) << error << "\n" << read_file(file(".log"));
  EXPECT_NE(out.fn, nullptr);
}

TEST_F(OverlayCompiler, ToolchainFolderBesideTheProgramSuppliesTheHeader) {
  env_.set("HALVERN_HEAL_BACKEND", "auto-no-gcc");
  const auto flags = od::overlay_include_flags();
  // One flag means the toolchain folder was chosen; the source tree would give two. The build that
  // follows then shows that this folder alone holds what the emitted source includes.
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0], "-I" + (fs::path(od::exe_dir()) / "overlay_toolchain/include").generic_string());
  std::string error;
  EXPECT_TRUE(compile(true, &error)) << error << "\n" << read_file(file(".log"));
}

TEST_F(OverlayCompiler, CodeImageChecks) {
  struct Case {
    const char* what;
    const u8* image;
    u64 size;
    u32 base;
    u32 pc;
    const char* error;
  };
  // Both ends of the range are covered. With the base at 0x08000104 the address is 4 below it, and
  // an unsigned subtraction alone would wrap to 0xFFFFFFFC. With a size of 0x100 the offset 0x100
  // is the first one past the end, so the upper bound is exclusive.
  const Case cases[] = {
      {"no image", nullptr, 0x200, kBase, kPc, "no code image for the overlay function"},
      {"empty image", image_.data(), 0, kBase, kPc, "no code image for the overlay function"},
      {"pc below the image", image_.data(), 0x200, kBase + 0x104, kPc, "overlay PC is outside the supplied code image"},
      {"pc at the image end", image_.data(), 0x100, kBase, kPc, "overlay PC is outside the supplied code image"},
  };
  for (const Case& c : cases) {
    OverlayWorkItem it = item();
    it.image = c.image;
    it.size = c.size;
    it.base = c.base;
    it.pc = c.pc;
    OverlayCompiled out;
    std::string error;
    EXPECT_FALSE(halvern::overlay_compile_one(it, cache_, &table_, true, HealBackend::Tcc, &out, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST_F(OverlayCompiler, SnapshotIsTheCodeImageWheneverItIsThere) {
  // The image pointer is made unusable on purpose: other bytes, and a size of 4 against an offset
  // of 0x100. Success and the CRC of image_ can then only come from the snapshot.
  std::vector<u8> other(0x200, 0xFF);
  OverlayWorkItem it = item();
  it.image = other.data();
  it.size = 4;  // PC would be outside this one
  it.snapshot = image_;
  OverlayCompiled out;
  std::string error;
  ASSERT_TRUE(halvern::overlay_compile_one(it, cache_, &table_, true, HealBackend::Tcc, &out, &error)) << error;
  EXPECT_EQ(out.crc, gba::crc32(image_.data() + 0x100, 8));
}

TEST(OverlayCommand, ArgumentListsOfBothBackEnds) {
  ScopedEnv env;
  // An empty variable counts the same as an unset one, so the plain program name is expected
  // below.
  env.set("HALVERN_HEAL_TCC", "").unset("HALVERN_HEAL_CXX");
  // The space checks that each argument is passed as its own list entry, with no quoting or
  // splitting.
  const std::vector<std::string> inc{"-I/a b/inc"};
  // No tcc in this program's toolchain folder, so the search path's.
  EXPECT_EQ(od::compiler_command(HealBackend::Tcc, "/c/N.c", "/c/N.so.tmp", inc),
            (std::vector<std::string>{"tcc", "-shared", "-nostdlib", "-nostdinc", "-I/a b/inc", "-o", "/c/N.so.tmp", "/c/N.c"}));
  // The source is named .c, so -x c++ is needed to have it read as C++, and it must stand before
  // the file because it affects only the inputs after it.
  EXPECT_EQ(od::compiler_command(HealBackend::Gcc, "/c/N.c", "/c/N.so.tmp", inc),
            (std::vector<std::string>{"g++", "-O2", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-shared", "-fPIC",
                                      "-I/a b/inc", "-o", "/c/N.so.tmp", "-x", "c++", "/c/N.c"}));
  env.set("HALVERN_HEAL_TCC", "/opt/t cc").set("HALVERN_HEAL_CXX", "/opt/g++-12");
  EXPECT_EQ(od::compiler_command(HealBackend::Tcc, "s", "t", {})[0], "/opt/t cc");
  EXPECT_EQ(od::compiler_command(HealBackend::Gcc, "s", "t", {})[0], "/opt/g++-12");
}

// A tcc that carries its runtime files beside it is told where they are; any other is not.
TEST(OverlayCommand, TccWithItsRuntimeFilesBesideItGetsTheirFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "bundle");
  fs::create_directories(dir.path() / "bare");
  const std::string bundled = write_script(dir.path() / "bundle" / "tcc", "exit 0\n");
  // The archive is only a header with no members. That is enough here, as the test looks at the
  // argument list and runs no compiler.
  write_file(dir.path() / "bundle" / "libtcc1.a", "!<arch>\n");
  const std::string bare = write_script(dir.path() / "bare" / "tcc", "exit 0\n");
  struct Case {
    const char* what;
    std::string tcc;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"bundle", bundled, {bundled, "-shared", "-nostdlib", "-nostdinc", "-B" + dir.str("bundle"), "-o", "t", "s"}},
      {"no runtime files beside it", bare, {bare, "-shared", "-nostdlib", "-nostdinc", "-o", "t", "s"}},
      {"found on the search path", "tcc", {"tcc", "-shared", "-nostdlib", "-nostdinc", "-o", "t", "s"}},
  };
  // The bare name in the last case has no folder part to look beside, so it gets no -B either.
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("HALVERN_HEAL_TCC", c.tcc);
    EXPECT_EQ(od::compiler_command(HealBackend::Tcc, "s", "t", {}), c.want) << c.what;
  }
}

// The tcc the build puts beside the demo builds and loads an overlay with its own runtime files.
TEST_F(OverlayCompiler, BundledTccBuildsALoadableOverlay) {
  const std::string tcc = std::string(HALVERN_TEST_TCC_BUNDLE) + "/tcc";
  // Builds without tcc have no bundle to try, so the test is skipped instead of failing.
  if (std::string(HALVERN_TEST_TCC).empty() || access(tcc.c_str(), X_OK) != 0) GTEST_SKIP() << "no tcc bundle";
  env_.set("HALVERN_HEAL_TCC", tcc);
  OverlayCompiled out;
  std::string error;
  ASSERT_TRUE(compile(true, &error, HealBackend::Tcc, &out)) << error;
  EXPECT_EQ(out.pc, kPc);
  ASSERT_NE(out.fn, nullptr);
}

TEST(OverlayCommand, IncludeFoldersFollowTheBackEndAndTheSourceTree) {
  const std::string root = HALVERN_SOURCE_DIR;
  const std::vector<std::string> t{"-I/opt/game/overlay_toolchain/include"};
  const std::vector<std::string> d{"-I" + root + "/src/runtime", "-I" + root + "/src/armv4t"};
  const std::vector<std::string> d_missing{"-I/nowhere/src/runtime", "-I/nowhere/src/armv4t"};
  struct Case {
    const char* what;
    std::string exe;
    const char* backend;
    std::string root;
    std::vector<std::string> want;
  };
  // The folders are passed in, so no environment is needed. The toolchain folder wins for
  // auto-no-gcc or when the source tree is absent; otherwise the source tree does. With neither
  // available the source-tree flags are still returned, naming folders that don't exist.
  const Case cases[] = {
      {"auto-no-gcc takes the toolchain folder", "/opt/game", "auto-no-gcc", root, t},
      {"source tree wins otherwise", "/opt/game", nullptr, root, d},
      {"tcc does not change that", "/opt/game", "tcc", root, d},
      {"no source tree", "/opt/game", nullptr, "/nowhere", t},
      {"no program folder", "", "auto-no-gcc", "/nowhere", d_missing},
  };
  for (const Case& c : cases) EXPECT_EQ(od::include_flags_for(c.exe, c.backend, c.root), c.want) << c.what;
}

TEST(OverlayCommand, CompilerSearchOnThePath) {
  TempDir dir;
  fs::create_directories(dir.path() / "with_cc");
  fs::create_directories(dir.path() / "plain_file");
  write_script(dir.path() / "with_cc" / "cc", "exit 0\n");
  // Has a compiler's name but is not executable, so it must not count as a find.
  write_file(dir.path() / "plain_file" / "g++", "not a program");
  // Longer than the 255 bytes Linux file systems usually allow for one name, so this entry can't
  // exist; the search has to get past it without finding anything.
  const std::string long_part(480, 'x');
  struct Case {
    std::string path;
    bool found;
  };
  // The mixed entries check that the search goes on after a folder without a usable compiler, and
  // that empty parts between colons neither match nor stop it.
  const Case cases[] = {
      {"", false},
      {dir.str("plain_file"), false},
      {dir.str("plain_file") + ":" + dir.str("with_cc"), true},
      {"::" + dir.str("with_cc") + ":", true},
      {"/" + long_part + ":" + dir.str("plain_file"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(od::gcc_on_search_path(c.path.c_str()), c.found) << c.path;
  // A null pointer is what getenv gives when PATH is unset.
  EXPECT_FALSE(od::gcc_on_search_path(nullptr));
}

}  // namespace
