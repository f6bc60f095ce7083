// Which mod features and packages the mod pages list, and the status text of a failed call.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_mod_callbacks.h"

// 1 when the feature is concealed and the table hides concealed features.
int launcher_mod_feature_concealed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature);
// A concealed feature is never listed when the table hides them, else only while enabled.
int launcher_mod_feature_listed(const RecompLauncherCModCallbacks* table, const RecompLauncherCModFeature* feature);
// A package is hidden only when the table hides concealed features and all its features are.
int launcher_mod_package_listed(const RecompLauncherCModCallbacks* table, const char* package_id);
int launcher_mod_listed_feature_count(const RecompLauncherCModCallbacks* table);

// The table offers the features page (feature_count, get_feature, get_feature_option,
// set_feature_enabled and set_feature_option all present).
int launcher_mod_offers_features(const RecompLauncherCModCallbacks* table);
// The status line after a failed or missing callback: the table's last error when it gives
// one (control characters removed), else "The mod operation failed.".
void launcher_mod_failure_status(const RecompLauncherCModCallbacks* table, char* out, size_t size);
