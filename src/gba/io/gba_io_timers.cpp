#include "gba/io/gba_io.h"

// Timer counting and serial transfer timing. Starting a timer or a transfer happens in the
// register writes; advancing them on the clock is still to come, so nothing overflows yet.

namespace gba {

void GbaIo::tick_timers(u32) {}

u32 GbaIo::cycles_until_next_timer_event() const { return 0xFFFFFFFFu; }

void GbaIo::tick_sio(u32) {}

u32 GbaIo::cycles_until_next_sio_event() const { return 0xFFFFFFFFu; }

}  // namespace gba
