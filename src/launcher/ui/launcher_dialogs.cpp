#include "launcher/ui/launcher_dialogs.h"

#include <imgui.h>

#include <cstdint>

#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace {

// The frame every dialog shares; body draws the contents and returns whether it closed.
template <typename Body>
void confirm_modal(const char* title, bool flag, Body body) {
  if (flag) {
    ImGui::OpenPopup(title);
    // Centred on every frame: an auto-sized window learns its size only after its first frames,
    // and a pivot taken from the first frame's size leaves it off centre.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  }
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const bool closed = body();
  if (closed || !flag) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// A wrapped question, then Cancel and the confirming button; both close the dialog.
void question_modal(const char* title, bool flag, const char* text, float cancel_w, const char* ok_label, float ok_w,
                    LauncherModel* model, void (*cancel)(LauncherModel*), void (*ok)(LauncherModel*)) {
  confirm_modal(title, flag, [&] {
    // A wrap of its own: wrapped at the window's width, an auto-sized window would shrink around
    // its text frame after frame.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    launcher_journal_item(text);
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
  // The switch lives where the console keeps it: the launcher's own [General] SkipLauncher for
  // the console whose settings it stores itself, the game's [Launcher] skip_launcher otherwise.
  const char* text =
      model->snes_title
          ? "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
            "\"SkipLauncher = 0\" in config.ini to bring it back."
          : "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
            "\"skip_launcher = 0\" in the [Launcher] section of config.ini to bring it back.";
  question_modal("Skip the launcher on boot?", model->skip_prompt != 0, text, 120, "Skip on Boot", 140, model,
                 launcher_model_skip_cancel, launcher_model_skip_confirm);
}

void draw_restore_defaults_modal(LauncherModel* model, const LauncherTheme&) {
  question_modal("Restore default settings?", model->restore_prompt != 0,
                 "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                 "states are not changed.",
                 120, "Restore Defaults", 150, model, launcher_model_cancel_restore_defaults,
                 launcher_model_restore_defaults);
}

// ---------------------------------------------------------------------------------------------
// Rebuild confirmations of disc-based consoles: switching to a BIOS the build lacks, PLAY with
// one, and the two FMV rebuilds.

namespace {

constexpr const char* kGenerateLabel = "Generate & rebuild\xE2\x80\xA6";

void spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Text in an optional colour, wrapped at wrap_x (window x; 0: unwrapped), recorded in the journal
// so tests can read what the dialog says.
void dialog_text(const char* s, const ImVec4* colour = nullptr, float wrap_x = 0.0f) {
  if (wrap_x > 0.0f) ImGui::PushTextWrapPos(wrap_x);
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
  ImGui::TextUnformatted(s);
  if (colour) ImGui::PopStyleColor();
  if (wrap_x > 0.0f) ImGui::PopTextWrapPos();
  launcher_journal_item(s);
}

// "Selected:" and the BIOS path (wrapped), or the open BIOS line; then the BIOS status warning.
void bios_lines(const LauncherModel* m, const LauncherTheme& t, const char* label, const char* path,
                const char* open_bios, float wrap_x) {
  spacer(8);
  if (path[0]) {
    dialog_text(label, &t.text_muted);
    ImGui::SameLine();
    dialog_text(path, nullptr, wrap_x);
  } else {
    dialog_text(open_bios, &t.text_muted);
  }
  if (m->bios_status[0]) {
    spacer(6);
    dialog_text(m->bios_status, &t.warn);
  }
  spacer(12);
}

// "Generate & rebuild…", enabled only when it can run; a disabled one says why on hover.
bool generate_button(const LauncherModel* m) {
  const char* why = bios_generate_blocker(m);
  ImGui::BeginDisabled(why != nullptr);
  const bool pressed = launcher_button(kGenerateLabel, ImVec2(200, 32));
  ImGui::EndDisabled();
  if (why) launcher_tooltip(why);
  return pressed && !why;
}

// The FMV rebuild dialogs: the explanation, a warning, a note, then the start and Cancel buttons.
void rebuild_modal(const char* title, uint8_t* flag, const char* text, const char* warning, const char* note,
                   const char* start, float start_w, LauncherModel* m, const LauncherTheme& t,
                   void (*accept)(LauncherModel*), void (*cancel)(LauncherModel*)) {
  confirm_modal(title, *flag != 0, [&] {
    dialog_text(text, nullptr, ImGui::GetCursorPosX() + 460);
    spacer(8);
    dialog_text(warning, &t.warn);
    spacer(6);
    dialog_text(note, &t.text_muted);
    spacer(12);
    if (launcher_button(start, ImVec2(start_w, 32))) accept(m);
    ImGui::SameLine();
    if (launcher_button("Cancel", ImVec2(100, 32))) cancel(m);
    return *flag == 0;
  });
}

void draw_bios_switch_modal(LauncherModel* m, const LauncherTheme& t) {
  confirm_modal("Switch BIOS?", m->bios_confirm_open != 0, [&] {
    const float wrap_x = ImGui::GetCursorPosX() + 420;
    dialog_text(
        "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
        "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
        "use Use OpenBIOS instead.",
        nullptr, wrap_x);
    bios_lines(m, t, "Selected:", m->bios_pending_path, "Selected: OpenBIOS", wrap_x);
    if (generate_button(m)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (launcher_button("Use OpenBIOS", ImVec2(130, 32))) {
      launcher_model_bios_confirm_cancel(m);
      launcher_model_request_bios_path(m, "");  // the empty path is the open BIOS
    }
    ImGui::SameLine();
    if (launcher_button("Cancel", ImVec2(100, 32))) launcher_model_bios_confirm_cancel(m);
    return m->bios_confirm_open == 0;
  });
}

void draw_bios_play_modal(LauncherModel* m, const LauncherTheme& t) {
  // Its offers (the open BIOS, a rebuild) exist only where the console has them.
  const bool open = m->bios_play_prompt != 0 && launcher_model_bios_play_offers(m);
  confirm_modal("BIOS not ready to Play", open, [&] {
    const float wrap_x = ImGui::GetCursorPosX() + 440;
    dialog_text(
        "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
        "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
        nullptr, wrap_x);
    bios_lines(m, t, "Current selection:", m->settings.bios_path, "Current selection: OpenBIOS", wrap_x);
    if (generate_button(m)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (launcher_button("Use OpenBIOS", ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (launcher_button("Cancel", ImVec2(100, 32))) launcher_model_bios_play_cancel(m);
    return m->bios_play_prompt == 0;
  });
}

}  // namespace

const char* bios_generate_blocker(const LauncherModel* m) {
  if (!m) return "Select a disc image first";
  const bool ops = m->prepare_disc || m->prepare_disc_progress || m->rebuild;
  const bool path = m->rom_path[0] != 0;
  if (ops && path && m->rom_loaded) return nullptr;
  if (!ops)
    return "Generate is unavailable (project/SDK not found).\nLaunch from Velmar Launcher, or run the game from its "
           "source tree (src/current).";
  if (path) return "Generate is unavailable.";
  return "Select a disc image first";
}

void draw_build_confirm_modals(LauncherModel* m, const LauncherTheme& t) {
  draw_bios_switch_modal(m, t);
  draw_bios_play_modal(m, t);
  rebuild_modal("Optimize FMV Playback?", &m->pgo_prompt,
                "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
                "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
                "generated C is reused; the setup wizard is not run.",
                "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
                "relaunches.",
                "Each peer may run this independently for rollback netplay. Digests must still match.",
                "Start training", 160, m, t, launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel);
  rebuild_modal("Apply FMV Timing Opt?", &m->fmv_timing_prompt,
                "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
                "It does not disable load-delay and does not run PGO training.",
                "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
                "Both peers need the same load_charge_batch setting for matching rollback digests.",
                "Generate & rebuild", 180, m, t, launcher_model_fmv_timing_confirm_accept,
                launcher_model_fmv_timing_confirm_cancel);
}
