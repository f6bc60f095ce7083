// Mods room: the mod package operations, which features are listed, and the mod pages. It may use
// the rooms below it (utilities to bindings).
//
// What the mod pages decide without drawing: enabling or disabling every feature with a
// rollback, the feature and package lists, search, integer option commits, the author line's
// links, file-slot patterns, and opening a link.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/model/launcher_mod_callbacks.h"

struct LauncherModel;

struct ModFeatureListItem {
  int32_t index;  // the feature's number in the table
  RecompLauncherCModFeature feature;
};

// Enable all / Disable all; on a refused call every feature switched so far goes back, in
// reverse order, and the status line gets the error.
void set_all_mod_features(LauncherModel* model, bool enable);
// By group (the empty group first), name, package id and id, byte for byte.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);

// The features page's list of one frame; mod_selected_feature is settled as the page shows it.
struct ModFeatureList {
  std::vector<ModFeatureListItem> items;  // listed, matching the search, sorted
  int listed = 0;                         // listed before the search
};
ModFeatureList mod_build_feature_list(LauncherModel* model);

// The packages page's list of one frame: listed indexes and those the search shows.
struct ModPackageList {
  std::vector<int32_t> listed;
  std::vector<int32_t> shown;
};
ModPackageList mod_build_package_list(LauncherModel* model);

bool mod_text_matches(const char* query, const RecompLauncherCModPackage& package);
bool mod_feature_text_matches(const char* query, const RecompLauncherCModFeature& feature);
// A package option matches through its label, description or group, or the package's id or
// author.
bool mod_option_text_matches(const char* query, const RecompLauncherCModPackage& package,
                             const RecompLauncherCModOption& option);

// An integer option's text as a number: min when it is not a whole number in range, 0 when
// empty.
int64_t mod_integer_parse(const char* value, int64_t min);
// Clamped to max and then min, then down to min plus a whole number of steps.
int64_t mod_integer_commit(int64_t value, int64_t min, int64_t max, int64_t step);

// The author line cut into plain runs and links (url non-empty).
struct ModAuthorPiece {
  std::string text;
  std::string url;
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const RecompLauncherCModAuthorLink* links,
                                              int link_count);

// A file slot's chooser patterns: the non-empty pieces between commas, as they are.
std::vector<std::string> mod_slot_patterns(const char* patterns);
bool mod_slot_is_folder(const RecompLauncherCModFileSlot& slot);

// Status line outcomes of the pages' table actions.
void mod_install_package(LauncherModel* model, const char* path);
void mod_set_feature_file(LauncherModel* model, const RecompLauncherCModFeature& feature,
                          const RecompLauncherCModFileSlot& slot, const char* path);
void mod_remove_package(LauncherModel* model, const RecompLauncherCModPackage& package);
const char* mod_package_extension(const RecompLauncherCModCallbacks* table);
const char* mod_package_file_description(const RecompLauncherCModCallbacks* table);
void mod_set_failure(LauncherModel* model);
// PLAY: the table prepares the enabled mods for the cartridge image the game starts with; false
// keeps the launcher open with the failure in the status line. True without a table or slot.
bool mod_apply_for_play(LauncherModel* model);

// Opens an http(s) link with xdg-open (argument array, no shell); other schemes are refused.
// 1 when the opener was started. Tests put their own opener in (null restores xdg-open); it
// also receives the folders launcher_open_folder opens.
int launcher_open_url(const char* url);
// Opens an existing local folder (absolute path) in the desktop's file manager the same way.
int launcher_open_folder(const char* path);
void launcher_set_url_opener(int (*opener)(const char* url));
bool launcher_url_openable(const char* url);
