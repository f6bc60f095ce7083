#include "common/snapshot.h"
#include "gba/bus/gba_bus.h"

namespace gba {

// Memories and counters, then the cartridge devices that keep state of their own.
void GbaBus::serialize(halvern::debug::SnapshotWriter& w) const {
  w.bytes(ewram, sizeof ewram);
  w.bytes(iwram, sizeof iwram);
  w.bytes(pal, sizeof pal);
  w.bytes(vram, sizeof vram);
  w.bytes(oam, sizeof oam);
  w.u32(last_bios_word);
  w.boolean(bios_readable);
  w.u64(unmapped_accesses);
  rtc.serialize(w);
  matrix.serialize(w);
}

// A payload written before the cartridge devices were saved leaves them as they are. A clock part
// cut short is refused, and what follows it is then not read as the mapper's.
void GbaBus::deserialize(halvern::debug::SnapshotReader& r) {
  generations.bump_all();  // first: a load cut short has still changed the memories
  r.bytes(ewram, sizeof ewram);
  r.bytes(iwram, sizeof iwram);
  r.bytes(pal, sizeof pal);
  r.bytes(vram, sizeof vram);
  r.bytes(oam, sizeof oam);
  last_bios_word = r.u32();
  bios_readable = r.boolean();
  unmapped_accesses = r.u64();
  if (r.remaining() == 0 || !rtc.deserialize(r)) return;
  if (r.remaining() > 0) matrix.deserialize(r);
}

}  // namespace gba
