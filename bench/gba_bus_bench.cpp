// Throughput of guest memory accesses through the console bus, by area and width.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"

namespace {

// Walks one memory area per benchmark through the armv4t::Bus interface, on a console whose
// cartridge holds a fixed pattern. The read and write templates take the width, base and span, and
// the small wrappers choose them. One iteration is 256 accesses, which spreads the loop's own
// cost, and the offset carries over so that later iterations continue through the window.
struct Console {
  Console() : bus(std::make_unique<gba::GbaBus>()), rom(8u << 20) {
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<u8>(i * 7);
    bus->rom = rom.data();
    bus->rom_size = rom.size();
    bus->matrix.configure(rom.data(), rom.size());
    // The bus now holds the address of a member and a pointer into the rom vector, so a Console
    // must stay where it was built and rom must not be resized.
    bus->io.ppu = &ppu;
  }
  std::unique_ptr<gba::GbaBus> bus;
  std::vector<u8> rom;
  gba::GbaPpu ppu;
};

// Reads walk a window of the area a word at a time, through the abstract interface as the
// interpreter and the bridge reach it.
template <int Width>
void read_loop(benchmark::State& state, u32 base, u32 span) {
  Console c;
  armv4t::Bus& bus = *c.bus;
  u32 offset = 0;
  u32 sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      const u32 a = base + offset;
      if constexpr (Width == 1) sum += bus.read8(a);
      if constexpr (Width == 2) sum += bus.read16(a);
      if constexpr (Width == 4) sum += bus.read32(a);
      // The mask wraps the walk only if span is a power of two: with span 0x100, offset 0xFC plus
      // 4 gives 0x100, and the mask makes it 0. The step is 4 at every width, so narrow reads
      // touch only part of each word.
      offset = (offset + 4) & (span - 1);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 256);
  state.SetBytesProcessed(state.iterations() * 256 * Width);
}

template <int Width>
void write_loop(benchmark::State& state, u32 base, u32 span) {
  Console c;
  armv4t::Bus& bus = *c.bus;
  u32 offset = 0;
  u32 value = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      const u32 a = base + offset;
      if constexpr (Width == 1) bus.write8(a, static_cast<u8>(value));
      if constexpr (Width == 2) bus.write16(a, static_cast<u16>(value));
      if constexpr (Width == 4) bus.write32(a, value);
      offset = (offset + 4) & (span - 1);
      // Successive writes carry different values; the narrow widths keep only the low bits, so the
      // byte written repeats every 256 writes.
      ++value;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 256);
  state.SetBytesProcessed(state.iterations() * 256 * Width);
}

void BM_ReadEwram32(benchmark::State& s) { read_loop<4>(s, 0x02000000, 0x40000); }
void BM_ReadIwram16(benchmark::State& s) { read_loop<2>(s, 0x03000000, 0x8000); }
void BM_ReadIwram8(benchmark::State& s) { read_loop<1>(s, 0x03000000, 0x8000); }
// The span equals the 8 MiB buffer, so the walk wraps exactly at its end.
void BM_ReadRom16(benchmark::State& s) { read_loop<2>(s, 0x08000000, 0x800000); }
void BM_ReadRom32(benchmark::State& s) { read_loop<4>(s, 0x08000000, 0x800000); }
// Covers the first 64 KiB only: the full 96 KiB of video RAM is not a power of two, which the
// offset mask needs.
void BM_ReadVram16(benchmark::State& s) { read_loop<2>(s, 0x06000000, 0x10000); }
void BM_ReadIo16(benchmark::State& s) { read_loop<2>(s, 0x04000000, 0x100); }
void BM_WriteEwram32(benchmark::State& s) { write_loop<4>(s, 0x02000000, 0x40000); }
void BM_WriteIwram16(benchmark::State& s) { write_loop<2>(s, 0x03000000, 0x8000); }
void BM_WritePal16(benchmark::State& s) { write_loop<2>(s, 0x05000000, 0x400); }
void BM_WriteVram32(benchmark::State& s) { write_loop<4>(s, 0x06000000, 0x10000); }
// Plain video registers only: no DMA, timer or interrupt side effects in the loop.
void BM_WriteIo16(benchmark::State& s) { write_loop<2>(s, 0x04000008, 0x20); }

void BM_AccessCycles(benchmark::State& state) {
  Console c;
  const armv4t::Bus& bus = *c.bus;
  u32 a = 0;
  u32 sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      // Widths cycle 1, 2, 4 while the flag alternates, so any six accesses in a row cover all six
      // pairs of width and flag.
      sum += bus.access_cycles(a, static_cast<u8>(1u << (i % 3)), (i & 1) != 0);
      // Each step moves to the next 16 MiB region. After 256 steps from 0 the 32-bit address wraps
      // to 0x400, so that pass has used every top byte once, unmapped regions included.
      a += 0x01000004;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

BENCHMARK(BM_ReadEwram32);
BENCHMARK(BM_ReadIwram16);
BENCHMARK(BM_ReadIwram8);
BENCHMARK(BM_ReadRom16);
BENCHMARK(BM_ReadRom32);
BENCHMARK(BM_ReadVram16);
BENCHMARK(BM_ReadIo16);
BENCHMARK(BM_WriteEwram32);
BENCHMARK(BM_WriteIwram16);
BENCHMARK(BM_WritePal16);
BENCHMARK(BM_WriteVram32);
BENCHMARK(BM_WriteIo16);
BENCHMARK(BM_AccessCycles);

}  // namespace
