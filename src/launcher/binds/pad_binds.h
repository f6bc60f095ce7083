// Gamepad mapping profiles in an INI file (input.ini): per console one default mapping and up to
// sixteen per-controller profiles keyed by GUID text. Lines of other sections survive rewrites.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int kPadBindsRows = 24;
inline constexpr int kPadBindsProfiles = 16;
inline constexpr int kPadBindsCell = 48;  // 47 characters
#define LTX_PAD_MAX_STORES 4

// A console's description; its address identifies the console's store.
struct PadBindsSpec {
  const char* const* row_names;     // lower-case keys of the file
  const char* const* row_defaults;  // SDL game-controller names, null for none
  int32_t row_count;                // at most 24 used
  int32_t cardinal_count;           // consecutive direction rows the repair watches
  int32_t default_deadzone;         // percent
  int32_t key_width;                // 0 or less: longest row name, at least 11
  const char* header;               // written on top of a file that keeps nothing older
  const char* const* markers;       // null-terminated line prefixes of a current file, or null
  int32_t first_cardinal;
};

struct PadBindsProfile {
  char key[40];  // GUID text
  char name[64];
  int32_t name_custom;
  int32_t deadzone;
  char mapping[kPadBindsRows][kPadBindsCell];  // empty: unbound
  int32_t in_use;
};

struct PadBindsStore {
  const PadBindsSpec* spec;
  char defaults[kPadBindsRows][kPadBindsCell];  // the file's [mapping]
  PadBindsProfile profiles[kPadBindsProfiles];
  int32_t loaded;
  char path[1024];
};

// Every operation opens the store of its PadBindsSpec on demand (null path: "input.ini"); changes create the
// profile when needed and rewrite the file.
void ltx_pad_binds_init(const PadBindsSpec* spec, const char* path);
void ltx_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* key, const char* name,
                            int dead_zone);
void ltx_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* key, const char* name,
                                int name_custom, int dead_zone);
void ltx_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* key, const char* name);
void ltx_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* key);
// kind 1 button, 2 axis (direction < 0 negative), anything else unbinds.
void ltx_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* key, int row, int kind, int code,
                       int direction);
void ltx_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* key);
void ltx_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* key, int row, char* out,
                         int out_size);
int ltx_pad_binds_known_count(const PadBindsSpec* spec, const char* path);
int ltx_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* key_out, int key_size,
                           char* name_out, int name_size);
void ltx_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* key, char* out, int out_size);
int ltx_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* key);
int ltx_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* key);
// The folder of base (through its last '/' or '\') followed by name.
void ltx_pad_binds_sibling_path(const char* base, const char* name, char* out, int out_size);

// The store of a spec as it stands (null when it has none); for the pages and tests.
const PadBindsStore* ltx_pad_binds_store(const PadBindsSpec* spec);
// Unbinds every store from its spec, so that tests start from an empty table.
void ltx_pad_binds_forget_stores();
