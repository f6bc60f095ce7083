// Little-endian writer and forgiving reader that every save-state payload goes through.
// They sit below the devices, whose state payloads use them.
#pragma once
#include <cstddef>
#include <vector>

#include "common/types.h"

namespace halvern::debug {

class SnapshotWriter {
 public:
  std::vector<::u8> buffer;

  void u8(::u8 v) { buffer.push_back(v); }
  void u16(::u16 v) {
    u8(static_cast<::u8>(v));
    u8(static_cast<::u8>(v >> 8));
  }
  void u32(::u32 v) {
    u16(static_cast<::u16>(v));
    u16(static_cast<::u16>(v >> 16));
  }
  void u64(::u64 v) {
    u32(static_cast<::u32>(v));
    u32(static_cast<::u32>(v >> 32));
  }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void bytes(const void* p, std::size_t n);
};

// Never fails loudly: a read past the end yields zeros and clears ok for good.
class SnapshotReader {
 public:
  const ::u8* cursor = nullptr;
  const ::u8* end = nullptr;
  bool ok = true;

  SnapshotReader() = default;
  SnapshotReader(const void* data, std::size_t size)
      : cursor(static_cast<const ::u8*>(data)), end(static_cast<const ::u8*>(data) + (data ? size : 0)) {}

  std::size_t remaining() const { return static_cast<std::size_t>(end - cursor); }

  ::u8 u8() {
    if (cursor == end) {
      ok = false;
      return 0;
    }
    return *cursor++;
  }
  ::u16 u16() {
    ::u16 lo = u8();
    return static_cast<::u16>(lo | (u8() << 8));
  }
  ::u32 u32() {
    ::u32 lo = u16();
    return lo | (static_cast<::u32>(u16()) << 16);
  }
  ::u64 u64() {
    ::u64 lo = u32();
    return lo | (static_cast<::u64>(u32()) << 32);
  }
  bool boolean() { return u8() != 0; }
  // A short block consumes nothing and leaves dst zero-filled.
  void bytes(void* dst, std::size_t n);
};

}  // namespace halvern::debug
