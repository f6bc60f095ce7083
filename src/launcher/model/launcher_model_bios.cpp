// The model's BIOS: the chosen file, its verdict from the game's verify callback, the pending
// switch behind a confirmation, the provisional swap of the setup wizard and the play prompt.
#include <string>

#include "launcher/model/launcher_model_internal.h"
#include "launcher/util/launcher_paths.h"

namespace {

// Only a profile of kind 1 can make a disc unusable, with verdict 0 or 3. Without a profile, or
// with another kind, the answer is false whatever the verdict says.
bool disc_unusable(const LauncherModel* m) {
  return m->profile && m->profile->kind == 1 &&
         (m->disc_info.verdict == 0 || m->disc_info.verdict == 3);
}

bool has_prepare(const LauncherModel* m) { return m->prepare_disc_progress || m->prepare_disc; }

// A path alone is not enough: while the size label is still the placeholder "--" the image does
// not count. launcher_model_init opens the setup on the same label.
bool image_ready(const LauncherModel* m) {
  return m->rom_loaded && m->rom_path[0] && strcmp(m->rom_size_label, "--") != 0;
}

// Leaves settings.bios_path alone, so the path stored there at this moment becomes the lasting
// choice.
void clear_swap(LauncherModel* m) {
  m->bios_pending_path[0] = 0;
  m->bios_swap_active = 0;
  m->bios_previous_path[0] = 0;
}

// Puts back the BIOS that a provisional swap replaced.
void revert_swap(LauncherModel* m) {
  if (!m->bios_swap_active) return;
  // The copy has to come first, because clear_swap empties bios_previous_path.
  lm_copy(m->settings.bios_path, m->bios_previous_path);
  clear_swap(m);
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Closes the dialogs, then ends in one of three ways: stopped at a missing toolchain, a prepare
// job started with a swap still active, or the swap undone and the setup opened because there is
// no image or no prepare callback.
void lm_bios_kick_generate(LauncherModel* m) {
  m->setup_open = 0;
  m->bios_confirm_open = 0;
  m->bios_play_prompt = 0;
  if (m->offers_toolchain) {
    // Asks again, since the toolchain may have appeared after init looked. The flag is only raised
    // here, never lowered.
    if (m->toolchain_ready && m->toolchain_ready()) m->toolchain_present = 1;
    if (!m->toolchain_present) {
      // Coming from the setup, or with a build required, the user goes back to the toolchain step
      // and the swap stays active. Otherwise the old BIOS returns and no dialog opens.
      if (m->bios_regen_from_setup || m->build_required) {
        m->setup_open = 1;
        m->toolchain_step_done = 0;
        m->bios_regen_from_setup = 0;
      } else {
        revert_swap(m);
      }
      return;
    }
  }
  if (m->rom_loaded && m->rom_path[0] && has_prepare(m)) {
    lm_persist_setup_sidecars(m);
    // The call gets a copy, so its argument stays valid even if m->rom_path is rewritten
    // meanwhile.
    const std::string image = m->rom_path;
    launcher_model_start_prepare_disc(m, image.c_str());
    return;
  }
  revert_swap(m);
  m->setup_open = 1;
  m->toolchain_step_done = 1;
  m->bios_regen_from_setup = 0;
}

// Relies on bios_needs_rebuild from the last launcher_model_refresh_bios_status, so that must have
// run since the path changed.
bool regen_applies(const LauncherModel* m) {
  return m->setup_enabled && m->bios_required && m->settings.bios_path[0] && m->bios_needs_rebuild;
}

}  // namespace

void lm_bios_revert_swap(LauncherModel* model) {
  if (model) revert_swap(model);
}

// Recomputes the flags and the status text from settings.bios_path, so it belongs after each
// change of that path. It wipes bios_status first: a caller that wants to keep a message must save
// it or write it afterwards.
void launcher_model_refresh_bios_status(LauncherModel* model) {
  if (!model) return;
  LauncherModel* m = model;
  m->bios_ok = 0;
  m->bios_advisory = 0;
  m->bios_needs_rebuild = 0;
  m->bios_status[0] = 0;
  if (!m->bios_required) {
    m->bios_ok = 1;
    return;
  }
  const char* path = m->settings.bios_path;
  if (!path[0]) {
    if (!m->verify_bios) {
      m->bios_ok = 1;
      lm_copy(m->bios_status, "Using OpenBIOS.");
      return;
    }
    // An empty path asks the callback about the build's own BIOS. bios_needs_rebuild stays 0 in
    // this branch, whatever the callback reports.
    RecompLauncherCBiosVerify r{};
    if (!m->verify_bios("", &r)) {
      lm_copy(m->bios_status, "BIOS verification failed.");
      return;
    }
    m->bios_ok = r.accepted ? 1 : 0;
    m->bios_advisory = r.advisory ? 1 : 0;
    // The callback fills a fixed buffer; the forced terminator bounds the string reads that
    // follow.
    r.message[sizeof r.message - 1] = 0;
    if (r.message[0])
      lm_copy(m->bios_status, r.message);
    else if (r.accepted)
      lm_copy(m->bios_status, "Using OpenBIOS.");
    return;
  }
  // Without a callback the only test is whether the file opens. Success leaves the status text
  // empty.
  if (!m->verify_bios) {
    if (lm_file_opens(path))
      m->bios_ok = 1;
    else
      lm_copy(m->bios_status, "BIOS file not found.");
    return;
  }
  RecompLauncherCBiosVerify r{};
  if (!m->verify_bios(path, &r)) {
    lm_copy(m->bios_status, "BIOS verification failed.");
    return;
  }
  r.message[sizeof r.message - 1] = 0;
  m->bios_ok = r.accepted ? 1 : 0;
  m->bios_advisory = r.advisory ? 1 : 0;
  m->bios_needs_rebuild = r.needs_rebuild ? 1 : 0;
  lm_copy(m->bios_status, r.message);
}

// Stores the path before asking for a verdict, so a rejected file can still end up as the setting;
// launcher_model_request_bios_path is the route that checks first. A path that is too long changes
// nothing but the status text.
void launcher_model_set_bios_path(LauncherModel* model, const char* path) {
  if (!model) return;
  if (const std::string too_long = launcher_path_too_long(lm_absolute_whole(path)); !too_long.empty()) {
    lm_copy(model->bios_status, too_long.c_str());
    return;
  }
  lm_copy(model->settings.bios_path, lm_absolute(path).c_str());
  clear_swap(model);
  launcher_model_refresh_bios_status(model);
  lm_persist_setup_sidecars(model);
}

// Checks a choice before storing it. An accepted file is stored, a rejected one only shows its
// message, and one that needs a rebuild is parked for confirmation or, while the setup is open,
// swapped in provisionally.
void launcher_model_request_bios_path(LauncherModel* model, const char* path) {
  if (!model) return;
  LauncherModel* m = model;
  if (const std::string too_long = launcher_path_too_long(lm_absolute_whole(path)); !too_long.empty()) {
    lm_copy(m->bios_status, too_long.c_str());
    return;
  }
  const std::string c = lm_absolute(path);
  const char* current = m->settings.bios_path;
  if (c.empty() && !current[0]) return;
  // Paths are case-sensitive here: two names differing in case are two files.
  if (!c.empty() && current[0] && c == current) return;
  m->start_refusal = nullptr;  // said of the choices before

  auto common_tail = [m]() {
    clear_swap(m);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
  };
  if (!m->verify_bios) {
    lm_copy(m->settings.bios_path, c.c_str());
    common_tail();
    return;
  }
  RecompLauncherCBiosVerify r{};
  if (!m->verify_bios(c.c_str(), &r)) {
    // Drops whatever the failed callback left behind. A file that could not be verified is then
    // treated as needing a rebuild, while an empty path still goes on to be cleared.
    memset(&r, 0, sizeof r);
    lm_copy(r.message, "BIOS verification failed.");
    r.needs_rebuild = c.empty() ? 0 : 1;
  }
  r.message[sizeof r.message - 1] = 0;

  if (c.empty()) {
    // Clearing always clears: a console that needs a BIOS then reports the missing BIOS.
    m->settings.bios_path[0] = 0;
    common_tail();
    return;
  }
  if (!r.needs_rebuild) {
    if (r.accepted)
      launcher_model_set_bios_path(m, c.c_str());
    else if (r.message[0])
      lm_copy(m->bios_status, r.message);
    return;
  }
  // Parked: usable only after a rebuild.
  lm_copy(m->bios_pending_path, c.c_str());
  const char* text =
      r.message[0] ? r.message
                   : "This retail BIOS is not compiled into the current build. Generate & rebuild "
                     "to add it (or Use OpenBIOS).";
  lm_copy(m->bios_status, text);
  // Outside the setup the setting stays as it is until launcher_model_bios_confirm_accept; the
  // path waits in bios_pending_path.
  if (!m->setup_open) {
    m->bios_confirm_open = 1;
    return;
  }
  // The refresh below blanks bios_status, so the text is kept here for a callback that gives no
  // message of its own.
  const std::string parked = m->bios_status;
  // Only the first swap records the old path. With A stored, choosing B and then C keeps A as the
  // previous path, so a revert returns to A and not to B.
  if (!m->bios_swap_active) lm_copy(m->bios_previous_path, m->settings.bios_path);
  lm_copy(m->settings.bios_path, c.c_str());
  m->bios_swap_active = 1;
  launcher_model_refresh_bios_status(m);
  if (!m->bios_status[0]) lm_copy(m->bios_status, parked.c_str());
}

// The swap is marked active before lm_bios_kick_generate, because that function may have to undo
// it.
void launcher_model_bios_confirm_accept(LauncherModel* model) {
  if (!model || model->job_running) return;
  model->bios_confirm_open = 0;
  lm_copy(model->bios_previous_path, model->settings.bios_path);
  lm_copy(model->settings.bios_path, model->bios_pending_path);
  model->bios_swap_active = 1;
  launcher_model_refresh_bios_status(model);
  if (model->setup_enabled) {
    lm_bios_kick_generate(model);
  } else {
    // Without first-run setup the new BIOS cannot be built in.
    revert_swap(model);
    model->bios_regen_from_setup = 0;
  }
}

void launcher_model_bios_confirm_cancel(LauncherModel* model) {
  if (!model) return;
  model->bios_confirm_open = 0;
  model->bios_pending_path[0] = 0;
  // The confirmation had interrupted a rebuild begun in the setup, so cancelling leads back there.
  if (model->bios_regen_from_setup) {
    model->bios_regen_from_setup = 0;
    model->setup_open = 1;
  }
  launcher_model_refresh_bios_status(model);
}

// Blocks only for a chosen BIOS that is rejected or needs a rebuild. With no image ready, an
// unusable disc or an empty BIOS path it returns 0, leaving those cases to other checks.
int launcher_model_bios_blocks_play(const LauncherModel* model) {
  if (!model || !model->bios_required || model->job_running || !image_ready(model)) return 0;
  if (disc_unusable(model) || !model->settings.bios_path[0]) return 0;
  return model->bios_needs_rebuild || !model->bios_ok ? 1 : 0;
}

int launcher_model_bios_play_offers(const LauncherModel* model) {
  if (!model || !model->bios_required) return 0;
  // A rebuild that can build the chosen BIOS in.
  if (model->setup_enabled && (has_prepare(model) || model->rebuild)) return 1;
  // A BIOS of the build's own that runs without a file.
  if (!model->verify_bios) return 1;
  // Calls the game's callback on each query that gets this far; the result is not cached.
  RecompLauncherCBiosVerify r{};
  return model->verify_bios("", &r) && r.accepted ? 1 : 0;
}

void launcher_model_bios_play_prompt(LauncherModel* model) {
  if (model) model->bios_play_prompt = 1;
}

void launcher_model_bios_play_cancel(LauncherModel* model) {
  if (model) model->bios_play_prompt = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel* model) {
  if (!model) return;
  model->bios_play_prompt = 0;
  launcher_model_request_bios_path(model, "");
}

// Works on the path already in settings and sets up no swap, unlike the confirmation.
void launcher_model_bios_play_generate(LauncherModel* model) {
  if (!model || model->job_running) return;
  model->bios_play_prompt = 0;
  if (model->setup_enabled) {
    lm_bios_kick_generate(model);
  } else {
    revert_swap(model);
    model->bios_regen_from_setup = 0;
  }
}

int launcher_model_setup_needs_bios_regen(const LauncherModel* model) {
  return model && regen_applies(model) ? 1 : 0;
}

// Gives the first obstacle in order. A null result also means that no rebuild applies, which is
// why launcher_model_can_start_bios_regen tests regen_applies itself.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model) {
  if (!model || !regen_applies(model)) return nullptr;
  if (model->job_running) return "Wait for the current job to finish";
  if (!has_prepare(model)) return "Generate is unavailable (project/SDK not found)";
  if (!image_ready(model)) return "Select a disc image first";
  if (model->disc_count > 1 && launcher_model_discs_ready_count(model) < model->disc_count)
    return "Locate every disc of the set first";
  if (disc_unusable(model)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* model) {
  return model && regen_applies(model) && !launcher_model_setup_bios_regen_blocker(model) ? 1 : 0;
}

void launcher_model_setup_start_bios_regen(LauncherModel* model) {
  if (!launcher_model_can_start_bios_regen(model)) return;
  // Must be recorded before the call below, which closes the setup and reads this flag to decide
  // whether to reopen it at the toolchain step.
  if (model->setup_open) model->bios_regen_from_setup = 1;
  if (model->job_running) return;
  lm_bios_kick_generate(model);
}
