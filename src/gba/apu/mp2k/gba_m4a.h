// Looking at the game's MP2K sound driver from outside: its fingerprints in the cartridge
// image and a JSON description of its live state in guest RAM.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"

namespace gba {

class GbaBus;

struct Mp2kSig {
  u64 rom_offset = 0;  // byte offset of the matched pattern in the image
  u32 word = 0;        // the driver's SoundInfo address found there
};

// At most four signatures; empty for a null or too-short image.
std::vector<Mp2kSig> mp2k_detect(const u8* image, u64 size);

// Appends one JSON object describing the driver's state; reads guest memory through the bus only.
void mp2k_dump_live(GbaBus& bus, std::string& out);

}  // namespace gba
