#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

template <typename Buffer>
FileRead read_into(const std::string& path, size_t max_size, Buffer& out, std::string* error) {
  out.clear();
  // Non-blocking so that a FIFO cannot hang the open; fstat then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    set_error(error, path, "cannot open", err);
    return err == ENOENT ? FileRead::Missing : FileRead::Failed;
  }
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
      char buf[65536];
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

FileRead read_regular_file(const std::string& path, size_t max_size, std::string& out, std::string* error) {
  return read_into(path, max_size, out, error);
}

FileRead read_regular_file(const std::string& path, size_t max_size, std::vector<u8>& out, std::string* error) {
  return read_into(path, max_size, out, error);
}

bool write_synced_file(const std::string& path, const void* data, size_t size, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    set_error(error, path, "cannot create", errno);
    return false;
  }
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
  const std::string tmp = path + ".tmp";
  bool ok = write_synced_file(tmp, data, size, error);
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    set_error(error, path, "rename failed", errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  sync_parent_folder(path);
  return true;
}

}  // namespace halvern
