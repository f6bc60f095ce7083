#include "common/file_io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

int create_temporary_file(const std::string& name, std::string& tmp) {
  // The process id keeps two runs apart, the random part two writers of one process; a name
  // taken all the same (or a node planted there) is passed over, never opened.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
      random = counter.fetch_add(1, std::memory_order_relaxed) * 2654435761u;
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%08x", static_cast<long>(::getpid()), random);
    tmp = name + suffix;
    const int fd = create_exclusive(tmp);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::string error_reason(const std::string& error) {
  const size_t cut = error.rfind(": ");
  return cut == std::string::npos ? error : error.substr(cut + 2);
}

bool can_create_beside(const std::string& target, std::string* error) {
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

bool write_synced_temporary(const std::string& name, const void* data, size_t size, std::string& tmp,
                            std::string* error) {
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
