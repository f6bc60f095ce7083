/*
 * Copies raw blocks into and out of snapshots; an empty block is legal even with a null pointer.
 */
#include "common/snapshot.h"

#include <cstring>

namespace halvern::debug {

void SnapshotWriter::bytes(const void* p, std::size_t n) {
  if (n == 0) return;
  const auto* b = static_cast<const ::u8*>(p);
  buffer.insert(buffer.end(), b, b + n);
}

void SnapshotReader::bytes(void* dst, std::size_t n) {
  if (remaining() < n) {
    if (n) std::memset(dst, 0, n);
    ok = false;
    return;
  }
  if (n) std::memcpy(dst, cursor, n);
  cursor += n;
}

}  // namespace halvern::debug
