// The game's start options: the only game-specific knowledge the generic front end receives.
#pragma once
#include <memory>

#include "common/types.h"

namespace halvern {

struct GbaNetplayHost;
struct TouchInputFrame;

// Filled (zeroed first) before every resize-driven view update.
struct ViewPolicy {
  u8 native_view;
  u8 anchor_top;
};

using ViewPolicyFn = void (*)(ViewPolicy* policy);
using ViewMarginsFn = void (*)(u32 left, u32 right);
using FrameStartFn = void (*)(const void* frame_start_record);
using TouchHandlerFn = u16 (*)(const TouchInputFrame* frame);
using HostOverlayFn = void (*)(void* overlay);
using GameCommandAppendFn = void (*)(void* context, const char* text);
using GameCommandFn = bool (*)(const char* line, GameCommandAppendFn append, void* context);
// Called as writer(append, user); appends one JSON value, each call adding length bytes.
using DiagnosticsWriterFn = void (*)(void (*append)(void* user, const char* data, u64 length), void* user);
using SolarProviderFn = int (*)();

// Plain record: every field zero or null unless the game sets it. Lives on main's stack for the run.
struct RunOptions {
  std::shared_ptr<GbaNetplayHost> netplay;
  const char* title = nullptr;
  const char* rom_sha1 = nullptr;
  u32 rom_crc32 = 0;
  u16 max_view_width = 0;
  u16 resize_max_width = 0;
  u16 resize_max_height = 0;
  bool resize_capable = false;
  bool view_density_default = false;
  float view_density_factor = 0.0f;
  ViewPolicyFn view_policy = nullptr;
  bool suspend_resume = false;
  bool resizable_window = false;
  bool fps_readout = false;
  bool assist_tools_gated = false;
  bool assist_tools_default = false;
  u8 fast_forward_default = 0;
  u8 rewind_seconds = 0;
  u8 rewind_interval = 0;
  ViewMarginsFn on_view_margins = nullptr;
  FrameStartFn on_frame_start = nullptr;
  TouchHandlerFn touch_handler = nullptr;
  u32 touch_claims = 0;
  s32 touch_pad_mode = 0;
  HostOverlayFn host_overlay = nullptr;
  GameCommandFn game_command = nullptr;
  DiagnosticsWriterFn diagnostics_writer = nullptr;
  bool solar_sensor = false;
  SolarProviderFn solar_provider = nullptr;
  float gyro_calibration = 0.0f;
  const char* region = nullptr;
  const char* config_name = nullptr;
  const char* config_ini_path = nullptr;
  const char* keybinds_ini_path = nullptr;
  const char* rom_cfg_path = nullptr;
  const char* bios_cfg_path = nullptr;
  const char* save_path = nullptr;
  // The run neither reads nor writes rom.cfg and bios.cfg beside the program: a program other
  // than the game (the demo) must not hand its images to the game's launcher.
  bool no_path_files = false;

  // Read only by the launcher preboot.
  bool rom_patch_support = false;
  const char* rom_patch_hint = nullptr;
  const char* rom_patch_sha1 = nullptr;
  const char* launcher_rom_sha1 = nullptr;
  u64 launcher_rom_size = 0;  // the expected cartridge's size, named when an image is refused
  const char* boxart_path = nullptr;
  bool widescreen_capable = false;
  bool adaptive_view_capable = false;
  bool has_gyro = false;
  u8 sharp_filter_capable = 0;
  u8 sharp_filter_default = 0;
  u8 affine_filter_capable = 0;
  u8 affine_filter_default = 0;
  u16 widescreen_width = 0;
  const char* const* view_mode_labels = nullptr;
  const u16* view_mode_widths = nullptr;
  s32 view_mode_count = 0;
  const void* launcher_reserved = nullptr;
};

}  // namespace halvern
