// Building the view-model from the game's descriptor, the stored settings and a start image.
#include <cstdio>
#include <initializer_list>

#include "launcher/model/launcher_model_internal.h"
#include "launcher/model/launcher_netplay_callbacks.h"
#include "launcher/util/launcher_paths.h"

namespace {

// Testing for nonzero matters when narrowing: a plain cast of 256 to uint8_t would give 0, while
// this gives 1.
uint8_t b8(int v) { return v ? 1 : 0; }

bool platform_is(const char* platform, const char* name) { return lps_streq_ci(platform, name); }

// The console profile for a platform label, and its player cap (0: forced to one player).
const LauncherSystemProfile* choose_profile(const RecompLauncherCConfig* c, int& cap) {
  struct Row {
    const char* label;
    const LauncherSystemProfile* profile;
    int cap;
  };
  // The first matching row wins. A label that matches none is not an error; the choice falls
  // through to the tests on the offered features.
  static const Row kRows[] = {
      {"PLAYSTATION", &kSystemProfilePsx, 8},
      {"SUPER QUORVANE", &kSystemProfileSnes, 2},
      {"QUORVANE 64", &kSystemProfileN64, 4},
      {"SEGA GENESIS", &kSystemProfileGenesis, 4},
      {"genesis", &kSystemProfileGenesis, 4},
      {"GAME BOY ADVANCE", &kSystemProfileGba, 0},
      {"QUORVANE ENTERTAINMENT SYSTEM", &kSystemProfileNes, 4},
      {"quorvane", &kSystemProfileNes, 4},
      {"GAME BOY COLOR", &kSystemProfileGbc, 0},
      {"GAME BOY", &kSystemProfileGb, 0},
      {"QUORVANE DS", &kSystemProfileNds, 0},
      {"MASTER SYSTEM", &kSystemProfile_smsgg, 2},
      {"VIRTUAL BOY", &kSystemProfile_vb, 2},
  };
  if (!c) {
    cap = 2;
    return &kSystemProfileSnes;
  }
  if (c->platform) {
    for (const Row& r : kRows) {
      if (platform_is(c->platform, r.label)) {
        cap = r.cap;
        return r.profile;
      }
    }
  }
  // With no label, or an unknown one, any one of these features selects the PSX profile with a cap
  // of 8. If none is set, the SNES profile and a cap of 2 remain.
  if (c->offers_pad_modes || c->offers_window_size || c->offers_renderer ||
      c->offers_supersampling || c->bios_required) {
    cap = 8;
    return &kSystemProfilePsx;
  }
  cap = 2;
  return &kSystemProfileSnes;
}

// Strings, tables and callbacks are taken over as pointers, not duplicated, so what the descriptor
// points to must outlive the model. The model must already be zeroed, since fields skipped by a
// condition here keep their old value.
void copy_descriptor(LauncherModel* m, const RecompLauncherCConfig* c) {
  m->title = c->title ? c->title : "Unknown Game";
  m->region = c->region ? c->region : "";
  m->platform = c->platform;
  m->rom_sidecar = c->rom_sidecar;
  m->rom_size = c->rom_size;
  m->unknown_image_note = c->unknown_image_note;
  m->offers_widescreen = b8(c->offers_widescreen);
  m->offers_msu1 = b8(c->offers_msu1);
  m->msu1_prompt = c->msu1_patch_note;
  m->msu1_patch_path = c->msu1_patch_path;
  m->has_save = c->save_path != nullptr;
  m->save_path = c->save_path;
  m->save_size_max = c->save_size_max;
  m->solar_available = b8(c->offers_solar);
  m->opened_in_game = b8(c->opened_in_game);
  m->offers_launcher_hotkey = b8(c->offers_launcher_hotkey);
  m->offers_integer_scale = b8(c->offers_integer_scale);
  m->offers_hdpack = b8(c->offers_hdpack);
  m->password_text_path = c->password_text_path;
  m->password_title = c->password_text_label;
  m->password_save_path = c->password_save_path;
  m->password_label = c->password_label;
  m->password_file_size = c->password_file_size;
  m->password_offset = c->password_offset;
  m->offers_zapper = b8(c->offers_zapper);
  m->identify_disc = c->identify_disc;
  m->sbi_convert = c->convert_sbi;
  m->inspect_memcard = c->inspect_memcard;
  m->verify_bios = c->verify_bios;
  m->persist_paths = c->persist_paths;
  m->persist_discs = c->persist_discs;
  m->user_data = c->user_data;

  // Without setup these fields stay zero from the memset in launcher_model_init. The BIOS code
  // then finds no prepare callback, and settle_toolchain_step sees no toolchain on offer and
  // counts it as present.
  if (c->setup_enabled) {
    m->prepare_disc = c->prepare_disc;
    m->prepare_disc_progress = c->prepare_disc_progress;
    m->rebuild = c->rebuild;
    m->setup_title = c->setup_title;
    m->setup_disc_note = c->setup_disc_note;
    m->setup_step_note = c->setup_step_note;
    m->prepare_text = c->prepare_text;
    m->prepared_text = c->prepared_text;
    m->build_text = c->build_text;
    m->built_text = c->built_text;
    m->generate_needs_image = b8(c->generate_needs_image);
    m->build_after_prepare = b8(c->build_after_prepare);
    m->restart_after_build = b8(c->restart_after_build);
    m->build_required = b8(c->build_required);
    m->offers_toolchain = b8(c->offers_toolchain);
    if (c->offers_toolchain) {
      m->toolchain_ready = c->toolchain_ready;
      m->ensure_toolchain = c->ensure_toolchain;
      m->toolchain_update_check = c->toolchain_update_check;
    }
  }
  m->fmv_optimize = c->fmv_optimize;
  m->fmv_optimize_text = c->fmv_optimize_text;
  m->fmv_optimized_text = c->fmv_optimized_text;
  m->fmv_timing = c->fmv_timing;
  m->fmv_timing_text = c->fmv_timing_text;
  m->fmv_timed_text = c->fmv_timed_text;

  m->boxart_path = c->boxart_path;
  m->pak_ports = lm_clamp(c->pak_ports, 0, 4);
  m->inspect_pak = c->inspect_pak;
  m->audio_devices = c->audio_devices;
  m->audio_device_count = c->audio_device_count;
  m->renderer_labels = c->renderer_labels;
  m->renderer_count = c->renderer_count;
  m->renderer_ids = c->renderer_ids;
  m->renderer_note = c->renderer_note;
  m->hide_bindings = b8(c->hide_bindings);
  m->offers_mouse = b8(c->offers_mouse);
  m->offers_gyro = b8(c->offers_gyro);
  m->offers_sharp_filter = b8(c->offers_sharp_filter);
  m->offers_affine_filter = b8(c->offers_affine_filter);
  m->offers_frame_blend = b8(c->offers_frame_blend);
  m->offers_run_ahead = b8(c->offers_run_ahead);
  m->offers_shader = b8(c->offers_shader);
  m->netplay = c->netplay;
  m->netplay_views = c->netplay_views;
  // Enabling needs both the flag and the callback table, although the table pointer is kept either
  // way. When disabled, the view count stays 0 and launcher_model_init resets the stored view to
  // 0.
  if (c->netplay_enabled && c->netplay) {
    m->netplay_enabled = 1;
    m->netplay_view_count = c->netplay_views ? lm_clamp(c->netplay_view_count, 0, 16) : 0;
  }
  m->setup_enabled = b8(c->setup_enabled);

  m->offers_rom_patch = b8(c->offers_rom_patch);
  m->rom_patch_hint = c->rom_patch_hint;
  m->rom_patch_cache_dir = c->rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = c->rom_patch_expected_sha1;

  m->view_mode_labels = c->view_mode_labels;
  m->view_mode_count = c->view_mode_count;
  m->view_mode_experimental = b8(c->view_mode_experimental);
  m->aspect_label = lm_empty(c->aspect_label) ? "Aspect ratio" : c->aspect_label;
  m->aspect_tooltip = c->aspect_tooltip;
  m->offers_adaptive_view = b8(c->offers_adaptive_view);
  m->display_layouts = c->display_layouts;
  m->display_layout_count = c->display_layout_count;
  m->offers_assist = b8(c->offers_assist);
  m->assist_note = c->assist_note;
  m->offers_stylus = b8(c->offers_stylus);
  m->bindings_in_settings = b8(c->bindings_in_settings);
  m->assist_labels = c->assist_labels;
  m->assist_count = lm_clamp(c->assist_count, 0, 8);
  m->credits = lm_empty(c->credits) ? "Credits have not been supplied for this title." : c->credits;
  m->credits_given = lm_empty(c->credits) ? 0 : 1;
  // The minimum is settled first because the maximum is measured against it. A descriptor with
  // minimum 0 and maximum 1 yields 2 and 2, so the range is never inverted.
  m->fast_forward_min = c->fast_forward_min <= 0 ? 2 : c->fast_forward_min;
  m->fast_forward_max =
      c->fast_forward_max > m->fast_forward_min ? c->fast_forward_max : m->fast_forward_min;
  // Zero means not stated and becomes 2; other values are held to 1 through 8, so -1 becomes 1.
  // The console's cap is applied later, in launcher_model_init.
  m->players = c->players == 0 ? 2 : lm_clamp(c->players, 1, 8);
  m->rom_crc32 = c->rom_crc32;
  m->has_rom_crc32 = c->has_rom_crc32 ? 1 : 0;
  m->rom_sha256 = c->rom_sha256;
  // Without a list the count is forced to 0, so a loop over the count does not touch a null
  // pointer.
  m->rom_sha256_count = c->rom_sha256 ? c->rom_sha256_count : 0;
  m->rom_sha1 = c->rom_sha1;
  m->rom_sha1_count = c->rom_sha1 ? c->rom_sha1_count : 0;
  m->offers_pad_modes = b8(c->offers_pad_modes);
  m->pad_mode_per_player = b8(c->pad_mode_per_player);
  m->fixed_pad_mode = lm_clamp(c->fixed_pad_mode, 0, 2);
  m->hide_controller_panel = b8(c->hide_controller_panel);
  m->aspect_mask = c->aspect_mask;
  m->offers_window_size = b8(c->offers_window_size);
  m->offers_renderer = b8(c->offers_renderer);
  m->offers_supersampling = b8(c->offers_supersampling);
  m->offers_antialiasing = b8(c->offers_antialiasing);
  m->offers_texture_filter = b8(c->offers_texture_filter);
  m->offers_fmv_filter = b8(c->offers_fmv_filter);
  m->offers_screen_kind = b8(c->offers_screen_kind);
  m->offers_scanlines = b8(c->offers_scanlines);
  m->offers_frame_interp = b8(c->offers_frame_interp);
  m->offers_spu_hq = b8(c->offers_spu_hq);
  m->offers_rewind = b8(c->offers_rewind);
  m->offers_vsync = b8(c->offers_vsync);
  m->offers_skip_fmv = b8(c->offers_skip_fmv);
  m->reserved_flag = b8(c->reserved_flag);
  m->offers_perspective = b8(c->offers_perspective);
  m->bios_required = b8(c->bios_required);
  m->offers_deadzone_pct = b8(c->offers_deadzone_pct);
  m->offers_identity = b8(c->offers_identity);
  m->identity_note = c->identity_note;
  m->media_noun = c->media_noun ? c->media_noun : "ROM";
  m->languages = c->languages;
  m->language_count = c->language_count;

  // Takes the leading run of entries that have a default path, at most 8. With paths at entries 0,
  // 1 and 3 the count is 2, since the gap at 2 ends the run. If the first entry has no path, the
  // game counts as having no disc set.
  if (c->discs && c->disc_count > 0 && !lm_empty(c->discs[0].default_path)) {
    int n = 0;
    while (n < c->disc_count && n < 8 && !lm_empty(c->discs[n].default_path)) ++n;
    m->discs = c->discs;
    m->disc_count = n;
  }
}

bool one_of(int v, std::initializer_list<int> set) {
  for (int x : set)
    if (v == x) return true;
  return false;
}

// Forces stored settings into what the descriptor allows. It reads the offers and limits in the
// model, so copy_descriptor has to run before it. It accepts a null descriptor.
void normalise_settings(LauncherModel* m, const RecompLauncherCConfig* c) {
  LauncherSettings& s = m->settings;
  // A value outside the list goes to the default rather than to the nearest entry: a stored depth
  // of 190 becomes 50, not 200.
  if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
  if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;
  // A patch can be enabled only while the game offers patches and a path is stored. If the offer
  // is gone, the stored path is dropped as well.
  if (!m->offers_rom_patch) {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  } else if (!s.rom_patch_path[0]) {
    s.rom_patch_enabled = 0;
  }
  // Cleared on each start whatever the offer, so the source and hashes in the stored settings do
  // not carry over into this run.
  s.rom_patch_source[0] = 0;
  s.rom_patch_sha1[0] = 0;
  s.rom_patch_crc32[0] = 0;
  s.fast_forward_multiplier =
      s.fast_forward_multiplier < m->fast_forward_min   ? m->fast_forward_min
      : s.fast_forward_multiplier > m->fast_forward_max ? m->fast_forward_max
                                                        : s.fast_forward_multiplier;
  // Both tables are needed, and each must hold 8 entries, since all 8 are copied even when
  // assist_count is smaller. A stored 0 counts as unset and takes the default, so a binding saved
  // as 0 comes back filled at the next start.
  if (c && c->assist_default_keys && c->assist_default_pads) {
    for (int i = 0; i < 8; ++i) {
      m->assist_default_keys[i] = c->assist_default_keys[i];
      m->assist_default_pads[i] = c->assist_default_pads[i];
    }
    for (int i = 0; i < m->assist_count; ++i) {
      if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_default_keys[i];
      if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_default_pads[i];
    }
  } else {
    // With no defaults given, the bindings loaded at this start serve as the defaults.
    for (int i = 0; i < 8; ++i) {
      m->assist_default_keys[i] = s.assist_keys[i];
      m->assist_default_pads[i] = s.assist_pads[i];
    }
  }
  if (m->offers_sharp_filter) {
    s.linear_filter = s.linear_filter ? 1 : 0;
    // The two filters exclude each other and linear wins: with both stored as 1, linear stays 1
    // and sharp becomes 0. The linear flag must therefore be settled first.
    s.sharp_filter = s.sharp_filter && !s.linear_filter ? 1 : 0;
  }
  if (m->offers_frame_blend) s.frame_blend = s.frame_blend ? 1 : 0;
  if (m->offers_run_ahead) s.run_ahead = lm_clamp(s.run_ahead, 0, 4);
  memset(s.netplay_match_start, 0, sizeof s.netplay_match_start);
}

// Fills the netplay page with starting values. The player name is settled first because the edit
// field and the lobby name are taken from it. Only the name lives in the settings; the other
// fields belong to the model and start afresh at each init.
void seed_netplay(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  const RecompLauncherCNetplayCallbacks* np = m->netplay;
  if (!s.netplay_player_name[0] && np && np->default_player_name)
    lm_copy(s.netplay_player_name, np->default_player_name(np->user_data));
  lm_copy(m->np_name_edit, s.netplay_player_name);
  if (np && np->lobby_server_url) lm_copy(m->np_lobby_url, np->lobby_server_url(np->user_data));
  // With no name the lobby name stays empty from the memset, rather than becoming "'s Lobby".
  if (s.netplay_player_name[0])
    snprintf(m->np_lobby_name, sizeof m->np_lobby_name, "%s's Lobby", s.netplay_player_name);
  lm_copy(m->np_port_text, "7777");
  lm_copy(m->np_host_address, "Detecting...");
  m->np_preferred_ip[0] = 0;
  m->np_address_count = 0;
  // Index 0 would be a real lobby, so -1 stands for no selection.
  m->np_selected_lobby = -1;
  lm_copy(m->np_join_host, "127.0.0.1");
  lm_copy(m->np_join_port, "7777");
  m->np_input_delay = 6;
  m->np_input_prediction = 10;
  m->np_manual_delay = 0;
  m->np_manual_prediction = 0;
  m->np_rollback = 1;
  m->mod_selected_feature = 0;
  m->mod_selected_package = 0;
  m->mod_page = 0;
}

// Needs m->profile, so it runs after choose_profile. All 8 slots are repaired, not just those
// within the player count.
void repair_pad_modes(LauncherModel* m) {
  if (!m->offers_pad_modes) return;
  LauncherSettings& s = m->settings;
  const LauncherSystemProfile* p = m->profile;
  for (int i = 0; i < 8; ++i) {
    // Without a per-player choice the descriptor's fixed mode overwrites whatever was stored.
    if (!m->pad_mode_per_player) {
      s.pad_mode[i] = m->fixed_pad_mode;
      continue;
    }
    if (p && p->pad_modes && p->pad_mode_count > 0) {
      bool known = false;
      // Modes are matched by id, not by position in the table. An id this console does not list
      // falls back to the first listed mode.
      for (int k = 0; k < p->pad_mode_count; ++k) known = known || p->pad_modes[k].id == s.pad_mode[i];
      if (!known) s.pad_mode[i] = p->pad_modes[0].id;
    } else {
      // With no table of modes, 0 counts as unset and becomes 1. The input source is tested
      // second, so source 1 gives mode 2 whatever was stored.
      if (s.pad_mode[i] == 0) s.pad_mode[i] = 1;
      if (s.input_source[i] == 1) s.pad_mode[i] = 2;
    }
  }
}

void normalise_aspect(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  // When the game names its own view modes, the index counts into those labels and aspect_mask is
  // ignored. With neither labels nor a mask, the stored index is left as it is.
  if (m->view_mode_labels && m->view_mode_count > 0) {
    s.aspect_index = lm_clamp(s.aspect_index, 0, m->view_mode_count - 1);
  } else if (m->aspect_mask) {
    if (s.aspect_index < 1) {
      s.aspect_index = 0;
    } else {
      // Bit n of the mask allows index n. With mask 3 and a stored 2, bit 4 is missing and the
      // index drops to 1; with mask 5 and a stored 1, bit 2 is missing and it drops to 0. Index 0
      // is accepted without looking at the mask.
      const int want = s.aspect_index < 2 ? s.aspect_index : 2;
      if (m->aspect_mask & (1 << want))
        s.aspect_index = want;
      else
        s.aspect_index = (m->aspect_mask & 2) ? 1 : 0;
    }
  }
  // Too high an index goes to the last layout, so 5 with 3 layouts becomes 2. A negative one, or a
  // game without layouts, gives 0.
  if (m->display_layouts && m->display_layout_count > 0 && s.display_layout >= 0)
    s.display_layout = s.display_layout > m->display_layout_count - 1 ? m->display_layout_count - 1
                                                                        : s.display_layout;
  else
    s.display_layout = 0;
}

// Touches a row only when the game offers it; a setting that is not offered keeps its stored
// value.
void normalise_rows(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (m->offers_window_size && !one_of(s.window_width, {960, 1280, 1600, 1920}))
    s.window_width = 960;
  if (m->offers_supersampling) s.supersampling = lm_clamp(s.supersampling, 1, 4);
  if (m->offers_screen_kind) {
    // The profile's own list sets the limit; without one, 4 kinds are assumed, which allows
    // indices 0 to 3.
    const int n = m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0
                      ? m->profile->screen_kind_count
                      : 4;
    s.screen_kind = lm_clamp(s.screen_kind, 0, n - 1);
  }
  if (m->offers_texture_filter) s.texture_filter = s.texture_filter ? 1 : 0;
  // Anything outside 1 to 4 becomes 4, so an unset 0 does not end up at the nearest value, 1.
  if (m->offers_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
}

// Runs after launcher_model_apply_renderer_settings, unlike normalise_rows.
void normalise_late_rows(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (m->offers_frame_interp && !one_of(s.interp_fps, {0, 90, 120, 144, 165, 240}))
    s.interp_fps = 0;
  if (m->offers_vsync && (s.vsync_mode < 1 || s.vsync_mode > 3)) s.vsync_mode = 1;
  if (m->language_count > 0) s.language = lm_clamp(s.language, 0, m->language_count - 1);
  if (m->offers_deadzone_pct) {
    // Integer division rounds down to a multiple of 5 before the clamp: 23 becomes 20, and 73
    // becomes 70 and then 50. The second entry takes over the first one's value, so the two cannot
    // differ.
    const int v = lm_clamp(s.deadzone[0] / 5 * 5, 0, 50);
    s.deadzone[0] = s.deadzone[1] = v;
  }
  if (m->offers_mouse) {
    // A sensitivity of 0 or less marks mouse settings that were never filled in, and the whole
    // group gets defaults, including the first player's input source. A positive value keeps the
    // user's other choices and is only held to 0.01 through 0.5.
    if (s.mouse_sensitivity <= 0.0f) {
      s.input_source[0] = 1;
      s.mouse_enabled = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_binds[0] = 0;
      s.mouse_binds[1] = 2;
      s.mouse_binds[2] = -1;
    } else {
      s.mouse_sensitivity = s.mouse_sensitivity < 0.01f  ? 0.01f
                            : s.mouse_sensitivity > 0.5f ? 0.5f
                                                         : s.mouse_sensitivity;
    }
  }
  if (m->offers_gyro) {
    // Zero or less counts as unset and becomes 1.0, whereas a small positive value is raised only
    // to the lower limit: 0.1 becomes 0.25.
    if (s.gyro_sensitivity > 0.0f)
      s.gyro_sensitivity = s.gyro_sensitivity < 0.25f ? 0.25f
                           : s.gyro_sensitivity > 4.0f ? 4.0f
                                                       : s.gyro_sensitivity;
    else
      s.gyro_sensitivity = 1.0f;
  }
  if (m->profile && m->profile->wide_cells)
    s.ws_cells = s.ws_cells == 0 ? 8 : lm_clamp(s.ws_cells, 1, 16);
}

// The image the launcher starts with; the path it tried (which set_rom may refuse).
std::string pick_start_image(LauncherModel* m, const char* rom_path) {
  const char* n = lm_empty(m->rom_sidecar) ? "rom.cfg" : m->rom_sidecar;
  // Room for any path the system takes, so that one too long for the launcher is told, not cut.
  char found[4097] = {};
  const char* path = rom_path;
  // A given path that opens wins over the remembered ones. If it does not open and no sidecar
  // helps, it is still handed to launcher_model_set_rom, so that path, or null, is what gets
  // tried.
  if (lm_empty(rom_path) || !lm_file_opens(rom_path)) {
    // These two flags avoid reading the same sidecar twice. With no name from the game, n is
    // "rom.cfg" and only "disc.cfg" is left to try after it.
    const bool n_is_rom = lps_streq_ci(lm_file_name(n), "rom.cfg");
    const bool n_is_disc = lps_streq_ci(lm_file_name(n), "disc.cfg");
    if (lm_try_cached_rom_name(n, found, sizeof found) ||
        (!n_is_rom && lm_try_cached_rom_name("rom.cfg", found, sizeof found)) ||
        (!n_is_disc && lm_try_cached_rom_name("disc.cfg", found, sizeof found)))
      path = found;
  }
  launcher_model_set_rom(m, path);
  launcher_model_password_reload(m);
  // Returned as a string because path may point into found, which ends with this function.
  return path ? path : "";
}

// memcard_inspected tells a card that was examined and found bad from one that was not examined at
// all: with no callback, no path or a failed call, both flags stay 0.
void inspect_memcards(LauncherModel* m) {
  for (int slot = 0; slot < 2; ++slot) {
    m->memcard_inspected[slot] = 0;
    m->memcard_ok[slot] = 0;
    if (!m->inspect_memcard || !m->settings.memcard_path[slot][0]) continue;
    LauncherMemcardInfo card{};
    if (!m->inspect_memcard(m->settings.memcard_path[slot], &card)) continue;
    m->memcard_inspected[slot] = 1;
    m->memcard_ok[slot] = card.ok ? 1 : 0;
    // Bit i stands for block i of 15. Blocks 0 and 3 in use give 1 + 8 = 9.
    uint16_t used = 0;
    for (int i = 0; i < 15; ++i)
      if (card.block_used[i]) used = static_cast<uint16_t>(used | (1u << i));
    m->memcard_used[slot] = used;
  }
}

// Wipes the status text and the BIOS rebuild flag among others, so launcher_model_init writes its
// status message and refreshes the BIOS status after this call, not before.
void reset_page_state(LauncherModel* m) {
  m->view = 0;
  m->exit_action = 0;
  m->config_player = 0;
  m->setup_open = 0;
  m->toolchain_step_done = 1;
  m->toolchain_download = 1;
  m->toolchain_present = 0;
  m->toolchain_update_available = 0;
  m->toolchain_update_skipped = 0;
  m->toolchain_installed_version[0] = 0;
  m->toolchain_available_version[0] = 0;
  m->toolchain_zip[0] = 0;
  m->bios_needs_rebuild = 0;
  m->bios_confirm_open = 0;
  m->bios_pending_path[0] = 0;
  m->bios_regen_from_setup = 0;
  m->bios_previous_path[0] = 0;
  m->bios_play_prompt = 0;
  m->job_running = 0;
  m->job_phase = 0.0f;
  m->job_progress = -1.0f;
  m->job_title[0] = 0;
  m->job_text[0] = 0;
  m->status_text[0] = 0;
  m->build_done = 0;
  m->relaunch_path[0] = 0;
}

// Reads setup_open, so the decision to open the setup must already be made. The toolchain step is
// left undone only while the setup is open; otherwise it counts as done even if the toolchain is
// missing.
void settle_toolchain_step(LauncherModel* m) {
  if (!m->offers_toolchain) {
    m->toolchain_step_done = 1;
    m->toolchain_present = 1;
    return;
  }
  // A game that offers a toolchain but gives no ready callback is treated as not having it
  // installed.
  m->toolchain_present = m->toolchain_ready && m->toolchain_ready() ? 1 : 0;
  if (!m->toolchain_present) {
    m->toolchain_update_available = 0;
    m->toolchain_available_version[0] = 0;
    m->toolchain_step_done = m->setup_open ? 0 : 1;
    return;
  }
  if (m->toolchain_update_check) {
    char installed[64] = {};
    char available[64] = {};
    // A false result means no update is on offer, but the callback may still have filled in the
    // version strings, and those are kept for display. The buffers start out empty so that an
    // untouched one can be recognised.
    if (m->toolchain_update_check(installed, sizeof installed, available, sizeof available)) {
      m->toolchain_update_available = 1;
      lm_copy(m->toolchain_installed_version, installed);
      lm_copy(m->toolchain_available_version, available);
    } else {
      if (installed[0]) lm_copy(m->toolchain_installed_version, installed);
      if (available[0]) lm_copy(m->toolchain_available_version, available);
    }
  }
  // With the toolchain present, only an update that has not been skipped holds the step open.
  // reset_page_state has just cleared the skip, so an update found at start is shown if the setup
  // is open.
  m->toolchain_step_done =
      !m->setup_open || !(m->toolchain_update_available && !m->toolchain_update_skipped) ? 1 : 0;
}

// Indexed by button row, so the order has to match the order of the profile's buttons.
// seed_binding_cells counts on exactly 12 entries.
const char* const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                     "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Without a profile 12 rows are filled; a profile without buttons leaves the cells empty. With 16
// buttons, player one's keys get defaults in rows 0 to 11 and "(unbound)" in rows 12 to 15. More
// than 24 buttons are cut to 24.
void seed_binding_cells(LauncherModel* m) {
  int n = 12;
  if (m->profile) {
    if (m->profile->button_count < 1) return;
    n = m->profile->button_count > 24 ? 24 : m->profile->button_count;
  }
  for (int r = 0; r < n; ++r) {
    lm_copy(m->key_cells[0][r], r < 12 ? kP1Defaults[r] : "(unbound)");
    lm_copy(m->key_cells[1][r], "(unbound)");
    lm_copy(m->pad_cells[0][r], "(unbound)");
    lm_copy(m->pad_cells[1][r], "(unbound)");
  }
}

}  // namespace

// Builds the whole model in an order that matters: descriptor, settings, limits, console profile,
// start image, page state, BIOS status, and last the setup and its toolchain step, which depend on
// those before. A null config or null settings leave workable defaults.
void launcher_model_init(LauncherModel* model, const LauncherSettings* settings,
                         const RecompLauncherCConfig* config, const char* rom_path) {
  if (!model) return;
  LauncherModel* m = model;
  // Wipes the model as raw bytes, so it may hold plain data only. The settings and the start path
  // passed in must not point into this model, or they would be erased before they are read.
  memset(m, 0, sizeof *m);
  const RecompLauncherCConfig* c = config;
  if (!c) {
    m->players = 2;
    m->region = "";
    m->title = "Unknown Game";
    m->media_noun = "ROM";
    m->aspect_label = "Aspect ratio";
    m->credits = "Credits have not been supplied for this title.";
  } else {
    copy_descriptor(m, c);
  }

  if (settings) {
    m->settings = *settings;
    // The view count comes from copy_descriptor. It is 0 when netplay is off, and then any stored
    // view falls back to 0.
    if (m->settings.netplay_view < 0 || m->settings.netplay_view >= m->netplay_view_count)
      m->settings.netplay_view = 0;
  }
  // The stored disc number counts from 1 and the index from 0. With 2 discs a stored 3 gives index
  // 1 and an unset 0 gives index 0; -1 means the game has no disc set.
  m->disc_index = m->disc_count > 0 ? lm_clamp(m->settings.selected_disc - 1, 0, m->disc_count - 1)
                                    : -1;
  normalise_settings(m, c);
  seed_netplay(m);
  if (c && c->defaults) {
    // Copied by value as the game gave them; the adjustments made to the stored settings are not
    // applied to these defaults.
    m->defaults_copy = *c->defaults;
    m->has_defaults = 1;
  }
  m->settings.adaptive_view = m->offers_adaptive_view && m->settings.adaptive_view ? 1 : 0;
  for (int slot = 0; slot < 2; ++slot)
    m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] >= 0 ? 1 : 0;

  int cap = 2;
  // The steps below that look at m->profile depend on this. The cap only lowers the player count:
  // 8 players with a cap of 2 become 2, while 1 player with a cap of 8 stays 1.
  m->profile = choose_profile(c, cap);
  if (cap == 0)
    m->players = 1;
  else
    m->players = m->players > 0 ? (m->players < cap ? m->players : cap) : 1;
  // Hosting needs room for a second player, even for a game with one local player.
  m->np_host_max_players = m->players < 2 ? 2 : m->players;

  repair_pad_modes(m);
  for (int port = 0; port < launcher_model_pak_ports(m); ++port) lm_inspect_tpak(m, port);
  normalise_aspect(m);
  normalise_rows(m);
  launcher_model_apply_renderer_settings(m);
  normalise_late_rows(m);

  const std::string start_image = pick_start_image(m, rom_path);
  inspect_memcards(m);
  reset_page_state(m);
  // A remembered image whose path does not fit was refused above; the status line says why.
  if (const std::string too_long = launcher_path_too_long(start_image); !too_long.empty())
    lm_copy(m->status_text, too_long.c_str());
  // Has to follow reset_page_state, which clears bios_needs_rebuild, and come before the setup
  // decision below, which reads the result.
  launcher_model_refresh_bios_status(m);
  // After the start image: choosing an image or a BIOS takes the refusal away, the first one included.
  if (c) m->start_refusal = c->start_refusal;

  // Comes after reset_page_state, which would otherwise put the view back to 0.
  if (c && c->netplay_open_lobby && m->netplay_enabled) {
    m->view = 3;
    m->np_list_requested = 1;
  }
  m->np_lan_lobby = 0;
  m->np_lan_address[0] = 0;
  const RecompLauncherCNetplayCallbacks* np = m->netplay;
  // When the launcher opens while a lobby is already joined, the lobby's own values replace those
  // from seed_netplay. A callback that is not given leaves the seeded value in place.
  if (np && np->in_lobby && np->in_lobby(np->user_data)) {
    if (c && !lm_empty(c->netplay_lan_address)) {
      m->np_lan_lobby = 1;
      lm_copy(m->np_lan_address, c->netplay_lan_address);
    }
    if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(np->user_data) ? 1 : 0;
    if (np->input_delay) {
      const int delay = np->input_delay(np->user_data);
      // A delay below 2 is replaced by the default 6, not raised to 2; a delay of 4 stays 4.
      m->np_input_delay = delay < 2 ? 6 : delay;
    }
  }

  // A BIOS that only needs a rebuild does not open the setup by itself;
  // launcher_model_bios_blocks_play reports that case instead. A missing image, an image without a
  // known size, a rejected BIOS or the game's force flag does.
  if (m->setup_enabled)
    m->setup_open = !m->rom_loaded || strcmp(m->rom_size_label, "--") == 0 ||
                    (m->bios_required && !m->bios_ok && !m->bios_needs_rebuild) ||
                    (c && c->force_setup);
  settle_toolchain_step(m);
  // Must follow settle_toolchain_step, which decides whether the toolchain is present. An empty
  // hint leaves the job text blank.
  if (m->offers_toolchain && !m->toolchain_present && c && c->toolchain_hint) {
    const char* hint = c->toolchain_hint();
    if (!lm_empty(hint)) lm_copy(m->job_text, hint);
  }

  seed_binding_cells(m);
  for (auto& cell : m->hotkey_cells) cell[0] = 0;
}
