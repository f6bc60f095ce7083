// The save-state container "GBAS": a header and tagged sections holding the whole console.
#pragma once
#include <string>
#include <vector>

#include "common/snapshot.h"
#include "common/types.h"

namespace gba {
class GbaBus;
class GbaPpu;
}  // namespace gba

namespace halvern::debug {

class ModStateRegistry;

// What the save-state container needs from its caller for one save or load.
struct SnapshotContext {
  gba::GbaBus* bus = nullptr;
  gba::GbaPpu* ppu = nullptr;
  const char* rom_sha1 = nullptr;
  ::u64* steps = nullptr;
  ::u64* cycles = nullptr;
  ::u64* sync_frames = nullptr;
  ModStateRegistry* mod_state = nullptr;
};

inline constexpr char kMagic[4] = {'G', 'B', 'A', 'S'};
inline constexpr ::u32 kVersion = 2;
inline constexpr ::u64 kHeaderBytes = 52;

// On failure each returns false and puts its message into err when err is given.
bool save_state_bytes(const SnapshotContext& ctx, std::vector<::u8>* out, std::string* err);
bool load_state_bytes(const SnapshotContext& ctx, const ::u8* data, ::u64 size, std::string* err);
// Written to a temporary file beside the target, flushed and renamed over it.
bool save_state(const SnapshotContext& ctx, const char* path, std::string* err);
bool load_state(const SnapshotContext& ctx, const char* path, std::string* err);

}  // namespace halvern::debug
