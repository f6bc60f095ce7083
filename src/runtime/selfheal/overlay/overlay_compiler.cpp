// One overlay request into one loaded overlay function: name it after the code it
// was built from, reuse the cached library when it checks out, else write the source,
// run the compiler and move the result into place, then load it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/file_io.h"
#include "gba/digest/digest.h"
#define OVERLAY_RUNTIME_TABLE_ONLY
#include "runtime/overlay_runtime_arm.h"
#include "runtime/selfheal/overlay/overlay_internal.h"

#ifndef HALVERN_OVERLAY_DEV_ROOT
#define HALVERN_OVERLAY_DEV_ROOT ""
#endif

namespace fs = std::filesystem;

namespace halvern {

namespace {

constexpr u32 kRuntimeAbi = OVERLAY_ABI_VERSION;
constexpr const char* kDash = "\xE2\x80\x94";  // U+2014

const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

bool is_regular_executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string native_join(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// A cached library or digest larger than this is no file this program wrote.
constexpr size_t kMaxCacheFileBytes = size_t{256} << 20;

bool read_fd_all(int fd, std::string* out, size_t cap = kMaxCacheFileBytes) {
  out->clear();
  if (lseek(fd, 0, SEEK_SET) < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (static_cast<size_t>(n) > cap - out->size()) return false;
    out->append(buf, static_cast<size_t>(n));
  }
}

// Owner and mode of one cache file: a regular file of this user, nobody else may write.
// Messages name the library; subject says which of its files is meant.
bool file_is_trusted(const struct stat& st, const std::string& lib, const std::string& subject, std::string* error) {
  std::string why;
  if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (st.st_uid != geteuid())
    why = "owned by uid " + std::to_string(st.st_uid) + ", not by this user";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    why = "writable by other users";
  else
    return true;
  if (error) *error = "refusing " + lib + ": " + subject + why;
  return false;
}

std::string sha1_of(const std::string& bytes) { return gba::sha1(bytes.data(), bytes.size()).hex(); }

}  // namespace

const char* heal_backend_name(HealBackend backend) { return backend == HealBackend::Tcc ? "tcc" : "gcc"; }

namespace overlay_detail {

std::string exe_dir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path().string();
}

std::string bundled_tcc_path() {
  const std::string dir = exe_dir();
  if (dir.empty()) return {};
  const std::string p = (fs::path(dir) / "overlay_toolchain" / "tcc" / "tcc").string();
  return is_regular_executable(p) ? p : std::string();
}

std::vector<std::string> include_flags_for(const std::string& exe, const char* backend_env, const std::string& root) {
  std::vector<std::string> t;
  if (!exe.empty()) t.push_back("-I" + (fs::path(exe) / "overlay_toolchain" / "include").generic_string());
  if (backend_env && std::strcmp(backend_env, "auto-no-gcc") == 0 && !t.empty()) return t;
  const std::vector<std::string> d{"-I" + root + "/src/runtime", "-I" + root + "/src/armv4t"};
  std::error_code ec;
  if (!root.empty() && fs::exists(root + "/src/runtime/overlay_runtime_arm.h", ec)) return d;
  return t.empty() ? d : t;
}

std::vector<std::string> overlay_include_flags() {
  return include_flags_for(exe_dir(), std::getenv("HALVERN_HEAL_BACKEND"), HALVERN_OVERLAY_DEV_ROOT);
}

std::vector<std::string> compiler_command(HealBackend backend, const std::string& src, const std::string& tmp,
                                          const std::vector<std::string>& include_flags) {
  std::vector<std::string> cmd;
  if (backend == HealBackend::Tcc) {
    std::string tcc;
    if (const char* v = env_nonempty("HALVERN_HEAL_TCC")) tcc = v;
    if (tcc.empty()) tcc = bundled_tcc_path();
    if (tcc.empty()) tcc = "tcc";
    // The text names nothing outside the callback table, so nothing is linked in: no start
    // files, C library or tcc's own helpers, which take most of a build's time. Nor does it
    // include anything but the overlay header, so no system header can stand in for it.
    cmd = {tcc, "-shared", "-nostdlib", "-nostdinc"};
    // A tcc shipped with its own runtime files (libtcc1.a, its include folder) beside it
    // looks for them there, not in the folder it was built for.
    if (tcc.find('/') != std::string::npos) {
      const std::string dir = fs::path(tcc).parent_path().string();
      std::error_code ec;
      if (fs::is_regular_file(fs::path(dir) / "libtcc1.a", ec)) cmd.push_back("-B" + dir);
    }
    cmd.insert(cmd.end(), include_flags.begin(), include_flags.end());
    cmd.insert(cmd.end(), {"-o", tmp, src});
    return cmd;
  }
  const char* cxx = env_nonempty("HALVERN_HEAL_CXX");
  cmd = {cxx ? cxx : "g++", "-O2", "-std=gnu++17", "-fno-exceptions", "-fno-rtti", "-shared", "-fPIC"};
  cmd.insert(cmd.end(), include_flags.begin(), include_flags.end());
  cmd.insert(cmd.end(), {"-o", tmp, "-x", "c++", src});
  return cmd;
}

std::string digest_path_for(const std::string& library_path) { return library_path + ".sha1"; }

bool prepare_cache_dir(const std::string& dir, std::string* error) {
  // Missing folders get mode 0755 whatever the umask, so a group-writable default does not
  // make the program refuse the folder it just made.
  std::string sofar;
  const fs::path whole(dir);
  for (const fs::path& part : whole) {
    sofar = sofar.empty() ? part.string() : (fs::path(sofar) / part).string();
    if (part == "/" || part.empty()) continue;
    if (mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) break;  // the stat below says why
  }
  struct stat st;
  std::string why;
  if (stat(dir.c_str(), &st) != 0)
    why = std::string("cannot create it (") + std::strerror(errno) + ")";
  else if (!S_ISDIR(st.st_mode))
    why = "not a folder";
  else if (st.st_uid != geteuid())
    why = "owned by uid " + std::to_string(st.st_uid) + ", not by this user";
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    why = "writable by other users";
  else
    return true;
  if (error) *error = "refusing cache folder " + dir + ": " + why;
  return false;
}

bool record_library_digest(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  std::string bytes;
  const bool ok = fd >= 0 && read_fd_all(fd, &bytes);
  if (fd >= 0) close(fd);
  if (!ok) {
    if (error) *error = "cannot read " + path + " to record its digest";
    return false;
  }
  const std::string dpath = digest_path_for(path);
  std::string tmp;
  const int out = create_temporary_file(dpath + ".tmp", tmp);
  if (out < 0) {
    if (error) *error = "cannot write " + tmp;
    return false;
  }
  const std::string text = sha1_of(bytes) + "\n";
  const bool wrote = write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Not flushed: the digest is checked against the library's bytes at every load, so one
  // lost or torn by a crash only costs a rebuild, while a flush costs tens of milliseconds.
  close(out);
  if (!wrote || std::rename(tmp.c_str(), dpath.c_str()) != 0) {
    unlink(tmp.c_str());
    if (error) *error = "cannot write " + dpath;
    return false;
  }
  return true;
}

bool verify_cached_library(const std::string& path, int* fd_out, std::string* error) {
  // Non-blocking opens and checks on the descriptors before any read: a FIFO or device in the
  // cache is refused at once instead of stalling the loader.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = "refusing " + path + ": cannot open it (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st;
  std::string bytes;
  if (fstat(fd, &st) != 0 || !file_is_trusted(st, path, "", error)) {
    close(fd);
    return false;
  }
  const std::string dpath = digest_path_for(path);
  const int dfd = open(dpath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  std::string recorded;
  struct stat dst;
  if (dfd < 0 || fstat(dfd, &dst) != 0) {
    if (dfd >= 0) close(dfd);
    if (error) *error = "refusing " + path + ": not recorded by this program (no " + dpath + ")";
    close(fd);
    return false;
  }
  const bool digest_trusted = file_is_trusted(dst, path, "its recorded digest " + dpath + " is ", error);
  const bool have_digest = digest_trusted && read_fd_all(dfd, &recorded, 4096);
  close(dfd);
  if (!digest_trusted) {
    close(fd);
    return false;
  }
  if (!have_digest) {
    if (error) *error = "refusing " + path + ": not recorded by this program (no " + dpath + ")";
    close(fd);
    return false;
  }
  if (!read_fd_all(fd, &bytes)) {
    if (error) *error = "refusing " + path + ": cannot read it";
    close(fd);
    return false;
  }
  if (recorded.size() < 40 || recorded.compare(0, 40, sha1_of(bytes)) != 0) {
    if (error) *error = "refusing " + path + ": its digest does not match the one this program recorded";
    close(fd);
    return false;
  }
  close(fd);
  // Load from a sealed in-memory copy of exactly the bytes checked, so the file
  // changing between this check and the load cannot matter.
  const int mem = memfd_create("overlay", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  bool copied = mem >= 0;
  for (size_t done = 0; copied && done < bytes.size();) {
    const ssize_t n = write(mem, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) copied = false;
    else done += static_cast<size_t>(n);
  }
  if (copied) copied = fcntl(mem, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  if (!copied) {
    if (mem >= 0) close(mem);
    if (error) *error = "refusing " + path + ": cannot stage it for loading (" + std::strerror(errno) + ")";
    return false;
  }
  *fd_out = mem;
  return true;
}

bool load_and_resolve(const std::string& path, const std::string& load_name, u32 pc, const GbaOverlayCallbacks* table,
                      void** handle_out, OverlayEntryFn* fn_out, std::string* error) {
  // Each staged copy is a new file, so a loaded object of the same name is an older
  // one whose descriptor number came round again, not the file just checked.
  if (void* stale = dlopen(load_name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(stale);
    if (error) *error = "LoadLibrary(" + path + ") failed: " + load_name + " already names a loaded library";
    return false;
  }
  void* h = dlopen(load_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    if (error) {
      const char* why = dlerror();
      *error = "LoadLibrary(" + path + ") failed: " + (why ? why : "unknown error");
    }
    return false;
  }
  u32 version = 0;
  if (auto abi = reinterpret_cast<u32 (*)()>(dlsym(h, "overlay_abi"))) version = abi();
  if (version != kRuntimeAbi) {
    if (error)
      *error = "ABI mismatch in " + path + " (dll=" + std::to_string(version) + " runtime=" + std::to_string(kRuntimeAbi) +
               ") " + kDash + " rejecting + deleting stale cache entry";
    dlclose(h);
    unlink(path.c_str());
    unlink(digest_path_for(path).c_str());
    return false;
  }
  auto init = reinterpret_cast<void (*)(const GbaOverlayCallbacks*)>(dlsym(h, "overlay_init"));
  if (!init) {
    if (error) *error = "no overlay_init in " + path;
    dlclose(h);
    return false;
  }
  init(table);
  char name[24];
  std::snprintf(name, sizeof name, "func_%08X", static_cast<unsigned>(pc));
  auto fn = reinterpret_cast<OverlayEntryFn>(dlsym(h, name));
  if (!fn) {
    if (error) *error = std::string("no ") + name + " export in " + path;
    dlclose(h);
    return false;
  }
  *handle_out = h;
  *fn_out = fn;
  return true;
}

bool gcc_on_search_path(const char* path_env) {
  if (!path_env || !*path_env) return false;
  static const char* const kNames[] = {"g++", "gcc", "cc", "clang"};
  const std::string all(path_env);
  size_t begin = 0;
  while (begin < all.size()) {
    size_t end = all.find(':', begin);
    if (end == std::string::npos) end = all.size();
    const std::string part = all.substr(begin, end - begin);
    if (!part.empty() && part.size() < 480) {
      for (const char* n : kNames)
        if (is_regular_executable(part + "/" + n)) return true;
    }
    begin = end + 1;
  }
  return false;
}

}  // namespace overlay_detail

bool overlay_bundled_tcc_available() { return !overlay_detail::bundled_tcc_path().empty(); }

bool overlay_compile_one(const OverlayWorkItem& item, const std::string& cache_dir, const GbaOverlayCallbacks* table,
                         bool allow_compile, HealBackend backend, OverlayCompiled* out, std::string* error) {
  using namespace overlay_detail;
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  const u8* image = item.snapshot.empty() ? item.image : item.snapshot.data();
  const u64 size = item.snapshot.empty() ? item.size : item.snapshot.size();
  if (!image || size == 0) return fail("no code image for the overlay function");
  if (item.pc < item.base || u64(item.pc - item.base) >= size)
    return fail("overlay PC is outside the supplied code image");

  u32 end = 0;
  const std::string text = emit_overlay_c(item.pc, item.thumb, image, size, item.base, &end);
  if (text.empty() || end <= item.pc) return fail("function finder found no entry at the miss PC");
  if (u64(end - item.base) > size) return fail("overlay function extends past the supplied code image");

  const u32 crc = gba::crc32(image + (item.pc - item.base), end - item.pc);
  char stem[32];
  std::snprintf(stem, sizeof stem, "%08X_%08X_%c", static_cast<unsigned>(item.pc), static_cast<unsigned>(crc),
                item.thumb ? 't' : 'a');
  const std::string lib = native_join(cache_dir, std::string(stem) + ".so");
  const std::string src = native_join(cache_dir, std::string(stem) + ".c");
  const std::string log = native_join(cache_dir, std::string(stem) + ".log");

  int fd = -1;
  std::error_code ec;
  if (fs::exists(lib, ec)) {
    std::string why;
    if (!verify_cached_library(lib, &fd, &why)) {
      std::fprintf(stderr, "self_heal: %s\n", why.c_str());
      if (!allow_compile) return fail(why);
      fd = -1;  // rebuilt below
    }
  }
  if (fd < 0) {
    if (!allow_compile) return fail("no cached DLL (load-only)");
    std::string why;
    if (!prepare_cache_dir(cache_dir, &why)) return fail(why);
    // Compiles killed before they finished left their files; their processes are gone.
    const std::string stem_path = native_join(cache_dir, stem);
    const std::vector<std::string> own_files{std::string(stem) + ".c", std::string(stem) + ".log"};
    remove_dead_temporaries(stem_path + ".tmp", own_files);
    remove_dead_temporaries(lib + ".tmp");
    // The source and the log are written in a folder of this build's own under their usual
    // names (the compiler's output does not depend on the folder), then moved onto the shared
    // ones: two runs healing the same function never truncate or replace each other's source,
    // and nothing planted under the shared names can stop the build.
    std::string own;
    if (!create_temporary_folder(stem_path + ".tmp", own)) return fail("cannot write " + src);
    const std::string own_src = native_join(own, own_files[0]);
    const std::string own_log = native_join(own, own_files[1]);
    auto drop_own = [&] {
      unlink(own_src.c_str());
      unlink(own_log.c_str());
      rmdir(own.c_str());
    };
    const int sfd = create_fresh_file(own_src);
    if (sfd < 0) {
      drop_own();
      return fail("cannot write " + src);
    }
    bool wrote = true;
    for (size_t done = 0; wrote && done < text.size();) {
      const ssize_t n = write(sfd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) wrote = false;
      else done += static_cast<size_t>(n);
    }
    if (close(sfd) != 0 || !wrote) {
      drop_own();
      return fail("cannot write " + src);
    }
    // The compiler's output gets a name of this build's own, held by an empty file made
    // exclusively: two runs healing the same function never move each other's half-written
    // library into place.
    std::string tmp;
    const int tfd = create_temporary_file(lib + ".tmp", tmp);
    if (tfd < 0) {
      drop_own();
      return fail("cannot write " + tmp);
    }
    close(tfd);

    const auto cmd = compiler_command(backend, fs::path(own_src).generic_string(), fs::path(tmp).generic_string(),
                                      overlay_include_flags());
    const ProcessResult run = run_process(cmd, own_log, compile_time_limit());
    // The source and log stay in the cache under the shared names; the last build's win. One
    // that cannot go there (a folder in the way) stays where the messages below can name it.
    std::string src_at = src, log_at = log;
    if (std::rename(own_src.c_str(), src.c_str()) != 0) src_at = own_src;
    if (std::rename(own_log.c_str(), log.c_str()) != 0) log_at = own_log;
    const bool ok = !run.timed_out && run.exit_code == 0;
    if (ok || (src_at == src && log_at == log)) drop_own();
    if (!ok) {
      unlink(tmp.c_str());
      if (run.timed_out)
        return fail(std::string(heal_backend_name(backend)) + " timed out after " +
                    std::to_string(compile_time_limit().count()) + " ms compiling " + src_at + " " + kDash + " see " +
                    log_at);
      return fail(std::string(heal_backend_name(backend)) + " exit " + std::to_string(run.exit_code) + " compiling " +
                  src_at + " " + kDash + " see " + log_at);
    }
    // Nobody but this user may change what gets loaded into the process.
    struct stat st;
    if (stat(tmp.c_str(), &st) == 0) chmod(tmp.c_str(), st.st_mode & ~mode_t(S_IWGRP | S_IWOTH));
    if (!record_library_digest(tmp, &why)) {
      unlink(tmp.c_str());
      return fail(why);
    }
    const std::string tmp_digest = digest_path_for(tmp);
    if (std::rename(tmp_digest.c_str(), digest_path_for(lib).c_str()) != 0) {
      unlink(tmp_digest.c_str());
      unlink(tmp.c_str());
      return fail("cannot write " + digest_path_for(lib));
    }
    if (std::rename(tmp.c_str(), lib.c_str()) != 0) {
      const int err = errno;
      unlink(tmp.c_str());
      if (!fs::exists(lib, ec))
        return fail("rename " + tmp + " -> " + lib + " failed: " + std::strerror(err));
    }
    if (!verify_cached_library(lib, &fd, &why)) return fail(why);
  }

  const std::string load_name = "/proc/self/fd/" + std::to_string(fd);
  void* handle = nullptr;
  OverlayEntryFn fn = nullptr;
  if (!load_and_resolve(lib, load_name, item.pc, table, &handle, &fn, error)) {
    close(fd);
    return false;
  }
  // The descriptor stays open with the library, so its number never names another one.
  out->pc = item.pc;
  out->thumb = item.thumb;
  out->crc = crc;
  out->end = end;
  out->handle = handle;
  out->fn = fn;
  return true;
}

}  // namespace halvern
