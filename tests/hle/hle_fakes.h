// Flat guest memory that logs every access, and a clock that only counts, for
// running the emulated BIOS calls without the execution core.
#pragma once

#include <cstring>
#include <vector>

#include "runtime/core/runtime_api.h"
#include "runtime/core/sched_api.h"

namespace hle_test {

struct Access {
  char kind;  // 'r' or 'w'
  u32 width;  // bytes
  u32 address;
  u32 value;
  bool operator==(const Access&) const = default;
};

extern std::vector<Access> g_log;
extern u64 g_ticked;

void reset();
void poke8(u32 address, u8 value);
u8 peek8(u32 address);
void poke(u32 address, const std::vector<u8>& bytes);
std::vector<u8> peek(u32 address, u32 count);
void poke16(u32 address, u16 value);
void poke32(u32 address, u32 value);
u16 peek16(u32 address);
u32 peek32(u32 address);
// Accesses of one kind and width, in order.
std::vector<Access> accesses(char kind, u32 width);

}  // namespace hle_test
