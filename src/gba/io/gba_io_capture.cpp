#include "gba/io/gba_io.h"

namespace gba {

// The diagnostic write ring is not kept yet; every accepted write already passes through here.
void GbaIo::capture_write(u32, u32, u8) {}

}  // namespace gba
