/*
 * Sizes the buffer from the open descriptor, then fills it; a file that turns out shorter than
 * that size counts as a failure.
 */
#include "common/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace halvern {

bool read_regular_file(const char* path, size_t max_size, std::vector<u8>* bytes) {
  bytes->clear();
  if (!path || !*path) return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > max_size) {
    close(fd);
    return false;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // read may return less than asked, so got carries the progress; end of file or an error leaves
  // it short of the size.
  while (got < bytes->size()) {
    ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != bytes->size()) {
    bytes->clear();
    return false;
  }
  return true;
}

}  // namespace halvern
