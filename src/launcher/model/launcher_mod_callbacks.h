// The table through which the launcher reaches a game's mod packages, and the records that
// cross it. Every slot may be null (the operation is then not offered); user_data goes first
// to every callback; records are zero-filled by the launcher before a callback fills them.
#pragma once
#include <cstdint>

struct RecompLauncherCModAuthorLink {
  char label[64];  // words of the author line shown as the link
  char url[256];
};

struct RecompLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char notice[256];
  int32_t enabled;
  int32_t option_count;
  int32_t removable;
  int32_t show_notice;
};

struct RecompLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int32_t author_link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];  // empty: the general group
  char notice[256];
  int32_t enabled;
  int32_t option_count;
  int32_t notice_is_warning;
  int32_t camera_controls;
  int32_t concealed;
  int32_t tier;  // 0 normal, 1 experimental, 2 developer
};

enum RecompLauncherCModOptionKind : int32_t {
  kModOptionBool = 0,
  kModOptionChoice = 1,
  kModOptionInteger = 2,
  kModOptionText = 3,
};

struct RecompLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];  // bool "true"/"false", integer in decimal
  char extra_text[128];
  int32_t kind;  // RecompLauncherCModOptionKind; anything else is edited as an integer
  int64_t min;
  int64_t max;
  int64_t step;  // 0 or less counts as 1
  int32_t choice_count;
  int32_t disabled;
};

struct RecompLauncherCModChoice {
  char value[128];
  char label[128];
};

struct RecompLauncherCModVersion {
  char version[32];
  int32_t current;
  int32_t reserved;
};

struct RecompLauncherCModFileSlot {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char patterns[128];  // separated by commas
  char filter_description[128];
  int32_t required;
  int32_t accepted;
  char kind[64];  // "directory" or "folder" for a folder slot
};

struct RecompLauncherCModDiagnostic {
  int32_t severity;  // 2 warning, else informational
  char resource[192];
  char message[512];
  char related_package[96];
  char related_feature[96];
};

// Where a slot takes a feature_id, option or version, the launcher passes the record itself;
// each record starts with its id text, so either reading works.
struct RecompLauncherCModCallbacks {
  void* user_data;
  int (*package_count)(void* user);
  int (*get_package)(void* user, int index, RecompLauncherCModPackage* out);
  int (*get_package_option)(void* user, const char* package_id, int index, RecompLauncherCModOption* out);
  int (*get_package_option_choice)(void* user, const char* package_id, const RecompLauncherCModOption* option,
                                   int index, RecompLauncherCModChoice* out);
  int (*package_version_count)(void* user, const char* package_id);
  int (*get_package_version)(void* user, const char* package_id, int index, RecompLauncherCModVersion* out);
  int (*install_package)(void* user, const char* path);
  int (*remove_package)(void* user, const char* package_id, const char* version);
  int (*set_package_enabled)(void* user, const char* package_id, int enabled);
  int (*select_package_version)(void* user, const char* package_id, const RecompLauncherCModVersion* version);
  int (*set_package_option)(void* user, const char* package_id, const RecompLauncherCModOption* option,
                            const char* value);
  int (*apply_for_play)(void* user, const char* rom_path);
  const char* (*last_error)(void* user);
  int (*feature_count)(void* user);
  int (*get_feature)(void* user, int index, RecompLauncherCModFeature* out);
  int (*get_feature_option)(void* user, const char* package_id, const char* feature_id, int index,
                            RecompLauncherCModOption* out);
  int (*get_feature_option_choice)(void* user, const char* package_id, const char* feature_id,
                                   const RecompLauncherCModOption* option, int index, RecompLauncherCModChoice* out);
  int (*set_feature_enabled)(void* user, const char* package_id, const char* feature_id, int enabled);
  int (*set_feature_option)(void* user, const char* package_id, const char* feature_id,
                            const RecompLauncherCModOption* option, const char* value);
  int (*feature_diagnostic_count)(void* user, const char* package_id, const char* feature_id);
  int (*get_feature_diagnostic)(void* user, const char* package_id, const char* feature_id, int index,
                                RecompLauncherCModDiagnostic* out);
  const char* package_extension;         // with its dot; null or empty: ".brevmod"
  const char* package_file_description;  // null or empty: "Brevane mod package (.brevmod)"
  int (*apply_for_netplay)(void* user, const char* rom_path);
  int (*feature_file_count)(void* user, const char* package_id, const char* feature_id);
  int (*get_feature_file)(void* user, const char* package_id, const char* feature_id, int index,
                          RecompLauncherCModFileSlot* out);
  int (*set_feature_file)(void* user, const char* package_id, const char* feature_id, const char* slot_id,
                          const char* path);
  int (*broken_package_count)(void* user);
  int (*get_broken_package)(void* user, int index, RecompLauncherCModDiagnostic* out);
  int32_t hide_concealed_features;
};
