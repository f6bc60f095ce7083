#include "common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace halvern {

namespace {

void set_error(std::string* error, const std::string& path, const char* what, int err) {
  if (!error) return;
  *error = path + ": " + what;
  if (err) *error += std::string(": ") + std::strerror(err);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Why an open for reading failed: Missing only when nothing at all is at path. A link that
// leads nowhere is something there that cannot be read, not an absent file.
FileRead open_failure(const std::string& path, std::string* error) {
  const int err = errno;
  struct stat st;
  if (err == ENOENT && ::lstat(path.c_str(), &st) == 0) {
    set_error(error, path, "broken symbolic link", 0);
    return FileRead::Failed;
  }
  set_error(error, path, "cannot open", err);
  return err == ENOENT ? FileRead::Missing : FileRead::Failed;
}

template <typename Buffer>
FileRead read_into(const std::string& path, size_t max_size, Buffer& out, std::string* error) {
  out.clear();
  // Non-blocking so that a FIFO cannot hang the open; fstat then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_failure(path, error);
  struct stat st;
  FileRead result = FileRead::Failed;
  if (::fstat(fd, &st) != 0) {
    set_error(error, path, "cannot stat", errno);
  } else if (!S_ISREG(st.st_mode)) {
    set_error(error, path, "not a regular file", 0);
  } else if (static_cast<unsigned long long>(st.st_size) > max_size) {
    set_error(error, path, "file too large", 0);
  } else {
    try {
      out.reserve(static_cast<size_t>(st.st_size));
      // Read to the end rather than trusting st_size: the file may change while it is read.
      // Of the buffer's own element type, so that the append below is one memmove.
      typename Buffer::value_type buf[65536];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
          if (errno == EINTR) continue;
          set_error(error, path, "read failed", errno);
          break;
        }
        if (n == 0) {
          result = FileRead::Ok;
          break;
        }
        if (size_t(n) > max_size - out.size()) {
          set_error(error, path, "file too large", 0);
          break;
        }
        out.insert(out.end(), buf, buf + n);
      }
    } catch (const std::bad_alloc&) {
      set_error(error, path, "not enough memory", 0);
      result = FileRead::Failed;
    }
  }
  ::close(fd);
  if (result != FileRead::Ok) {
    out.clear();
    out.shrink_to_fit();
  }
  return result;
}

}  // namespace

bool regular_file_size(const std::string& path, u64& size) {
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (ok) size = static_cast<u64>(st.st_size);
  return ok;
}

FileRead read_regular_file_part(const std::string& path, u64 offset, size_t count, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_failure(path, nullptr);
  struct stat st;
  FileRead result = FileRead::Failed;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    result = FileRead::Ok;
    try {
      out.resize(count);
    } catch (const std::bad_alloc&) {
      result = FileRead::Failed;
    }
    size_t got = 0;
    while (result == FileRead::Ok && got < count) {
      const ssize_t n = ::pread(fd, out.data() + got, count - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) result = FileRead::Failed;
      if (n <= 0) break;
      got += size_t(n);
    }
    out.resize(result == FileRead::Ok ? got : 0);
  }
  ::close(fd);
  return result;
}

FileRead read_regular_file(const std::string& path, size_t max_size, std::string& out, std::string* error) {
  return read_into(path, max_size, out, error);
}

FileRead read_regular_file(const std::string& path, size_t max_size, std::vector<u8>& out, std::string* error) {
  return read_into(path, max_size, out, error);
}

bool resolve_write_target(const std::string& path, std::string& target, std::string* error) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      target = path;
      return true;
    }
    set_error(error, path, "not a regular file", err);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    target = path;
    return true;
  }
  // A link is written through: the file at the end of its chain gets the bytes, the link stays.
  // One that leads nowhere (or in a loop) is still something a rename would destroy.
  if (!S_ISLNK(st.st_mode)) {
    set_error(error, path, "not a regular file", 0);
    return false;
  }
  if (::stat(path.c_str(), &st) != 0) {
    set_error(error, path, "not a regular file", errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    set_error(error, path, "not a regular file", 0);
    return false;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    set_error(error, path, "not a regular file", errno);
    return false;
  }
  target = resolved;
  std::free(resolved);
  return true;
}

namespace {

int create_exclusive(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Writes data to the new file fd, flushes it to disk and closes it.
bool write_and_sync(int fd, const std::string& path, const void* data, size_t size, std::string* error) {
  bool ok = write_all(fd, static_cast<const char*>(data), size);
  if (!ok) set_error(error, path, "write failed", errno);
  if (ok && ::fsync(fd) != 0) {
    set_error(error, path, "sync failed", errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    set_error(error, path, "close failed", errno);
    ok = false;
  }
  return ok;
}

}  // namespace

int create_fresh_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
  return create_exclusive(path);
}

namespace {

// name + ".<process id>.<random>": the process id keeps two runs apart, the random part two
// writers of one process.
std::string temporary_name(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  unsigned random = 0;
  if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = counter.fetch_add(1, std::memory_order_relaxed) * 2654435761u;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%08x", static_cast<long>(::getpid()), random);
  return name + suffix;
}

// The process id of a temporary of name (name + ".<pid>.<8 hex digits>" exactly), or 0.
long temporary_owner(const std::string& base, const char* entry) {
  if (std::strncmp(entry, base.c_str(), base.size()) != 0 || entry[base.size()] != '.') return 0;
  const char* p = entry + base.size() + 1;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && p - digits < 10) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '.') return 0;
  ++p;
  for (int k = 0; k < 8; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(p[k])) || std::isupper(static_cast<unsigned char>(p[k]))) return 0;
  return p[8] == '\0' ? pid : 0;
}

}  // namespace

int create_temporary_file(const std::string& name, std::string& tmp) {
  // A name taken all the same (or a node planted there) is passed over, never opened.
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = temporary_name(name);
    const int fd = create_exclusive(tmp);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool create_temporary_folder(const std::string& name, std::string& tmp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = temporary_name(name);
    if (::mkdir(tmp.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

void remove_dead_temporaries(const std::string& name, const std::vector<std::string>& folder_files) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  DIR* dir = ::opendir(folder_of(name).c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const long pid = temporary_owner(base, e->d_name);
    // A live process (this one included) may still be writing its file; a process of another
    // user answers EPERM and counts as alive.
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      ::unlinkat(dfd, e->d_name, 0);
    } else if (S_ISDIR(st.st_mode) && !folder_files.empty()) {
      const int sub = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      for (const std::string& file : folder_files)
        if (::fstatat(sub, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          ::unlinkat(sub, file.c_str(), 0);
      ::close(sub);
      ::unlinkat(dfd, e->d_name, AT_REMOVEDIR);  // refused while anything else is in it
    }
  }
  ::closedir(dir);
}

FileLock::FileLock(const std::string& path) {
  std::string target;
  if (!resolve_write_target(path, target)) target = path;
  const std::string name = target + ".lock";
  // Never through a link, and a FIFO or device planted there is no lock.
  fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st;
  if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
  }
  while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  // Closing the last descriptor of the lock file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

std::string error_reason(const std::string& error) {
  const size_t cut = error.rfind(": ");
  return cut == std::string::npos ? error : error.substr(cut + 2);
}

bool can_create_beside(const std::string& target, std::string* error) {
  // An unnamed file where the folder allows one: a check cut short leaves nothing behind.
  const int unnamed = ::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (unnamed >= 0) {
    ::close(unnamed);
    return true;
  }
  std::string tmp;
  const int fd = create_temporary_file(target + ".tmp", tmp);
  if (fd < 0) {
    set_error(error, target, "cannot create", errno);
    return false;
  }
  ::close(fd);
  ::unlink(tmp.c_str());
  return true;
}

namespace {

// The unnamed-file form of write_synced_temporary: the data goes into a file of no name in the
// folder, which gets its temporary name only once it is whole on disk, just before the caller's
// rename, so a writer killed while writing leaves nothing behind. False with *refused set when
// the folder takes no unnamed file (or it cannot be named); the caller then writes a named one.
bool write_unnamed_temporary(const std::string& name, const void* data, size_t size, std::string& tmp,
                             std::string* error, bool* refused) {
  *refused = false;
  const int fd = ::open(folder_of(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    *refused = true;
    return false;
  }
  tmp = temporary_name(name);
  bool ok = write_all(fd, static_cast<const char*>(data), size);
  if (!ok) set_error(error, tmp, "write failed", errno);
  if (ok && ::fsync(fd) != 0) {
    set_error(error, tmp, "sync failed", errno);
    ok = false;
  }
  if (ok) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0;; ++attempt) {
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
      if (errno != EEXIST || attempt == 99) {
        *refused = true;
        ok = false;
        break;
      }
      tmp = temporary_name(name);
    }
  }
  if (::close(fd) != 0 && ok) {
    set_error(error, tmp, "close failed", errno);
    ::unlink(tmp.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace

bool write_synced_temporary(const std::string& name, const void* data, size_t size, std::string& tmp,
                            std::string* error) {
  // Writers killed before their rename left their temporaries; the next write of the target
  // takes them away.
  remove_dead_temporaries(name);
  bool refused = false;
  if (write_unnamed_temporary(name, data, size, tmp, error, &refused)) return true;
  if (!refused) return false;
  const int fd = create_temporary_file(name, tmp);
  if (fd < 0) {
    set_error(error, tmp, "cannot create", errno);
    return false;
  }
  if (write_and_sync(fd, tmp, data, size, error)) return true;
  // A partial file would hold the disk it filled.
  ::unlink(tmp.c_str());
  return false;
}

bool write_synced_file(const std::string& path, const void* data, size_t size, std::string* error) {
  // Never the node left at the name: a FIFO would block the open for good, a link or a device
  // would take the bytes elsewhere.
  const int fd = create_fresh_file(path);
  if (fd < 0) {
    set_error(error, path, "cannot create", errno);
    return false;
  }
  return write_and_sync(fd, path, data, size, error);
}

void sync_parent_folder(const std::string& path) {
  // The rename itself survives a crash only once the folder is on disk.
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

bool write_file_atomic(const std::string& path, const void* data, size_t size, std::string* error) {
  if (path.empty()) {
    set_error(error, path, "empty path", 0);
    return false;
  }
  std::string target;
  if (!resolve_write_target(path, target, error)) return false;
  std::string tmp;
  if (!write_synced_temporary(target + ".tmp", data, size, tmp, error)) return false;
  if (std::rename(tmp.c_str(), target.c_str()) != 0) {
    set_error(error, path, "rename failed", errno);
    ::unlink(tmp.c_str());
    return false;
  }
  sync_parent_folder(target);
  return true;
}

bool write_path_lines(const std::string& path, const std::vector<std::string>& lines) {
  if (path.empty()) return false;
  std::string text;
  for (const std::string& line : lines) {
    // Cut at a line break, a path would name another file.
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    text += line;
    text += '\n';
  }
  // Something there that cannot be read back (a FIFO, a device, a folder, a huge file) is not
  // ours to replace or delete.
  std::string old;
  const FileRead now = read_regular_file(path, kMaxConfigFileBytes, old);
  if (now == FileRead::Failed) return false;
  if (lines.empty()) return now == FileRead::Missing || ::unlink(path.c_str()) == 0;
  return write_file_atomic(path, text.data(), text.size());
}

bool write_path_file(const std::string& path, const std::string& value) {
  if (value.empty()) return write_path_lines(path, {});
  return write_path_lines(path, {value});
}

}  // namespace halvern
