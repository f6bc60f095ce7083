// The dashboard view: the game panel on the left, the controller panel and its companions on the
// right, or everything in one column in a narrow window.
#include <imgui.h>

#include <algorithm>

#include "launcher/frame/launcher_backend.h"
#include "launcher/model/launcher_model.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/launcher_panels.h"
#include "launcher/ui/launcher_theme.h"


namespace {

// A registry row that this launcher can draw, for the dashboard's list.
const LauncherPanel* drawable(const LauncherModel* m, const char* id) {
  const LauncherPanel* row = find_composed(m->profile ? m->profile->dashboard_panels : nullptr, id, m);
  return row && row->draw ? row : nullptr;
}

void gap(const LauncherTheme& t) { ImGui::Dummy(ImVec2(0, t.gap_m)); }

// A child whose height follows its contents (1.86 cannot size a child to them): it takes the
// height its contents had last frame, the remaining height on the first.
void grow_child_begin(const char* id, float width) {
  const float h = ImGui::GetStateStorage()->GetFloat(ImGui::GetID(id), 0.0f);
  ImGui::BeginChild(id, ImVec2(width, h), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::BeginGroup();
}

void grow_child_end(const char* id) {
  ImGui::EndGroup();
  const float content = std::max(1.0f, ImGui::GetItemRectSize().y);
  ImGui::EndChild();
  ImGui::GetStateStorage()->SetFloat(ImGui::GetID(id), content);
}

}  // namespace

void draw_dashboard(LauncherModel* m, const LauncherTheme& t, int width) {
  if (!m->profile || !m->profile->dashboard_panels) return;
  const LauncherPanel* game = drawable(m, "game");
  const LauncherPanel* controller = drawable(m, "controller");
  const LauncherPanel* save = drawable(m, "save");
  const LauncherPanel* tpak = drawable(m, "tpak");
  const LauncherPanel* identity = drawable(m, "identity");

  if (width < 820) {
    g_game_fill_h = false;
    if (game) game->draw(m, t);
    if (controller) {
      if (game) ImGui::Spacing();
      controller->draw(m, t);
    }
    for (const LauncherPanel* row : {tpak, identity, save}) {
      if (!row) continue;
      ImGui::Spacing();
      row->draw(m, t);
    }
    return;
  }

  if (!game && !controller) return;
  const float avail_h = ImGui::GetContentRegionAvail().y;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (game) {
    g_game_fill_h = save == nullptr;
    if (save) {
      grow_child_begin("dash_l", 400);
      game->draw(m, t);
      grow_child_end("dash_l");
    } else {
      ImGui::BeginChild("dash_l", ImVec2(400, 0), false);
      game->draw(m, t);
      ImGui::EndChild();
    }
    g_game_fill_h = false;
    if (!controller) {
      ImGui::PopStyleColor();
      return;
    }
    ImGui::SameLine(0, t.gap_m);
  }
  if (save && launcher_model_visible_player_count(m) >= 3) {
    ImGui::BeginChild("dash_r", ImVec2(0, std::max(80.0f, avail_h)), false, ImGuiWindowFlags_NoScrollbar);
    const float inner = ImGui::GetContentRegionAvail().y;
    ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.0f, inner - 300.0f - t.gap_m)), false);
    controller->draw(m, t);
    ImGui::EndChild();
    for (const LauncherPanel* row : {tpak, identity}) {
      if (!row) continue;
      gap(t);
      row->draw(m, t);
    }
    gap(t);
    g_save_fill_h = true;
    save->draw(m, t);
    g_save_fill_h = false;
    ImGui::EndChild();
  } else {
    if (save)
      grow_child_begin("dash_r", 0);
    else
      ImGui::BeginChild("dash_r", ImVec2(0, 0), false);
    if (controller) controller->draw(m, t);
    for (const LauncherPanel* row : {tpak, identity, save}) {
      if (!row) continue;
      gap(t);
      row->draw(m, t);
    }
    if (save)
      grow_child_end("dash_r");
    else
      ImGui::EndChild();
  }
  ImGui::PopStyleColor();
}
