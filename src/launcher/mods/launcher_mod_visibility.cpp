/*
 * Decides from the callback table which mod features and packages a page may list, and words the
 * message for a failed call. The package and count functions walk the table's features by index,
 * reading each into a zeroed local record, so nothing is cached between calls. Both rest on two
 * file-local tests: whether concealed features are to be hidden and whether the feature callbacks
 * exist.
 */
#include "launcher/mods/launcher_mod_visibility.h"

#include <cstring>

#include "launcher/util/launcher_text.h"

namespace {

bool hides_concealed(const RecompLauncherCModCallbacks* table) { return table && table->hide_concealed_features; }

bool can_read_features(const RecompLauncherCModCallbacks* table) {
  return table && table->feature_count && table->get_feature;
}

}  // namespace

int launcher_mod_feature_concealed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature) {
  return table && feature && feature->concealed && hides_concealed(table) ? 1 : 0;
}

int launcher_mod_feature_listed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature) {
  if (!feature) return 0;
  if (!feature->concealed) return 1;
  if (hides_concealed(table)) return 0;
  return feature->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const RecompLauncherCModCallbacks* table, const char* package_id) {
  // Whatever keeps the features from being judged leaves the package listed: missing callbacks, a
  // null id, or a table that does not hide.
  if (!can_read_features(table) || !package_id || !hides_concealed(table)) return 1;
  const int count = table->feature_count(table->user_data);
  bool seen = false;
  for (int i = 0; i < count; ++i) {
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    if (!table->get_feature(table->user_data, i, &f)) continue;
    // strcmp needs a terminator even when the callback filled the whole field.
    f.package_id[sizeof f.package_id - 1] = '\0';
    if (std::strcmp(f.package_id, package_id) != 0) continue;
    if (!f.concealed) return 1;
    seen = true;
  }
  // A package without a readable feature stays listed; one with two concealed features and no open
  // one gives 0.
  return seen ? 0 : 1;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModCallbacks* table) {
  if (!can_read_features(table)) return 0;
  const int count = table->feature_count(table->user_data);
  int listed = 0;
  for (int i = 0; i < count; ++i) {
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    if (table->get_feature(table->user_data, i, &f) && launcher_mod_feature_listed(table, &f)) ++listed;
  }
  return listed;
}

int launcher_mod_offers_features(const RecompLauncherCModCallbacks* table) {
  return table && table->feature_count && table->get_feature && table->get_feature_option &&
                 table->set_feature_enabled && table->set_feature_option
             ? 1
             : 0;
}

void launcher_mod_failure_status(const RecompLauncherCModCallbacks* table, char* out, size_t size) {
  if (!out || size == 0) return;
  const char* text = table && table->last_error ? table->last_error(table->user_data) : nullptr;
  // Copied at once; the game's text may hold anything.
  if (launcher_text_copy_clean(out, size, text) == 0) launcher_text_copy_clean(out, size, "The mod operation failed.");
}
