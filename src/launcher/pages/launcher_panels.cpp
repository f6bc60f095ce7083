/*
 * Holds one constant table of panels and answers lookups by id, by availability and by membership
 * in a caller's list. find_composed chains the other two lookups: an id has to be in the list,
 * then in the table, and then pass its row's own check. The rows have static storage, so a
 * returned pointer stays valid for the whole run.
 */
#include "launcher/pages/launcher_panels.h"

#include <cstring>

#include "launcher/netplay/launcher_imgui_netplay.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"

namespace {

int avail_identity(const LauncherModel* m) { return m->offers_identity ? 1 : 0; }
int avail_system(const LauncherModel* m) { return m->bios_required ? 1 : 0; }
int avail_solar(const LauncherModel* m) { return m->solar_available ? 1 : 0; }

}  // namespace

// The row with a null id ends the table and stops the loop in launcher_panel_find, so new rows go
// above it.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
    if (std::strcmp(p->id, id) == 0) return p;
  return nullptr;
}

int launcher_panel_available(const LauncherPanel* row, const LauncherModel* model) {
  if (!row) return 0;
  if (!row->available) return 1;
  return row->available(model) ? 1 : 0;
}

const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model) {
  if (!list || !id) return nullptr;
  for (const char* const* l = list; *l; ++l) {
    if (std::strcmp(*l, id) != 0) continue;
    // The first match settles the answer: a listed panel whose row is missing or unavailable gives
    // null without reading the rest.
    const LauncherPanel* row = launcher_panel_find(id);
    return row && launcher_panel_available(row, model) ? row : nullptr;
  }
  return nullptr;
}
