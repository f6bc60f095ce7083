/*
 * Reads small files whole into memory and replaces files so that a crash leaves either the old or
 * the new content. Both functions report failure through their result alone, and a failed read
 * also leaves the output string empty.
 */
#include "launcher/launcher_fileio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

bool lm_read_regular_file(const char* path, size_t cap, std::string& out) {
  out.clear();
  if (!path || !*path) return false;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the type check on the
  // descriptor then refuses it.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > cap) {
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A file that shrank after fstat ends the loop early, and the size check below rejects it.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

bool lm_write_file_atomic(const char* path, const void* data, size_t size) {
  if (!path || !*path) return false;
  const std::string target(path);
  const std::string tmp = target + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Synced before the rename, so the target's name never leads to data that has not reached the
  // disk.
  const bool ok = done == size && fsync(fd) == 0;
  if (close(fd) != 0 || !ok || rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  // The rename itself survives a crash only once the folder is synced.
  const size_t slash = target.find_last_of('/');
  // "saves/a.ini" gives "saves", "a.ini" gives "." and "/a.ini" gives "/".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}
