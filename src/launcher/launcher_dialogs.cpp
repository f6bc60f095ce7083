#include "launcher/launcher_dialogs.h"

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_widgets.h"

namespace {

// The frame every dialog shares; body draws the contents and returns whether it closed.
template <typename Body>
void confirm_modal(const char* title, bool flag, Body body) {
  if (flag) {
    ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
  }
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const bool closed = body();
  if (closed || !flag) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace

void draw_skip_launcher_modal(LauncherModel* model, const LauncherTheme&) {
  confirm_modal("Skip the launcher on boot?", model->skip_prompt != 0, [&] {
    ImGui::TextWrapped(
        "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
        "\"SkipLauncher = 0\" in config.ini to bring it back.");
    ImGui::Spacing();
    if (launcher_button("Cancel", ImVec2(120, 0))) {
      launcher_model_skip_cancel(model);
      return true;
    }
    ImGui::SameLine();
    if (launcher_button("Skip on Boot", ImVec2(140, 0))) {
      launcher_model_skip_confirm(model);
      return true;
    }
    return false;
  });
}

void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme&) {
  confirm_modal("Restore default settings?", model->restore_prompt != 0, [&] {
    ImGui::TextWrapped(
        "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are "
        "not changed.");
    ImGui::Spacing();
    if (launcher_button("Cancel", ImVec2(120, 0))) {
      launcher_model_cancel_restore_defaults(model);
      return true;
    }
    ImGui::SameLine();
    if (launcher_button("Restore Defaults", ImVec2(150, 0))) {
      launcher_model_restore_defaults(model);
      return true;
    }
    return false;
  });
}
