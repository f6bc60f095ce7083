/*
 * Builds a whole console from a seed and supplies the helpers that compare machines and assemble
 * state files by hand. The constructor fills memory, registers, sound, save RAM and picture unit;
 * context points a snapshot at those same objects, and save turns it into bytes. fill_cpu works on
 * process-wide processor state instead, which all machines in a process share. build_state and
 * split_state use one section layout, so a state can be taken apart, altered and put together
 * again.
 */
#include "state/machine.h"

#include <cstring>
#include <random>

#include "debug/mod_state/mod_state.h"
#include "runtime/core/runtime_api.h"

namespace state_test {

namespace {

void fill(u8* p, std::size_t n, std::mt19937& rng) {
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<u8>(rng());
}

void put32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<u8>(x >> (8 * i)));
}

}  // namespace

// One generator supplies everything in a fixed order, so equal seeds give equal machines, and
// adding a draw shifts every value after it.
Machine::Machine(u32 seed) : bus(std::make_unique<gba::GbaBus>()), ppu(std::make_unique<gba::GbaPpu>()) {
  std::mt19937 rng(seed);
  bus->io.ppu = ppu.get();
  bus->io.bus = bus.get();
  fill(bus->ewram, sizeof bus->ewram, rng);
  fill(bus->iwram, sizeof bus->iwram, rng);
  fill(bus->pal, sizeof bus->pal, rng);
  fill(bus->vram, sizeof bus->vram, rng);
  fill(bus->oam, sizeof bus->oam, rng);
  bus->last_bios_word = rng();
  bus->bios_readable = seed & 1;
  bus->unmapped_accesses = rng();
  bus->rtc.set_emulated_clock(1000000 + seed, 0);
  bus->matrix.configure(nullptr, 0);

  gba::GbaIo& io = bus->io;
  fill(io.regs, sizeof io.regs, rng);
  io.halted = seed & 1;
  io.io_unhandled = rng();
  for (int i = 0; i < 4; ++i) {
    io.dma_runs[i] = rng();
    io.dma_units[i] = rng();
    io.timer_reload[i] = static_cast<u16>(rng());
    io.timer_counter[i] = static_cast<u16>(rng());
    io.timer_control[i] = static_cast<u16>(rng());
    // Stays inside the range a load accepts.
    io.timer_prescale[i] = rng() % 1024;
    io.dma_src[i] = rng();
    io.dma_dst[i] = rng();
  }

  gba::GbaAudio& audio = bus->audio;
  // Bit 7 is the sound master switch. It comes first because the GBA ignores writes to the channel
  // registers while sound is off.
  audio.write_io16(0x084, 0x0080);
  audio.write_io16(0x080, static_cast<u16>(0xFF77 & rng()));
  audio.write_io16(0x082, 0x0B0E);
  audio.write_io16(0x062, static_cast<u16>(0xF000 | (rng() & 0x0FFF)));
  // Bit 15 starts the channel, so its volume and envelope are written beforehand.
  audio.write_io16(0x064, static_cast<u16>(0x8000 | (rng() & 0x07FF)));
  for (int i = 0; i < 5; ++i) audio.write_io32(0x0A0, rng());
  audio.tick(1024 * (3 + seed % 5));

  bus->save.configure_sram(32768);
  for (u32 i = 0; i < 32768; i += 7) bus->save.sram_write(i, static_cast<u8>(rng()));

  // A scanline lasts 1232 cycles, so this stops part-way along a visible line: seed 7 gives 17
  // lines and 28 cycles.
  ppu->tick(1232 * (10 + seed % 50) + 4 * (seed % 200), 0);
  // Frame data and counters are set after the tick, which could otherwise change them.
  fill(ppu->latched_frame.get(), 240 * 160 * 3, rng);
  ppu->frame_latched = seed & 1;
  ppu->frame_count = rng();

  steps = rng();
  cycles = rng();
  sync_frames = rng();
}

// The context holds pointers into this machine, not copies, so it must not outlive it.
halvern::debug::SnapshotContext Machine::context(const char* rom_sha1) {
  halvern::debug::SnapshotContext ctx;
  ctx.bus = bus.get();
  ctx.ppu = ppu.get();
  ctx.rom_sha1 = rom_sha1;
  ctx.steps = &steps;
  ctx.cycles = &cycles;
  ctx.sync_frames = &sync_frames;
  ctx.mod_state = mods;
  return ctx;
}

std::vector<u8> Machine::save(const char* rom_sha1) {
  std::vector<u8> out;
  std::string err;
  // A failed save shows up as an empty vector; the message is dropped.
  if (!halvern::debug::save_state_bytes(context(rom_sha1), &out, &err)) out.clear();
  return out;
}

void fill_cpu(u32 seed, u32 depth) {
  std::mt19937 rng(seed);
  u32* words = reinterpret_cast<u32*>(&g_cpu);
  for (std::size_t i = 0; i < sizeof g_cpu / 4; ++i) words[i] = rng();
  // Status words hold only the bits the processor has.
  g_cpu.cpsr &= PSR_IMPLEMENTED_BITS;
  for (u32& spsr : g_cpu.spsr_bank) spsr &= PSR_IMPLEMENTED_BITS;
  std::vector<u32> stack(depth);
  for (u32& s : stack) s = rng();
  runtime_call_stack_restore(stack.data(), depth);
}

std::vector<u8> observe(Machine& m) {
  // No registry: observing must not close one.
  halvern::debug::ModStateRegistry* mods = m.mods;
  m.mods = nullptr;
  std::vector<u8> out = m.save();
  m.mods = mods;
  // Adds 24 bytes, low byte first. If the save failed, these are all that is returned.
  for (u64 v : {m.steps, m.cycles, m.sync_frames})
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<u8>(v >> (8 * i)));
  return out;
}

std::vector<u8> build_state(u32 version, const std::string& sha1, const std::vector<Section>& sections) {
  std::vector<u8> v{'G', 'B', 'A', 'S'};
  put32(v, version);
  std::string field = sha1;
  // Pads a short hash with zero bytes and cuts a long one, so the field is always 40 bytes.
  field.resize(40, '\0');
  v.insert(v.end(), field.begin(), field.end());
  put32(v, static_cast<u32>(sections.size()));
  for (const Section& s : sections) {
    v.insert(v.end(), s.tag.begin(), s.tag.end());
    put32(v, static_cast<u32>(s.payload.size()));
    v.insert(v.end(), s.payload.begin(), s.payload.end());
  }
  return v;
}

std::vector<Section> split_state(const std::vector<u8>& state) {
  std::vector<Section> out;
  // The header takes 52 bytes: magic 4, version 4, hash 40, section count 4.
  std::size_t at = 52;
  while (at + 8 <= state.size()) {
    Section s;
    s.tag.assign(reinterpret_cast<const char*>(&state[at]), 4);
    u32 n = 0;
    std::memcpy(&n, &state[at + 4], 4);
    // The stored length must lie within the state, so pass only well-formed input.
    s.payload.assign(state.begin() + static_cast<long>(at + 8), state.begin() + static_cast<long>(at + 8 + n));
    out.push_back(std::move(s));
    at += 8 + n;
  }
  return out;
}

}  // namespace state_test
