// The save-state container "GBAS": a header and tagged sections holding the whole console.
#pragma once
#include <string>
#include <vector>

#include "common/types.h"
#include "debug/snapshot/snapshot.h"

namespace halvern::debug {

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
