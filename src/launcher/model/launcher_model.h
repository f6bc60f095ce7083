// Model room: the descriptor a game hands over, the view-model the pages draw, the settings block,
// profiles, the background job and the path files. No window, no ImGui: the pages read it and
// ask it to change. It may use the utilities and services rooms.
//
// The launcher's game descriptor, console profiles and view-model, with the model operations.
// Everything here runs on the launcher's UI thread except the one background job, which meets the
// UI only through g_prep_job under g_prep_lock.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "launcher/model/launcher_settings.h"

struct LauncherModel;
struct LauncherPrepJob;
// Defined with the netplay and mod pages.
struct RecompLauncherCNetplayCallbacks;
struct RecompLauncherCModCallbacks;

// ---------------------------------------------------------------------------------------------
// Records a game's callbacks fill

// Answer of a BIOS-verify callback. The callback clears it before writing.
struct RecompLauncherCBiosVerify {
  int32_t accepted;
  int32_t advisory;       // the message is a warning whatever the verdict
  char message[160];      // at most 159 characters
  int32_t needs_rebuild;  // valid, but usable only after a rebuild
};

// Identification of a disc image (identify_disc, or the profile's own identify function).
struct LauncherDiscInfo {
  char serial[16];
  char region[8];
  int32_t identified;   // the image carried a readable header
  int32_t verdict;      // 1 verified, 2 verified with warnings, 3 failed, other: not recognised
  int32_t track_count;
  int32_t track_check;  // nonzero good
  char title[65];       // the disc's name
  char message[160];    // track note
  int32_t sbi_state;    // 0..2
};

// Filled by inspect_memcard.
struct LauncherMemcardInfo {
  int32_t ok;
  int32_t reserved;
  uint8_t block_used[15];
};

// Filled by inspect_pak.
struct LauncherPakInfo {
  uint32_t reserved;
  char title[96];
  char detail[32];
  char cart_id[16];
  uint32_t cart_kind;   // 1..4 pick a cartridge icon, others the generic one
};

// Progress callback handed to the job callbacks: (job, fraction or negative, optional text).
typedef void (*LauncherProgressFn)(void* job, float fraction, const char* text);

typedef int (*LauncherIdentifyDiscFn)(const char* path, LauncherDiscInfo* out);
typedef int (*LauncherConvertSbiFn)(const char* disc_path, const char* sbi_path, char* out,
                                    size_t out_size, char* message, size_t message_size);
typedef int (*LauncherInspectMemcardFn)(const char* card_path, LauncherMemcardInfo* out);
typedef int (*LauncherInspectPakFn)(const char* gb_rom, const char* save_path,
                                    LauncherPakInfo* out);
typedef int (*LauncherVerifyBiosFn)(const char* path, RecompLauncherCBiosVerify* out);
typedef int (*LauncherPrepareDiscFn)(const char* input, char* out, size_t out_size, char* error,
                                     size_t error_size);
typedef int (*LauncherJobFn)(const char* input, char* out, size_t out_size, char* error,
                             size_t error_size, LauncherProgressFn progress, void* job);
typedef int (*LauncherEnsureToolchainFn)(int mode, const char* zip, char* error,
                                         size_t error_size, LauncherProgressFn progress,
                                         void* job);
typedef int (*LauncherToolchainReadyFn)(void);
typedef int (*LauncherToolchainUpdateFn)(char* installed, size_t installed_size, char* available,
                                         size_t available_size);
typedef const char* (*LauncherToolchainHintFn)(void);
typedef void (*LauncherPersistPathsFn)(void* user_data, const char* rom_path,
                                       const char* bios_path);
typedef void (*LauncherPersistDiscsFn)(void* user_data, const char* const* disc_paths, int count,
                                       const char* bios_path);

// One entry of a game's disc table.
struct RecompLauncherCDisc {
  int32_t number;            // 0 or less: position + 1
  const char* label;         // empty: "Disc %d"
  const char* default_path;  // used while the user chose none
};

// ---------------------------------------------------------------------------------------------
// The game descriptor: filled by a game from zero, read-only to the launcher.
struct RecompLauncherCConfig {
  const char* title;
  const char* region;
  uint32_t rom_crc32;
  int has_rom_crc32;
  const uint8_t (*rom_sha256)[32];
  size_t rom_sha256_count;
  const char* const* rom_sha1;
  size_t rom_sha1_count;
  int offers_widescreen;
  int players;
  int offers_msu1;
  const char* msu1_patch_note;
  const char* msu1_patch_path;
  const char* save_path;
  const char* platform;
  const char* system_id;
  const char* config_path;
  const char* binds_path;
  int offers_pad_modes;
  int pad_mode_per_player;
  int fixed_pad_mode;
  int hide_controller_panel;
  int aspect_mask;
  int offers_window_size;
  int offers_renderer;
  int offers_supersampling;
  int offers_antialiasing;
  int offers_texture_filter;
  int offers_screen_kind;
  int offers_frame_interp;
  int offers_spu_hq;
  int offers_skip_fmv;
  int reserved_flag;
  int reserved_int;
  int bios_required;
  int offers_deadzone_pct;
  const char* media_noun;
  const char* const* languages;
  int language_count;
  LauncherIdentifyDiscFn identify_disc;
  LauncherInspectMemcardFn inspect_memcard;
  const char* boxart_path;
  const char* const* view_mode_labels;
  int view_mode_count;
  int view_mode_experimental;
  const char* const* audio_devices;
  int audio_device_count;
  const char* const* renderer_labels;
  int renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  int pak_ports;
  LauncherInspectPakFn inspect_pak;
  int hide_bindings;
  int offers_mouse;
  int offers_integer_scale;
  int offers_hdpack;
  const char* password_text_path;
  const char* password_text_label;
  const char* password_save_path;
  const char* password_label;
  int password_file_size;
  int password_offset;
  int offers_zapper;
  int offers_solar;
  int offers_adaptive_view;
  int netplay_enabled;
  const RecompLauncherCNetplayCallbacks* netplay;
  int netplay_open_lobby;
  const char* netplay_lan_address;
  int force_setup;
  LauncherVerifyBiosFn verify_bios;
  LauncherPrepareDiscFn prepare_disc;
  const char* setup_title;
  const char* setup_disc_note;
  const char* rom_sidecar;
  LauncherPersistPathsFn persist_paths;
  void* user_data;
  void* reserved_ptr;
  int offers_gyro;
  int offers_sharp_filter;
  int offers_affine_filter;
  const char* const* display_layouts;
  int display_layout_count;
  int generate_needs_image;
  const char* setup_step_note;
  const char* prepare_text;
  const char* prepared_text;
  LauncherJobFn prepare_disc_progress;
  LauncherJobFn rebuild;
  int build_after_prepare;
  int restart_after_build;
  const char* build_text;
  const char* built_text;
  LauncherJobFn fmv_optimize;
  const char* fmv_optimize_text;
  const char* fmv_optimized_text;
  LauncherJobFn fmv_timing;
  const char* fmv_timing_text;
  const char* fmv_timed_text;
  int build_required;
  int offers_toolchain;
  LauncherToolchainReadyFn toolchain_ready;
  LauncherEnsureToolchainFn ensure_toolchain;
  int offers_perspective;
  int offers_rewind;
  int offers_vsync;
  int setup_enabled;
  LauncherToolchainUpdateFn toolchain_update_check;
  LauncherToolchainHintFn toolchain_hint;
  const char* aspect_label;
  const char* aspect_tooltip;
  const LauncherSettings* defaults;
  int offers_assist;
  const char* assist_note;
  const char* credits;
  int bindings_in_settings;
  const char* const* assist_labels;
  int assist_count;
  int offers_identity;
  const char* identity_note;
  int offers_shader;
  int offers_fmv_filter;
  const int32_t* assist_default_keys;  // 8 entries
  const int32_t* assist_default_pads;  // 8 entries
  int fast_forward_min;
  int fast_forward_max;
  int offers_rom_patch;
  const char* rom_patch_hint;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  const RecompLauncherCDisc* discs;
  int disc_count;
  const char* icon_path;
  LauncherPersistDiscsFn persist_discs;
  int offers_stylus;
  LauncherConvertSbiFn convert_sbi;
  int offers_frame_blend;
  int offers_run_ahead;
  int reserved_int2;
  int opened_in_game;
  int offers_launcher_hotkey;
  int offers_scanlines;
  const char* const* netplay_views;
  int netplay_view_count;
  uint64_t rom_size;                 // the expected image's size in bytes; 0: not known
  const char* unknown_image_note;    // shown at the verdict of a build that accepts no image
  uint32_t save_size_max;            // the largest save file the game's chip takes; 0: no limit
  const char* start_refusal;         // why the game would not start; the launcher opened in its place
};

// ---------------------------------------------------------------------------------------------
// Console profiles

struct LauncherPadMode {
  int32_t id;
  const char* label;
  int32_t button_count;
};

struct LauncherSystemProfile {
  const char* id;             // "psx", "gba", ...
  int32_t kind;               // 1 = disc-based
  bool (*identify)(LauncherModel* model, LauncherDiscInfo* info);  // may be null
  const char* const* screen_kinds;
  int32_t screen_kind_count;
  const char* renderer_labels[2];
  uint8_t wide_cells;         // widescreen cells row offered
  uint32_t hotkey_mask;       // bit i: hotkey i shown
  // The 18 chords the game window itself starts with, shown while config.ini has no [KeyMap]
  // value; null: the launcher's own defaults.
  const char* const* hotkey_defaults;
  uint8_t sample_rate_hidden;
  const char* system_id;
  const char* pad_image;
  const char* pad_analog_image;
  const char* pad_digital_image;
  const char* brand_image;
  const char* wordmark_image;
  const char* const* dashboard_panels;  // null-terminated panel ids
  const char* const* settings_panels;
  const char* const* config_panels;
  int32_t key_slots;          // per button row, 0 counts as 1
  int32_t verify_kind;        // 1 = disc-based
  int32_t save_kind;          // 1 save file, 2 memory cards
  int32_t memcard_count;
  const char* const* media_patterns;
  int32_t media_pattern_count;
  const char* media_filter_label;
  const char* const* button_names;
  int32_t button_count;
  uint8_t offers_controller_bindings;
  const int32_t* grid_order;
  int32_t grid_cols;
  int32_t grid_rows;
  const LauncherPadMode* pad_modes;
  int32_t pad_mode_count;
  uint8_t per_player_pak;
  int (*memcard_probe)(LauncherModel* model, int slot, uint16_t* used);  // null in every profile
};

extern const LauncherSystemProfile kSystemProfilePsx;
extern const LauncherSystemProfile kSystemProfileSnes;
extern const LauncherSystemProfile kSystemProfileN64;
extern const LauncherSystemProfile kSystemProfileGenesis;
extern const LauncherSystemProfile kSystemProfileGba;
extern const LauncherSystemProfile kSystemProfileNes;
extern const LauncherSystemProfile kSystemProfileGbc;
extern const LauncherSystemProfile kSystemProfileGb;
extern const LauncherSystemProfile kSystemProfileNds;
extern const LauncherSystemProfile kSystemProfile_smsgg;
extern const LauncherSystemProfile kSystemProfile_vb;

// One of this machine's addresses as the netplay service reports it.
struct LauncherNpAddress {
  char address[64];
  char label[64];
};

// ---------------------------------------------------------------------------------------------
// The view-model. bool8 fields are uint8_t 0/1.
struct LauncherModel {
  // 1. Descriptor copy, part one
  const char* title;
  const char* region;
  const char* platform;
  const char* rom_sidecar;
  uint8_t offers_widescreen;
  uint8_t offers_msu1;
  const char* msu1_prompt;
  const char* msu1_patch_path;
  uint8_t msu1_offer;
  uint8_t msu1_answered;
  uint8_t has_save;
  const char* save_path;
  uint32_t save_size_max;
  uint8_t solar_available;
  uint8_t opened_in_game;
  uint8_t offers_launcher_hotkey;
  uint8_t offers_integer_scale;
  uint8_t offers_hdpack;
  const char* password_text_path;
  const char* password_title;
  const char* password_save_path;
  const char* password_label;
  int32_t password_file_size;
  int32_t password_offset;
  char password[128];
  uint8_t offers_zapper;
  uint8_t zapper_mouse;
  uint8_t zapper_crosshair;
  uint16_t memcard_used[2];
  uint8_t memcard_created[2];
  uint8_t memcard_ok[2];
  uint8_t memcard_inspected[2];
  LauncherIdentifyDiscFn identify_disc;
  LauncherConvertSbiFn sbi_convert;
  LauncherInspectMemcardFn inspect_memcard;
  LauncherVerifyBiosFn verify_bios;
  LauncherPersistPathsFn persist_paths;
  LauncherPersistDiscsFn persist_discs;
  void* user_data;

  // 2. Setup copy (only with setup_enabled, except the FMV jobs)
  LauncherPrepareDiscFn prepare_disc;
  LauncherJobFn prepare_disc_progress;
  LauncherJobFn rebuild;
  LauncherJobFn fmv_optimize;
  LauncherJobFn fmv_timing;
  const char* setup_title;
  const char* setup_disc_note;
  const char* setup_step_note;
  const char* prepare_text;
  const char* prepared_text;
  const char* build_text;
  const char* built_text;
  const char* fmv_optimize_text;
  const char* fmv_optimized_text;
  const char* fmv_timing_text;
  const char* fmv_timed_text;
  uint8_t generate_needs_image;
  uint8_t build_after_prepare;
  uint8_t restart_after_build;
  uint8_t build_required;
  uint8_t offers_toolchain;
  LauncherToolchainReadyFn toolchain_ready;
  LauncherEnsureToolchainFn ensure_toolchain;
  LauncherToolchainUpdateFn toolchain_update_check;
  uint8_t build_done;
  char relaunch_path[512];

  // 3. Descriptor copy, part two
  const char* boxart_path;
  int32_t pak_ports;
  LauncherInspectPakFn inspect_pak;
  LauncherPakInfo pak_info[4];
  uint8_t pak_inspected[4];
  const char* const* audio_devices;
  int32_t audio_device_count;
  const char* const* renderer_labels;
  int32_t renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  uint8_t hide_bindings;
  uint8_t offers_mouse;
  uint8_t offers_gyro;
  uint8_t offers_sharp_filter;
  uint8_t offers_affine_filter;
  uint8_t offers_frame_blend;
  uint8_t offers_run_ahead;
  uint8_t offers_shader;
  uint8_t netplay_enabled;  // netplay effective
  const char* const* netplay_views;
  int32_t netplay_view_count;
  uint8_t setup_enabled;
  const RecompLauncherCNetplayCallbacks* netplay;
  const RecompLauncherCModCallbacks* mods;  // nothing here sets it

  // 4. Mod page state
  int32_t mod_selected_feature;
  int32_t mod_selected_package;
  uint8_t mod_page;  // 0 features, 1 packages
  char mod_search[96];
  char mod_status[256];

  // 5. ROM PATCH state
  uint8_t offers_rom_patch;
  const char* rom_patch_hint;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  char rom_patch_status[256];
  char patched_rom_path[512];
  char patched_rom_sha1[41];

  // 6. Descriptor copy, part three
  const char* const* view_mode_labels;
  int32_t view_mode_count;
  uint8_t view_mode_experimental;
  const char* aspect_label;
  const char* aspect_tooltip;
  uint8_t offers_adaptive_view;
  const char* const* display_layouts;
  int32_t display_layout_count;
  uint8_t offers_assist;
  const char* assist_note;
  uint8_t offers_stylus;
  uint8_t bindings_in_settings;
  const char* const* assist_labels;
  int32_t assist_count;
  const char* credits;      // the descriptor's text, or the "not supplied" line
  uint8_t credits_given;    // the descriptor gave a text: the dashboard offers "Credits"
  int32_t fast_forward_min;
  int32_t fast_forward_max;
  int32_t assist_default_keys[8];
  int32_t assist_default_pads[8];
  int32_t players;
  uint32_t rom_crc32;
  int32_t has_rom_crc32;
  const uint8_t (*rom_sha256)[32];
  size_t rom_sha256_count;
  const char* const* rom_sha1;
  size_t rom_sha1_count;
  uint8_t offers_pad_modes;
  uint8_t pad_mode_per_player;
  int32_t fixed_pad_mode;
  uint8_t hide_controller_panel;
  int32_t aspect_mask;
  uint8_t offers_window_size;
  uint8_t offers_renderer;
  uint8_t offers_supersampling;
  uint8_t offers_antialiasing;
  uint8_t offers_texture_filter;
  uint8_t offers_fmv_filter;
  uint8_t offers_screen_kind;
  uint8_t offers_scanlines;
  uint8_t offers_frame_interp;
  uint8_t offers_spu_hq;
  uint8_t offers_rewind;
  uint8_t offers_vsync;
  uint8_t offers_skip_fmv;
  uint8_t reserved_flag;
  uint8_t offers_perspective;
  uint8_t bios_required;
  uint8_t offers_deadzone_pct;
  uint8_t offers_identity;
  const char* identity_note;
  const char* media_noun;
  const char* const* languages;
  int32_t language_count;

  // 7. Console and image
  const LauncherSystemProfile* profile;
  uint8_t rom_loaded;
  char rom_path[512];
  char rom_sha1_hex[41];
  char rom_name[128];
  char rom_size_label[48];
  uint8_t crc32_ok;
  uint8_t sha256_ok;
  uint8_t sha1_ok;
  uint8_t rom_sidecar_skip;  // the cartridge path file is not written at commit
  uint64_t rom_size;               // expected size; 0: not known
  const char* unknown_image_note;  // set when the build accepts no image
  const char* start_refusal;       // why the game would not start, until another image or BIOS is chosen
  char rom_reason[192];      // "<file>: <reason>" for a loaded image that is refused
  const RecompLauncherCDisc* discs;
  int32_t disc_count;
  int32_t disc_index;        // -1 when none
  int32_t disc_number;       // number of the selected disc, 0 without a table
  char disc_paths[8][512];
  char disc_labels[8][32];
  LauncherDiscInfo disc_info;

  // 8. The persisted settings block
  LauncherSettings settings;

  // 9. Defaults
  LauncherSettings defaults_copy;
  uint8_t has_defaults;
  uint8_t snes_title;

  // 10. Pages and prompts
  int32_t view;         // 0..9
  int32_t exit_action;  // 0 stay, 1 play, 2 quit, 3 restart
  int32_t config_player;
  uint8_t skip_prompt;
  uint8_t pgo_prompt;
  uint8_t fmv_timing_prompt;
  uint8_t setup_open;

  // 11. Toolchain step
  int32_t toolchain_step_done;
  uint8_t toolchain_download;
  uint8_t toolchain_present;
  uint8_t toolchain_update_available;
  uint8_t toolchain_update_skipped;
  char toolchain_installed_version[64];
  char toolchain_available_version[64];
  char toolchain_zip[512];

  // 12. BIOS state
  uint8_t bios_ok;
  uint8_t bios_advisory;
  uint8_t bios_needs_rebuild;
  char bios_status[256];
  uint8_t bios_confirm_open;
  char bios_pending_path[512];
  uint8_t bios_regen_from_setup;
  uint8_t bios_swap_active;
  char bios_previous_path[512];
  uint8_t bios_play_prompt;

  // 13. Job display
  uint8_t job_running;
  float job_phase;
  float job_progress;  // -1 indeterminate
  char job_title[128];
  char job_text[256];
  char status_text[256];

  // 14. Netplay state
  int32_t np_mode;  // 1 LAN / Direct IP, 2 online
  uint8_t np_lan_lobby;
  char np_lan_address[96];
  uint8_t np_lan_host;
  uint8_t np_list_requested;
  int32_t np_selected_lobby;
  char np_status[160];
  char np_lobby_url[256];
  char np_lobby_name[96];
  char np_host_password[64];
  char np_port_text[16];
  char np_host_address[64];
  char np_preferred_ip[64];
  LauncherNpAddress np_addresses[8];
  int32_t np_address_count;
  char np_public_ip[64];
  uint8_t np_public_ip_fetched;
  int32_t np_input_delay;
  int32_t np_input_prediction;
  uint8_t np_manual_delay;
  uint8_t np_manual_prediction;
  uint8_t np_prediction_mode;
  uint8_t np_rollback;
  int32_t np_host_max_players;
  int32_t np_seats;
  char np_name_edit[64];
  char np_name_error[128];
  char np_host_error[128];
  char np_join_password[64];
  char np_join_host[64];
  char np_join_port[16];
  char np_report_message_id[40];
  char np_report_player[64];
  int32_t np_report_reason;
  char np_report_note[512];
  char np_report_error[160];
  char np_chat_edit[2][256];  // 0 lobby, 1 server
  uint32_t np_chat_stamp[2];
  uint8_t np_chat_refocus[2];
  uint8_t np_name_open;
  uint8_t np_name_prompted;
  uint8_t np_host_open;
  uint8_t np_settings_open;
  uint8_t np_join_password_open;
  uint8_t np_join_direct_open;
  uint8_t np_automatch_open;
  uint8_t np_match_found_open;
  uint8_t np_report_open;
  uint8_t np_moderation_open;
  uint8_t np_lobby_settings_open;
  uint8_t restore_prompt;

  // 15. Pads and capture
  int32_t pad_device[8];
  char pad_name[8][64];
  uint8_t capturing;
  int32_t capture_row;
  int32_t capture_slot;
  uint8_t capture_pad;
  uint8_t map_all;
  uint8_t release_pending;
  int32_t map_all_step;
  uint8_t capture_mouse;
  uint8_t camera_capture;
  int32_t camera_row;
  uint8_t assist_capture;
  uint8_t hotkey_capture;
  int32_t hotkey_row;
  uint64_t capture_start_ms;

  // 16. Binding text cells
  char key_cells[8][24][32];
  char key_cells_alt[8][24][32];
  char pad_cells[8][24][32];
  char camera_cells[12][32];
  char hotkey_cells[18][32];
};

// ---------------------------------------------------------------------------------------------
// The background job

struct LauncherPrepJob {
  LauncherModel* model;  // null when no result is pending
  char input_path[512];
  char output_path[512];
  char error_text[256];
  char progress_text[256];
  char toolchain_zip[512];  // mode 0: the archive; download modes: where it is fetched to
  char toolchain_sha256[65];  // pinned digest a downloaded archive must have
  float fraction;        // -1 indeterminate
  int32_t kind;          // 0 prepare, 1 rebuild, 2 toolchain, 3 FMV optimise, 4 FMV timing
  int32_t toolchain_mode;  // 0 from zip, 1 download, 2 download an update
  int32_t ok;
  std::atomic<int32_t> done;  // published last, after the result fields
  int32_t progress_changed;
};

// The one job record and the lock guarding its progress and result fields.
extern LauncherPrepJob g_prep_job;
extern std::mutex g_prep_lock;
int prep_thread_main(LauncherPrepJob* job);
// Waits for a running job to end and takes its result into model (when it is the job's model),
// so no job outlives the launcher window.
void launcher_model_wait_job(LauncherModel* model);
// Whether model's job thread is still at work (waiting for it would block).
bool launcher_model_job_busy(const LauncherModel* model);
void prep_progress_cb(void* job, float fraction, const char* text);

// ---------------------------------------------------------------------------------------------
// Building and committing
void launcher_model_init(LauncherModel* model, const LauncherSettings* settings,
                         const RecompLauncherCConfig* config, const char* rom_path);
void launcher_model_commit(LauncherModel* model, LauncherSettings* settings);

// Media, discs and path files
void launcher_model_set_rom(LauncherModel* model, const char* path);
const char* launcher_model_rom_path(const LauncherModel* model);
const char* launcher_model_effective_rom_path(const LauncherModel* model);
int launcher_model_rom_verified(const LauncherModel* model);
// Why the loaded image is refused ("<file>: <reason>"); empty when it is not, or none was checked.
const char* launcher_model_rom_reason(const LauncherModel* model);
int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int i);
const char* launcher_model_disc_label(LauncherModel* model, int i);
const char* launcher_model_disc_path(const LauncherModel* model, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int i);
int launcher_model_disc_ready(const LauncherModel* model, int i);
int launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int i);
void launcher_model_set_disc_path(LauncherModel* model, int i, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* model);
void lm_persist_cart_rom(LauncherModel* model);
void lm_persist_setup_sidecars(LauncherModel* model);
int lm_try_cached_rom_name(const char* name, char* out, size_t out_size);
int lps_streq_ci(const char* a, const char* b);
int lm_same_cache_name(const char* a, const char* b);
int lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size);
void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value);
int lm_read_whole_file(const char* path, unsigned char** data, size_t* size);
size_t lm_path_stem(const char* path, char* out, size_t out_size);
// Copies through a temp file beside the target; 1 on success, the target untouched otherwise.
int lm_copy_file(const char* from, const char* to);
void lm_inspect_tpak(LauncherModel* model, int port);

// Navigation and defaults
void launcher_model_set_view(LauncherModel* model, int view);
void launcher_model_open_config(LauncherModel* model, int player);
int launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);

// Display, sound and run settings
void launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_set_scale(LauncherModel* model, int v);
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_set_run_ahead(LauncherModel* model, int n);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
int launcher_model_ws_cells_delta(LauncherModel* model, int d);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
int launcher_model_aspect_offered(const LauncherModel* model, int type);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
void launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);
void launcher_model_set_vsync(LauncherModel* model, int v);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
void launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int launcher_model_toggle_geometry_correction(LauncherModel* model);
int launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int p);
int launcher_model_scanline_strength_pct(const LauncherModel* model);
int launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
void launcher_model_toggle_spu_hq(LauncherModel* model);
void launcher_model_toggle_rewind_enabled(LauncherModel* model);
void launcher_model_cycle_rewind_depth(LauncherModel* model);
const char* launcher_model_rewind_depth_label(const LauncherModel* model);
void launcher_model_cycle_rewind_interval(LauncherModel* model);
const char* launcher_model_rewind_interval_label(const LauncherModel* model);
int launcher_model_toggle_skip_fmv(LauncherModel* model);
int launcher_model_toggle_turbo_loads(LauncherModel* model);
int launcher_model_cycle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
void launcher_model_set_fullscreen(LauncherModel* model, int v);
int launcher_model_toggle_fullscreen(LauncherModel* model);
void launcher_model_cycle_language(LauncherModel* model);
const char* launcher_model_language_label(const LauncherModel* model);
int launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
void launcher_model_volume_delta(LauncherModel* model, int d);
void launcher_model_cycle_freq(LauncherModel* model);
const char* launcher_model_freq_label(const LauncherModel* model);
const char* launcher_model_scale_label(const LauncherModel* model);

// Renderer
int launcher_model_renderer_offered(const LauncherModel* model);
int launcher_model_renderer_count(const LauncherModel* model);
const char* launcher_model_renderer_label_at(const LauncherModel* model, int i);
const char* launcher_model_renderer_label(const LauncherModel* model);
const char* launcher_model_renderer_id(const LauncherModel* model);
const char* launcher_model_renderer_note(const LauncherModel* model);
void launcher_model_set_renderer(LauncherModel* model, int i);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
void launcher_model_toggle_renderer(LauncherModel* model);
void launcher_model_apply_renderer_settings(LauncherModel* model);

// Input settings, captures and labels
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
int launcher_model_active_button_count(const LauncherModel* model, int player);
int launcher_model_cycle_player_src(LauncherModel* model, int player);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);
void launcher_model_set_deadzone(LauncherModel* model, int player, int value);
void launcher_model_set_source(LauncherModel* model, int player, int kind, int device,
                               const char* name, const char* guid);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float v);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int row, int v);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float v);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
void launcher_model_begin_capture(LauncherModel* model, int row);
void launcher_model_begin_capture_slot(LauncherModel* model, int row, int slot);
void launcher_model_begin_pad_capture(LauncherModel* model, int row);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int action, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int code);
void launcher_model_set_captured_pad(LauncherModel* model, int code);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int row);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int row);
void launcher_model_cancel_camera_capture(LauncherModel* model);
const char* launcher_model_player_src_label(const LauncherModel* model, int player);
int launcher_model_visible_player_count(const LauncherModel* model);
const char* launcher_button_name(int i);
const char* launcher_hotkey_name(int i);
const char* launcher_view_name(int i);

// BIOS state and prompts
void launcher_model_refresh_bios_status(LauncherModel* model);
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
int launcher_model_bios_blocks_play(const LauncherModel* model);
// Whether the console offers a way past a blocking BIOS (a BIOS of its own or a rebuild); without
// one the frame never opens the play prompt, whose offers would mean nothing there.
int launcher_model_bios_play_offers(const LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
int launcher_model_setup_needs_bios_regen(const LauncherModel* model);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
int launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);

// First-run setup and jobs
int launcher_model_setup_media_confirm_only(const LauncherModel* model);
int launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
int launcher_model_can_launch(const LauncherModel* model);
int launcher_model_netplay_disc_ok(const LauncherModel* model);
int launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);
void launcher_model_poll_prepare_disc(LauncherModel* model);

// Media and peripheral settings
int launcher_model_memcard_blocks_used(LauncherModel* model, int slot);
void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path);
void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int slot);
int launcher_model_multitap_available(const LauncherModel* model);
int launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);
int launcher_model_virtual_stylus_available(const LauncherModel* model);
int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);
int launcher_model_pak_ports(const LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
int launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);
void launcher_model_set_audio_device(LauncherModel* model, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* model);
void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);
void launcher_model_toggle_msu1(LauncherModel* model);
void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int v);
void launcher_model_set_solar_manual_step(LauncherModel* model, int v);
void launcher_model_set_solar_full_sun(LauncherModel* model, int v);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir);
void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// ROM PATCH box and password
void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
int launcher_model_prepare_rom_patch(LauncherModel* model);
void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
