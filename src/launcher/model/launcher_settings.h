// The launcher's persisted settings block and the config.ini key table some consoles keep it in.
#pragma once
#include <cstddef>
#include <cstdint>

struct RecompLauncherCConfig;

// One plain record: the host persists it, the launcher edits its copy in the model and hands it
// back. Switches are int32 (nonzero = on); texts are inline NUL-terminated buffers.
struct LauncherSettings {
  // Display
  int32_t window_scale;        // 1..6 on the pages, the file accepts up to 8
  int32_t fullscreen;          // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect_ratio;
  int32_t linear_filter;
  int32_t sharp_filter;
  int32_t affine_filter;
  int32_t frame_blend;
  int32_t output_method;       // 0 SDL, 1 SDL-Software, 2 OpenGL
  char shader_path[512];
  int32_t aspect_index;        // view-mode / aspect index
  int32_t vsync_mode;          // 1 on, 2 off, 3 adaptive
  int32_t renderer_index;
  char renderer_id[64];
  int32_t widescreen;
  int32_t adaptive_view;
  int32_t ws_cells;            // 0 means 8, else 1..16
  int32_t window_width;        // 960, 1280, 1600, 1920
  int32_t display_layout;
  int32_t supersampling;       // 1..4
  int32_t antialiasing;        // 0, 2, 4, 8
  int32_t texture_filter;      // 0 nearest, 1 bilinear
  int32_t fmv_filter;          // 1 nearest, 2 bilinear, 3 sharp, 4 bicubic
  int32_t screen_kind;
  int32_t scanlines_on;
  int32_t scanline_strength;   // 1..100
  int32_t frame_interp;
  int32_t interp_fps;          // 0 display refresh, 90, 120, 144, 165, 240
  int32_t geometry_correction;
  int32_t perspective_texturing;
  int32_t integer_scale;
  int32_t hdpack_enabled;
  char hdpack_dir[512];

  // Sound
  int32_t spu_hq;
  int32_t audio_enabled;
  int32_t audio_freq;          // Hz
  int32_t volume;              // 0..100
  char audio_device[128];      // empty = system default
  int32_t msu1_enabled;
  char msu1_dir[512];

  // Run
  int32_t skip_fmv;
  int32_t turbo_loads;
  int32_t run_ahead;           // 0..4
  int32_t rewind_enabled;
  int32_t rewind_depth;
  int32_t rewind_interval;
  int32_t language;
  int32_t skip_launcher;
  char toolchain_sha256[65];   // pinned digest of the toolchain download; empty: install by hand

  // Players
  int32_t input_source[8];     // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone[8];         // percent 0..100
  int32_t pad_mode[8];
  int32_t pad_device_index[8]; // controller index + 1, 0 none
  char pad_guid[8][40];
  int32_t mouse_enabled;
  float mouse_sensitivity;
  int32_t mouse_invert_x;
  int32_t mouse_invert_y;
  int32_t mouse_binds[3];      // -1 unbound
  float gyro_sensitivity;
  int32_t virtual_stylus;      // 0 or more = on, negative = off
  int32_t multitap;
  int32_t multitap_analog;
  int32_t key_binds[8][24];    // SDL scancodes
  int32_t pad_binds[8][24];    // controller codes
  int32_t assist_tools;
  int32_t fast_forward_multiplier;
  int32_t assist_keys[8];      // 0 rewind, 1 fast-forward, ...
  int32_t assist_pads[8];

  // Media
  char bios_path[512];
  int32_t selected_disc;       // 1-based
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t tpak_enabled[4];     // >0 on, <0 off, 0 on when a ROM is set
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char rom_patch_source[512];  // the unpatched image the patch was applied to
  char rom_patch_sha1[41];     // lower-case hex of the patched image
  char rom_patch_crc32[9];     // "%08x" of the patched image

  // Solar sensor
  char solar_zip[16];
  char solar_country[8];
  int32_t solar_source;        // 0 live, 1 fixed
  int32_t solar_manual_step;   // 0..8
  int32_t solar_full_sun;      // W/m^2, 300..1200

  // Netplay and identity
  char netplay_player_name[64];
  alignas(4) uint8_t netplay_match_start[236]; // the netplay service's match-start record
  int32_t netplay_view;
  char identity_name[64];
};

// kSettings: one config.ini key per row.
enum LauncherSettingType : int32_t {
  kLsInteger = 0,
  kLsSwitch,
  kLsText,
  kLsOutputMethod,
  kLsVsync,
  kLsDisplayAspect,
};

// Descriptor flag a row needs (none, or one of the offer switches).
enum LauncherSettingCond : int32_t {
  kLsCondNone = 0,
  kLsCondShader,
  kLsCondAspect,
  kLsCondFrameBlend,
  kLsCondVsync,
  kLsCondRenderer,
  kLsCondMsu1,
  kLsCondRunAhead,
  kLsCondRewind,
};

struct LauncherSettingRow {
  const char* section;
  const char* key;
  size_t offset;  // of the field inside LauncherSettings
  size_t width;   // field width in bytes
  LauncherSettingCond cond;
  LauncherSettingType type;
  int32_t min;
  int32_t max;
};

extern const LauncherSettingRow kSettings[26];

extern "C" {
// 1 when the descriptor's platform label is "SUPER QUORVANE" (any case).
int launcher_settings_supported(const RecompLauncherCConfig* config);
// Fills the block from config.ini for the consoles that keep it there; nothing otherwise.
void launcher_settings_load(LauncherSettings* settings, const RecompLauncherCConfig* config);
// Writes the keys whose values differ between the two blocks.
void launcher_settings_save(const LauncherSettings* current, const LauncherSettings* baseline,
                            const RecompLauncherCConfig* config);
}
