/*
 * Replaces the console's bus and clock with a sparse byte map, an access log and a tick counter.
 * The bus functions go through load and store and also append to the log, while poke and peek
 * reach the same bytes without leaving a trace, so test setup and checks do not disturb what is
 * being counted. The CPU state, memory, log and counter are globals, and reset must run between
 * cases to clear them.
 */
#include "hle_fakes.h"

#include <unordered_map>

ArmCpuState g_cpu;

namespace hle_test {

std::vector<Access> g_log;
u64 g_ticked;

namespace {
std::unordered_map<u32, u8> g_mem;

// Little-endian with no alignment step: bytes 0x34 and 0x12 at address and address + 1 load as
// 0x1234, whether or not address is even.
u32 load(u32 address, u32 width) {
  u32 v = 0;
  for (u32 i = 0; i < width; ++i) v |= static_cast<u32>(peek8(address + i)) << (8 * i);
  return v;
}
void store(u32 address, u32 width, u32 value) {
  for (u32 i = 0; i < width; ++i) poke8(address + i, static_cast<u8>(value >> (8 * i)));
}
}  // namespace

void reset() {
  g_mem.clear();
  g_log.clear();
  g_ticked = 0;
  std::memset(&g_cpu, 0, sizeof g_cpu);
}
void poke8(u32 address, u8 value) { g_mem[address] = value; }
// Uses find instead of operator[], so reading an unwritten address gives 0 and adds no entry to
// the map.
u8 peek8(u32 address) {
  auto it = g_mem.find(address);
  return it == g_mem.end() ? 0 : it->second;
}
void poke(u32 address, const std::vector<u8>& bytes) {
  for (u32 i = 0; i < bytes.size(); ++i) poke8(address + i, bytes[i]);
}
std::vector<u8> peek(u32 address, u32 count) {
  std::vector<u8> out(count);
  for (u32 i = 0; i < count; ++i) out[i] = peek8(address + i);
  return out;
}
void poke16(u32 address, u16 value) { store(address, 2, value); }
void poke32(u32 address, u32 value) { store(address, 4, value); }
u16 peek16(u32 address) { return static_cast<u16>(load(address, 2)); }
u32 peek32(u32 address) { return load(address, 4); }

std::vector<Access> accesses(char kind, u32 width) {
  std::vector<Access> out;
  for (const Access& a : g_log)
    if (a.kind == kind && a.width == width) out.push_back(a);
  return out;
}

}  // namespace hle_test

using hle_test::g_log;

extern "C" {

RuntimeBiosHleHook g_bios_hle_hook;

void runtime_tick(u32 cycles) { hle_test::g_ticked += cycles; }

u8 bus_read_u8(u32 a) {
  const u32 v = hle_test::load(a, 1);
  g_log.push_back({'r', 1, a, v});
  return static_cast<u8>(v);
}
u16 bus_read_u16(u32 a) {
  const u32 v = hle_test::load(a, 2);
  g_log.push_back({'r', 2, a, v});
  return static_cast<u16>(v);
}
u32 bus_read_u32(u32 a) {
  const u32 v = hle_test::load(a, 4);
  g_log.push_back({'r', 4, a, v});
  return v;
}
void bus_write_u8(u32 a, u8 v) {
  g_log.push_back({'w', 1, a, v});
  hle_test::store(a, 1, v);
}
void bus_write_u16(u32 a, u16 v) {
  g_log.push_back({'w', 2, a, v});
  hle_test::store(a, 2, v);
}
void bus_write_u32(u32 a, u32 v) {
  g_log.push_back({'w', 4, a, v});
  hle_test::store(a, 4, v);
}

}  // extern "C"
