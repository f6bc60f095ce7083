// The run's settings record and the readers of the command line and the environment.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"
#include "gba/cartridge/header/save_type.h"
#include "runtime/frontend/run_options.h"

namespace halvern {

// The retail BIOS digest this build expects (lower-case hex), a build setting; tests that need
// a BIOS of their own accepted as the retail one point g_retail_bios_sha1 at its digest.
extern const char* g_retail_bios_sha1;
const char* retail_bios_sha1();

struct Args {
  std::string config_path = "game.toml";
  std::string short_name;
  std::string bios_path;
  std::string bios_sha1 = retail_bios_sha1();
  u32 bios_crc32 = 0;
  std::string rom_path;
  std::string rom_sha1;
  u32 rom_crc32 = 0;
  std::string save_path;
  std::optional<gba::SaveType> save_type;
  u64 save_size = 0;
  s32 steps = 16;
  s32 frames = -1;
  s32 scale = 3;
  s32 tcp = 0;
  bool steps_set = false;
  bool frames_set = false;
  bool window_explicit = false;
  bool quiet = false;
  bool window = false;
  std::string dump_bmp;
  std::string dump_png;
  std::string load_state;
  std::string screen;
  s32 fullscreen = 0;
  s32 volume = 100;
  bool linear_filter = false;
  bool sharp_filter = false;
  bool affine_filter = false;
  float gyro_sensitivity = 0.25f;
  bool shadow = false;
  bool bios_hle = false;
  bool keep_intro = false;
  s32 skip_intro = -1;
  s32 view_width = 240;
  bool resize_view = false;
  bool touch_emulation = false;
  bool view_density = false;
  float view_zoom = 1.0f;
  s32 tcp_observe = 0;
};

struct CliValueFlag {
  u64 length;
  const char* text;
};

// Flags that take a value: the pre-scan skips their values and parse_cli refuses any other.
inline constexpr CliValueFlag kCliValueFlags[] = {
    {8, "--config"},        {6, "--bios"},          {5, "--rom"},
    {11, "--bios-sha1"},    {10, "--rom-sha1"},     {11, "--rom-crc32"},
    {7, "--steps"},         {8, "--frames"},        {7, "--scale"},
    {5, "--tcp"},           {13, "--tcp-observe"},  {10, "--dump-bmp"},
    {10, "--dump-png"},     {12, "--load-state"},   {12, "--view-width"},
    {12, "--widescreen"},   {6, "--save"},          {11, "--save-path"},
    {18, "--gyro-sensitivity"}, {14, "--sharp-filter"}, {15, "--linear-filter"},
    {15, "--affine-filter"}, {8, "--screen"},       {8, "--volume"},
};

bool is_cli_value_flag(std::string_view flag);

std::string trim(std::string_view text);
std::string lower_ascii(std::string text);
// strtol with base 0, the whole text required, saturating at the 32-bit range; out written on success.
bool parse_int(std::string_view text, s32* out);
// Optional 0x, then hexadecimal up to 0xFFFFFFFF; anything else gives 0.
u32 parse_hex_u32(const std::string& text);

// The defaults that the start options supply (short name, expected ROM digests).
void apply_run_options(Args* args, const RunOptions& options);
// config_path from "--config <path>" or a bare argument; the last one wins.
void prescan_config_path(int argc, char** argv, Args* args);
// The command line; argv[0] is skipped. error may be null.
bool parse_cli(int argc, char** argv, Args* args, std::string* error);

// Environment switches and values that beat every other source. The run set-up applies the BIOS
// group before choosing the BIOS back end and the view group before fixing the view; the whole
// set is both.
void apply_bios_env_overrides(Args* args);
void apply_view_env_overrides(Args* args);
void apply_env_overrides(Args* args);
// The requested view width after HALVERN_VIEW_WIDTH and HALVERN_WIDESCREEN. An invalid
// HALVERN_VIEW_WIDTH fills warning (the caller prints it unless quiet).
s32 env_view_width_request(s32 request, std::string* warning);

// Defaults, start options, pre-scan, configuration file with overlays and command line, in that
// order. A configuration file that does not exist is no error. false: error holds the reason.
bool settle_run_settings(int argc, char** argv, const RunOptions& options, Args* args, std::string* error);

}  // namespace halvern
