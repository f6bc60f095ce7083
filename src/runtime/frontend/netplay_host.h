// The game's netplay host record, handed over in the start options. Only the request flag is
// read so far: a requested netplay game never shows the launcher first.
#pragma once

namespace halvern {

struct GbaNetplayHost {
  bool requested = false;
};

}  // namespace halvern
