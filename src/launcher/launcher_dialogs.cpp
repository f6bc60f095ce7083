/*
 * Draws the launcher's yes-or-no dialogs with ImGui from flags kept in the model. confirm_modal
 * opens and closes the popup to follow its flag, question_modal fills it with text and two
 * buttons, and the draw functions supply the wording and the model calls. They are to be called
 * every frame, also while the flag is clear, so that an open popup gets closed.
 */
#include "launcher/launcher_dialogs.h"

#include <imgui.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_widgets.h"

namespace {

// The frame every dialog shares; body draws the contents and returns whether it closed.
template <typename Body>
void confirm_modal(const char* title, bool flag, Body body) {
  // The flag is read anew each frame, so the cancel and ok callbacks must clear it or the popup
  // opens again on the next frame.
  if (flag) {
    ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Centred only when the popup appears, so it is not pulled back on later frames.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
  }
  // EndPopup may be called only when this returns true, hence the early return.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const bool closed = body();
  // The second condition closes the popup when the flag was cleared by something other than its
  // buttons.
  if (closed || !flag) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// A wrapped question, then Cancel and the confirming button; both close the dialog.
void question_modal(const char* title, bool flag, const char* text, float cancel_w, const char* ok_label, float ok_w,
                    LauncherModel* model, void (*cancel)(LauncherModel*), void (*ok)(LauncherModel*)) {
  confirm_modal(title, flag, [&] {
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    ImGui::TextWrapped("%s", text);
    ImGui::Spacing();
    if (launcher_button("Cancel", ImVec2(cancel_w, 0))) {
      cancel(model);
      return true;
    }
    ImGui::SameLine();
    if (launcher_button(ok_label, ImVec2(ok_w, 0))) {
      ok(model);
      return true;
    }
    return false;
  });
}

}  // namespace

void draw_skip_launcher_modal(LauncherModel* model, const LauncherTheme&) {
  question_modal("Skip the launcher on boot?", model->skip_prompt != 0,
                 "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
                 "\"SkipLauncher = 0\" in config.ini to bring it back.",
                 120, "Skip on Boot", 140, model, launcher_model_skip_cancel, launcher_model_skip_confirm);
}

void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme&) {
  question_modal("Restore default settings?", model->restore_prompt != 0,
                 "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                 "states are not changed.",
                 120, "Restore Defaults", 150, model, launcher_model_cancel_restore_defaults,
                 launcher_model_restore_defaults);
}
