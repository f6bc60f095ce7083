// Each section's loader on its own, the way the container drives it: the payload check
// first, and the restore and a save again only for what the check accepts.
#include <cstdint>
#include <string>

#include "common/snapshot.h"
#include "debug/mod_state/mod_state.h"
#include "gba/bus/gba_bus.h"
#include "gba/ppu/gba_ppu.h"

using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static gba::GbaBus* bus = new gba::GbaBus();
  static gba::GbaPpu* ppu = new gba::GbaPpu();
  const uint8_t which = data[0];
  SnapshotReader r(data + 1, size - 1);
  SnapshotWriter w;
  switch (which % 7) {
    case 0:
      bus->deserialize(r);
      bus->serialize(w);
      break;
    case 1:
      if (gba::GbaIo::payload_acceptable(r)) {
        bus->io.deserialize(r);
        bus->io.serialize(w);
      }
      break;
    case 2:
      if (gba::GbaAudio::payload_acceptable(r)) {
        bus->audio.deserialize(r);
        bus->audio.serialize(w);
      }
      break;
    case 3:
      if (gba::GbaSave::payload_acceptable(r) && bus->save.deserialize(r)) bus->save.serialize(w);
      break;
    case 4:
      ppu->deserialize(r);
      ppu->serialize(w);
      break;
    case 5:
      if (gba::GbaRtc::payload_acceptable(r) && bus->rtc.deserialize(r)) {
        (void)bus->rtc.now();
        bus->rtc.serialize(w);
      }
      break;
    default: {
      halvern::debug::ModStateRegistry empty;
      std::string error;
      (void)empty.preflight(r, &error);
      break;
    }
  }
  return 0;
}
