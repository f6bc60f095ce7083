// State that mods keep beside the console's: providers whose catalog travels in
// save states, and named slot files ("sidecars") kept in a directory of the caller's choice.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/snapshot.h"
#include "common/types.h"

namespace halvern::debug {

struct ModStateProvider {
  const char* id = nullptr;
  ::u32 schema = 0;
  void* user = nullptr;
  bool (*serialize)(void* user, SnapshotWriter& w, std::string* err) = nullptr;
  bool (*validate)(void* user, SnapshotReader& r, std::string* err) = nullptr;
  void (*restore)(void* user, SnapshotReader& r) = nullptr;
};

class ModStateRegistry {
 public:
  static constexpr std::size_t kMaxProviders = 32;
  static constexpr std::size_t kMaxIdLength = 64;
  static constexpr ::u32 kMaxPayload = 4194304;

  struct Entry {
    ModStateProvider provider;
    std::string id;
  };

  bool register_provider(const ModStateProvider& provider, std::string* err);
  // Each of these closes the registry for registration for good (restore excepted).
  bool serialize(SnapshotWriter& w, std::string* err) const;
  bool preflight(SnapshotReader& r, std::string* err) const;
  // Only for a catalog that passed preflight against this registry: a failure aborts.
  bool restore(SnapshotReader& r, std::string* err) const;

  std::vector<Entry> entries;
  mutable bool closed = false;
};

bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& r, bool validate, bool apply, std::string* err);

ModStateRegistry& global_mod_state_registry();
bool register_mod_state_provider(const ModStateProvider& provider, std::string* err);

// Sidecar slot files "GBAMODS1": <dir>/<key>.mods, the previous version as .bak.
inline constexpr std::size_t kMaxSlotKeyLength = 48;
inline constexpr std::size_t kMaxSidecarIdentity = 256;
inline constexpr std::size_t kMaxSidecarPayload = 16777216;
inline constexpr std::size_t kSidecarHeaderBytes = 24;

bool canonical_mod_slot_key(const std::string& key, std::string* out, std::string* err);
bool write_mod_state_slot(const std::filesystem::path& dir, const std::string& key, const std::string& identity,
                          const std::vector<::u8>& payload, std::string* err);
bool read_mod_state_slot(const std::filesystem::path& dir, const std::string& key, const std::string& identity,
                         std::vector<::u8>* payload, std::string* err);

}  // namespace halvern::debug
