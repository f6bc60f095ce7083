// The launcher preboot: filters the launcher switches, decides whether the launcher window shows,
// hands it the game's descriptor and settings, and turns PLAY back into arguments and path files.
#include "game/game_launcher_boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/file_io.h"
#include "game/game_boot.h"
#include "gba/bios/gba_bios.h"
#include "gba/cartridge/header/rom_header.h"
#include "launcher/frame/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/util/launcher_paths.h"
#include "runtime/frontend/game_config.h"
#include "runtime/frontend/netplay_host.h"
#include "runtime/frontend/save_config.h"

namespace fs = std::filesystem;

namespace halvern_seam {

namespace {

// The order matters: entry 0 pairs with assist_keys[0] and assist_pads[0], entry 1 with index 1,
// and chosen_settings reads them back as rewind and fast-forward in that order.
const char* const kAssistBindings[2] = {"Rewind", "Fast-forward"};
// The first two keys here and the first two pads below repeat what seam_config_initial() gives a
// new config.ini (30 and 31, 109 and 111). Change both places together, or the launcher's defaults
// and a fresh configuration disagree.
const s32 kAssistDefaultKeys[8] = {30, 31, 0, 0, 0, 0, 0, 0};
const s32 kAssistDefaultPads[8] = {109, 111, 0, 0, 0, 0, 0, 0};
const char kAssistNote[] =
    "Rewind returns to a recent point kept in memory. Fast-forward runs without the normal frame limiter. "
    "Keyboard and controller controls can be changed below.";
// A build made without the cartridge's digest refuses every image; the way out is a build for it.
const char kUnknownImageNote[] =
    "This build does not know your cartridge yet: build it for your own image first (README, "
    "\"Translating your game\").";

// Text that does not fit is cut without notice and the result always ends in a terminator: 600
// characters into a 512-byte field keep the first 511. A caller for whom a cut value is harmful
// has to check the length first, as the preboot does for the BIOS path.
template <size_t N>
void copy_text(char (&dst)[N], std::string_view text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// A text field the launcher filled; never read past its end even if it forgot the terminator.
template <size_t N>
std::string field_text(const char (&src)[N]) {
  return std::string(src, strnlen(src, N));
}

// Unset, empty, or anything starting with '0' is off. Every other text is on, so "false" switches
// it on as well.
bool env_switch_on(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && *v != '0';
}

// The error_code form keeps an unreadable folder from throwing; such a path simply counts as
// absent. A directory counts as existing.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

// Settings file: the start option's override when given, else the default name beside the program.
std::string settings_file(const std::string& exe_folder, const char* override_name, const char* default_name) {
  // An absolute override ignores the program's folder. A relative one is joined to it: "my.ini"
  // with "/opt/game" gives "/opt/game/my.ini".
  const fs::path name = override_name && *override_name ? fs::path(override_name) : fs::path(default_name);
  return (name.is_absolute() ? name : fs::path(exe_folder) / name).string();
}

// Only the first line of the file counts. An empty result makes the preboot fall back to
// game.toml.
std::string remembered_path(const std::string& cfg) {
  return ovk::resolve_remembered_path(ovk::first_line(cfg), cfg);
}

// A game.toml path: absolute ones made normal, relative ones taken against the file's folder.
std::string config_relative(const std::string& value, const fs::path& config_file) {
  // Empty has to stay empty: joined to the folder it would become the folder's own path, and the
  // preboot would take that for a file that was set.
  if (value.empty()) return {};
  const fs::path p(value);
  // Normalising works on the text alone, without touching the disk: "../roms/a.gba" from
  // "/g/cfg/game.toml" becomes "/g/roms/a.gba".
  return (p.is_absolute() ? p : config_file.parent_path() / p).lexically_normal().string();
}

std::string replace_extension(const std::string& path, const char* ext) {
  fs::path p(path);
  p.replace_extension(ext);
  return p.string();
}

// What the settings block says, read back into the two sections as the game keeps them.
struct ChosenSettings {
  SeamConfig config;
  SeamSolar solar;
  // Compares every field of both sections, which is how the preboot tells whether a closed window
  // changed anything. It relies on chosen_settings keeping NaN out of the gyro value, since NaN
  // never equals itself.
  bool operator==(const ChosenSettings&) const = default;
};

// Starts from the loaded records, so a field the launcher does not edit, such as netplay_view,
// survives the next save. It changes nothing outside its result, which lets the preboot run it on
// two settings blocks and compare the outcomes.
ChosenSettings chosen_settings(const SeamConfig& loaded, const SeamSolar& loaded_solar, const LauncherSettings& s,
                               const halvern::RunOptions& options) {
  ChosenSettings c{loaded, loaded_solar};
  SeamConfig& config = c.config;
  // Zero or a negative scale keeps the loaded one. There is no upper limit here; seam_config_load
  // applies the limit of 8 when the file is next read.
  if (s.window_scale > 0) config.scale = s.window_scale;
  // A value outside 0 to 2 falls back to 0 rather than to the nearest limit, as seam_config_load
  // does.
  config.fullscreen = s.fullscreen >= 0 && s.fullscreen <= 2 ? s.fullscreen : 0;
  config.linear_filter = s.linear_filter ? 1 : 0;
  config.widescreen = s.widescreen ? 1 : 0;
  config.volume = s.volume;
  config.skip_launcher = s.skip_launcher ? 1 : 0;
  // The index later selects an entry of the game's view mode widths. With 3 modes, 0 to 2 are kept
  // and 3 becomes 0; without modes it is 0.
  config.aspect_index =
      options.view_mode_count > 0 && s.aspect_index >= 0 && s.aspect_index < options.view_mode_count
          ? s.aspect_index
          : 0;
  config.screen = s.screen_kind >= 0 && s.screen_kind <= 4 ? s.screen_kind : 0;
  config.adaptive_view = s.adaptive_view ? 1 : 0;
  float gyro = s.gyro_sensitivity;
  // Negated on purpose: every comparison with NaN is false, so NaN ends up at 0.25 along with the
  // values that are too small.
  if (!(gyro >= 0.25f)) gyro = 0.25f;
  if (gyro > 4.0f) gyro = 4.0f;
  config.gyro_sensitivity = gyro;
  config.sharp_filter = s.sharp_filter ? 1 : 0;
  config.affine_filter = s.affine_filter ? 1 : 0;
  config.assist_tools = s.assist_tools ? 1 : 0;
  // Held to the same 2 to 10 that the descriptor announces: 1 becomes 2 and 12 becomes 10.
  config.assist_fast_forward_multiplier =
      s.fast_forward_multiplier < 2 ? 2 : s.fast_forward_multiplier > 10 ? 10 : s.fast_forward_multiplier;
  config.assist_rewind_key = s.assist_keys[0];
  config.assist_fast_key = s.assist_keys[1];
  config.assist_rewind_pad = s.assist_pads[0];
  config.assist_fast_pad = s.assist_pads[1];
  config.rom_patch_enabled = s.rom_patch_enabled ? 1 : 0;
  config.rom_patch_path = field_text(s.rom_patch_path);

  // Without the sensor the loaded solar record passes through unchanged, so it can never make the
  // settings look edited.
  if (options.solar_sensor) {
    SeamSolar& solar = c.solar;
    solar.zip = field_text(s.solar_zip);
    solar.country = field_text(s.solar_country);
    if (solar.country.empty()) solar.country = "us";
    solar.source = s.solar_source ? 1 : 0;
    solar.manual_step = s.solar_manual_step;
    // Zero or less takes 900, the same value seam_solar_initial() starts with.
    solar.full_sun = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
  }
  return c;
}

// Each save rewrites the whole file and puts its section last, so [Solar] ends up after
// [Launcher]. A failed write is reported on stderr and not to the caller, so PLAY goes on
// regardless.
void save_chosen_settings(const std::string& config_ini, const ChosenSettings& c, const halvern::RunOptions& options) {
  seam_config_save(config_ini, c.config);
  if (options.solar_sensor) seam_solar_save(config_ini, c.solar);
}

// The launcher's own writer: never through a FIFO or device, never a path cut at a line break.
void write_path_file(const std::string& cfg, const std::string& path) {
  // An empty path leaves the remembered one in place. The halvern:: qualifier is needed: without
  // it the call would find this function again and recurse.
  if (!path.empty()) halvern::write_path_file(cfg, path);
}

// The save chip a run of the cartridge at rom_path gets, resolved as the run resolves it (its
// header, game.toml's [save], HALVERN_SAVE_TYPE); the largest chip when that cannot be told.
u32 save_chip_bytes(const std::string& rom_path, const fs::path& config_file) {
  // 128 KB. Besides a ROM or configuration that cannot be read, a cartridge that resolves to no
  // save chip gets this size too.
  constexpr u32 kLargestChip = 131072;
  std::string rom;
  if (rom_path.empty() || halvern::read_regular_file(rom_path, ovk::kRomSize, rom) != halvern::FileRead::Ok)
    return kLargestChip;
  const gba::SaveType detected =
      gba::detect_save_type(reinterpret_cast<const u8*>(rom.data()), rom.size(), nullptr, nullptr);
  halvern::Args args;
  std::string error;
  // The file's [save] values arrive through args. Without a configuration file args stays at its
  // defaults, and detection and the environment variable decide.
  if (!config_file.empty() && !halvern::apply_toml_file(config_file.string(), &args, nullptr, &error))
    return kLargestChip;
  halvern::SaveConfiguration save;
  if (!halvern::resolve_save_configuration(detected, args.save_type, args.save_size, std::getenv("HALVERN_SAVE_TYPE"),
                                           &save, &error) ||
      save.type == gba::SaveType::None)
    return kLargestChip;
  // A resolved size of 0 stands for the usual size of the resolved chip type.
  return static_cast<u32>(save.size ? save.size : halvern::default_save_size(save.type));
}

}  // namespace

// The return value says only whether a verdict was written: 0 without a place for it, otherwise 1,
// even for a rejected BIOS. The verdict itself is in out->accepted.
int verify_gba_bios(const char* path, const std::string& expected_sha1, RecompLauncherCBiosVerify* out) {
  if (!out) return 0;
  // Clearing first leaves accepted at 0 on every path except the one where the image loads and
  // matches.
  std::memset(out, 0, sizeof *out);
  if (!path || !*path) {
    copy_text(out->message, "Retail Game Boy Advance BIOS required (16 KB).");
    return 1;
  }
  gba::GbaBios bios;
  std::string reason;
  if (bios.load_from_file(path, expected_sha1, &reason)) {
    out->accepted = 1;
    copy_text(out->message, "Retail Game Boy Advance BIOS verified (16 KB).");
  } else {
    copy_text(out->message, reason.empty() ? std::string_view("Invalid Game Boy Advance BIOS.") : reason);
  }
  return 1;
}

// Fixes the expected digest so that the signature fits the descriptor's verify_bios slot, which
// passes only a path and a result.
int verify_retail_gba_bios(const char* path, RecompLauncherCBiosVerify* out) {
  return verify_gba_bios(path, ovk::built_in_retail_bios_sha1(), out);
}

}  // namespace halvern_seam

namespace {

// Kept apart from 0 (go on) and 1 (the user left), so the caller of halvern_launcher_reopen can
// tell that no new choice was made.
constexpr int kNotShown = -1;

// The preboot; with a refusal, the launcher in place of a skipped one whose start was refused:
// kNotShown unless skip_launcher alone kept the window away.
int preboot(std::vector<std::string>& args, const halvern::RunOptions& options, const char* refusal) {
  using namespace halvern_seam;
  // The answer whenever the window plays no part: the first boot simply goes on with 0, while a
  // reopen reports that nothing was shown.
  const int pass = refusal ? kNotShown : 0;

  // 1. The two launcher switches always go; explicit-run words stay and are noted.
  static const char* const kExplicit[] = {"--tcp",     "--steps",      "--frames", "--dump-bmp", "--dump-png",
                                          "--no-window", "--load-state", "--rom",    "--help",     "-h"};
  bool forced = false, suppressed = false, explicit_run = false;
  // Starts after the program name and advances only when nothing was erased, because an erase
  // moves the next word into slot i. With "--launcher --no-launcher", both are met at index 1. The
  // loop finishes before any return, so neither switch stays in the list.
  for (size_t i = 1; i < args.size();) {
    if (args[i] == "--launcher") {
      forced = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (args[i] == "--no-launcher") {
      suppressed = true;
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // Whole words only: "--frames" marks an explicit run, "--frames=10" does not.
    for (const char* word : kExplicit)
      if (args[i] == word) explicit_run = true;
    ++i;
  }
  // 2-3. Who decides, in order.
  if (env_switch_on("HALVERN_NO_LAUNCHER")) suppressed = true;
  // An explicit run wins even over "--launcher".
  if (explicit_run) return pass;
  // "--launcher" outweighs both "--no-launcher" and the environment switch.
  if (suppressed && !forced) return pass;
  // Tested after the switches but not subject to them: requested netplay keeps the window away
  // even with "--launcher".
  if (options.netplay && options.netplay->requested) return pass;

  // 4-6. Files beside the program and the saved settings.
  std::string exe_folder = ".";
  // A bare program name has no parent folder and leaves ".", the working directory;
  // "/opt/game/run" gives "/opt/game".
  if (!args.empty() && !args[0].empty()) {
    const fs::path parent = fs::path(args[0]).parent_path();
    if (!parent.empty()) exe_folder = parent.string();
  }
  const std::string config_ini = settings_file(exe_folder, options.config_ini_path, "config.ini");
  const std::string keybinds_ini = settings_file(exe_folder, options.keybinds_ini_path, "keybinds.ini");

  SeamConfig config = seam_config_initial();
  seam_config_load(config_ini, &config);
  // The -1 placeholders must be resolved before the settings are used: seam_append_setting_args
  // turns any nonzero value into "1", so an unresolved -1 would switch the option on.
  if (config.sharp_filter < 0) config.sharp_filter = options.sharp_filter_default;
  if (config.affine_filter < 0) config.affine_filter = options.affine_filter_default;
  if (config.assist_tools < 0) config.assist_tools = options.assist_tools_default ? 1 : 0;
  // An absent or out-of-range multiplier takes the game's default, itself held to 2 to 10. A
  // stored 12 therefore becomes that default and not 10.
  if (config.assist_fast_forward_multiplier < 2 || config.assist_fast_forward_multiplier > 10) {
    const s32 d = options.fast_forward_default;
    config.assist_fast_forward_multiplier = d < 2 ? 2 : d > 10 ? 10 : d;
  }
  SeamSolar solar = seam_solar_initial();
  if (options.solar_sensor) seam_solar_load(config_ini, &solar);

  // 7. skip_launcher: the saved settings still reach the run; nothing is read or written.
  const bool show = config.skip_launcher == 0 || forced || (options.rom_patch_support && config.rom_patch_enabled != 0);
  if (refusal && show) return kNotShown;  // the launcher was there and PLAY pressed
  // Skipping adds the setting arguments but no "--rom" or "--bios". With a refusal the code
  // carries on to the window although show is false.
  if (!show && !refusal) {
    seam_append_setting_args(args, config, options);
    return 0;
  }

  // 8-9. The cartridge and BIOS remembered last, else game.toml's.
  const std::string rom_cfg = settings_file(exe_folder, options.rom_cfg_path, "rom.cfg");
  const std::string bios_cfg = settings_file(exe_folder, options.bios_cfg_path, "bios.cfg");
  std::string rom_path = remembered_path(rom_cfg);
  std::string bios_path = remembered_path(bios_cfg);
  fs::path config_file;
  if (options.config_name && *options.config_name) {
    const fs::path name(options.config_name);
    // Tried in order: the name as given, then in the program's folder, then one folder up. For
    // "game.toml" and "/opt/game/bin" the last two are "/opt/game/bin/game.toml" and
    // "/opt/game/game.toml". The first that exists wins.
    const fs::path candidates[] = {name, fs::path(exe_folder + "/" + options.config_name),
                                   fs::path(exe_folder).parent_path() / name};
    for (const fs::path& file : candidates) {
      if (!path_exists(file)) continue;
      config_file = file;
      break;
    }
  }
  if (!config_file.empty()) {
    // The ROM and the BIOS fall back separately, so a remembered ROM can be combined with a BIOS
    // from game.toml.
    if (rom_path.empty()) rom_path = config_relative(toml_path_value(config_file.string(), "rom", "path"), config_file);
    if (bios_path.empty())
      bios_path = config_relative(toml_path_value(config_file.string(), "bios", "path"), config_file);
  }

  // 10. The settings block the launcher edits.
  auto settings = std::make_unique<LauncherSettings>();
  LauncherSettings& s = *settings;
  s.output_method = 2;
  s.window_scale = config.scale;
  s.fullscreen = config.fullscreen;
  s.linear_filter = config.linear_filter;
  s.widescreen = config.widescreen;
  s.audio_enabled = 1;
  s.audio_freq = 32768;
  s.volume = config.volume;
  s.input_source[0] = 1;
  s.skip_launcher = config.skip_launcher;
  s.aspect_index = config.aspect_index;
  s.screen_kind = config.screen;
  // The settings block holds 511 bytes of it; cut, it would name another file.
  static_assert(sizeof s.bios_path == kLauncherPathMax + 1);
  // Refused whole rather than cut by copy_text. The field then starts empty, and bios.cfg keeps
  // its line unless the user picks a BIOS and presses PLAY.
  if (const std::string too_long = launcher_path_too_long(bios_path); !too_long.empty()) {
    std::fprintf(stderr, "[halvern:launcher] BIOS path refused: %s\n", too_long.c_str());
    bios_path.clear();
  }
  copy_text(s.bios_path, bios_path);
  s.adaptive_view = config.adaptive_view;
  s.gyro_sensitivity = config.gyro_sensitivity;
  s.sharp_filter = config.sharp_filter ? 1 : 0;
  s.affine_filter = config.affine_filter ? 1 : 0;
  s.assist_tools = config.assist_tools;
  s.fast_forward_multiplier = config.assist_fast_forward_multiplier;
  s.assist_keys[0] = config.assist_rewind_key;
  s.assist_keys[1] = config.assist_fast_key;
  s.assist_pads[0] = config.assist_rewind_pad;
  s.assist_pads[1] = config.assist_fast_pad;
  s.rom_patch_enabled = config.rom_patch_enabled;
  copy_text(s.rom_patch_path, config.rom_patch_path);
  if (options.solar_sensor) {
    copy_text(s.solar_zip, solar.zip);
    copy_text(s.solar_country, solar.country);
    s.solar_source = solar.source;
    s.solar_manual_step = solar.manual_step;
    s.solar_full_sun = solar.full_sun;
  }

  // 11. Where patched images go.
  std::string patch_cache;
  if (options.rom_patch_support) {
    const fs::path folder = fs::path(exe_folder) / "mods" / "rom-patches";
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A failure leaves patch_cache empty, which withdraws the patch offer in the descriptor; the
    // launcher still opens.
    if (ec) std::fprintf(stderr, "[halvern:launcher] patch cache unavailable: %s\n", ec.message().c_str());
    else patch_cache = folder.string();
  }

  // 12. The descriptor; every text it points to lives until the window returns.
  const char* rom_sha1 = options.launcher_rom_sha1 ? options.launcher_rom_sha1 : options.rom_sha1;
  const char* sha1_list[1] = {rom_sha1};
  // The start option wins, then the remembered ROM's name with ".sav" ("a.gba" gives "a.sav").
  // With neither, the descriptor gets a null pointer.
  std::string save_path = options.save_path && *options.save_path ? std::string(options.save_path)
                          : rom_path.empty()                       ? std::string()
                                                                   : replace_extension(rom_path, ".sav");
  auto descriptor = std::make_unique<RecompLauncherCConfig>();
  RecompLauncherCConfig& d = *descriptor;
  // Has to come before the assignments below, so that the game's own values win over the
  // profile's.
  launcher_profile_apply(d);
  d.title = options.title ? options.title : "GBA cartridge";
  d.region = options.region;
  if (rom_sha1 && *rom_sha1) {
    d.rom_sha1 = sha1_list;
    d.rom_sha1_count = 1;
  } else {
    d.unknown_image_note = kUnknownImageNote;
  }
  d.rom_size = options.launcher_rom_size;
  // View modes replace the plain widescreen switch, so the two are never offered together. A
  // 284-pixel game without mode labels gets the switch; with labels and a mode count it gets the
  // list. 240 is the GBA's own screen width.
  const bool modes = options.widescreen_capable && options.view_mode_count > 0 && options.view_mode_labels;
  d.offers_widescreen = options.widescreen_capable && options.widescreen_width > 240 && !modes;
  if (modes) {
    d.view_mode_labels = options.view_mode_labels;
    d.view_mode_count = options.view_mode_count;
    d.view_mode_experimental = 1;
  }
  d.offers_solar = options.solar_sensor;
  d.offers_adaptive_view =
      options.adaptive_view_capable && options.resize_capable && options.resize_max_width > 240;
  d.config_path = config_ini.c_str();
  d.binds_path = keybinds_ini.c_str();
  d.save_path = save_path.empty() ? nullptr : save_path.c_str();
  // Worked out from the ROM known before the window opens, not from one picked in it.
  d.save_size_max = save_chip_bytes(rom_path, config_file);
  d.offers_assist = options.assist_tools_gated ? 1 : 0;
  d.assist_count = options.assist_tools_gated ? 2 : 0;
  d.assist_note = kAssistNote;
  d.assist_labels = kAssistBindings;
  d.assist_default_keys = kAssistDefaultKeys;
  d.assist_default_pads = kAssistDefaultPads;
  d.fast_forward_min = 2;
  d.fast_forward_max = 10;
  d.boxart_path = options.boxart_path;
  d.verify_bios = &verify_retail_gba_bios;
  d.offers_rom_patch = options.rom_patch_support && !patch_cache.empty();
  d.rom_patch_hint = options.rom_patch_hint;
  d.rom_patch_expected_sha1 = options.rom_patch_sha1;
  d.rom_patch_cache_dir = patch_cache.c_str();
  d.offers_gyro = options.has_gyro;
  d.offers_sharp_filter = options.sharp_filter_capable;
  d.offers_affine_filter = options.affine_filter_capable;
  d.start_refusal = refusal;

  // 13-14. The window.
  const std::string title = std::string(d.title) + " \xE2\x80\x94 Launcher";
  char out[1024] = {};
  // The block as it was before the window edits s, kept for the comparison when the window is
  // closed.
  const auto shown = std::make_unique<LauncherSettings>(s);
  const int result =
      g_launcher_run_window(title.c_str(), &s, &d, exe_folder.c_str(), rom_path.c_str(), out, sizeof out);
  if (result == 1) {
    // Closing the window keeps what the user changed there, written as PLAY writes it; a
    // window left as it opened touches no file.
    const ChosenSettings kept = chosen_settings(config, solar, s, options);
    // Both sides go through chosen_settings, so a correction made there does not count as an edit:
    // a stored aspect_index of 7 with 3 modes becomes 0 on both sides and the file stays
    // untouched.
    if (kept != chosen_settings(config, solar, *shown, options)) save_chosen_settings(config_ini, kept, options);
    return 1;
  }
  // No window came up: the first boot runs on without the saved settings being added, and a reopen
  // reports kNotShown.
  if (result != 0) return pass;

  // 15. PLAY: the choices go back to config.ini, the path files and the argument list.
  const ChosenSettings kept = chosen_settings(config, solar, s, options);
  // The arguments added at the end are built from config, so it must take over the new choices
  // first.
  config = kept.config;
  save_chosen_settings(config_ini, kept, options);

  const std::string chosen = field_text(out);
  // With no image chosen, no "--rom" is added and rom.cfg keeps its old line.
  if (!chosen.empty()) {
    args.insert(args.end(), {"--rom", chosen});
    const std::string patched_sha1 = field_text(s.rom_patch_sha1);
    const std::string patched_crc32 = field_text(s.rom_patch_crc32);
    // The patched image has digests of its own, so they travel with it. The CRC32 is passed only
    // together with a SHA-1.
    if (s.rom_patch_enabled && !patched_sha1.empty()) {
      args.insert(args.end(), {"--rom-sha1", patched_sha1});
      if (!patched_crc32.empty()) args.insert(args.end(), {"--rom-crc32", patched_crc32});
    }
    // rom.cfg keeps naming the unpatched image while "--rom" names the patched one.
    const std::string source = field_text(s.rom_patch_source);
    write_path_file(rom_cfg, source.empty() ? chosen : source);
  }
  const std::string chosen_bios = field_text(s.bios_path);
  if (!chosen_bios.empty()) {
    args.insert(args.end(), {"--bios", chosen_bios});
    write_path_file(bios_cfg, chosen_bios);
  }
  seam_append_setting_args(args, config, options);
  return 0;
}

}  // namespace

int halvern_launcher_preboot(std::vector<std::string>& args, const halvern::RunOptions& options) {
  return preboot(args, options, nullptr);
}

int halvern_launcher_reopen(std::vector<std::string>& args, const halvern::RunOptions& options,
                            const std::string& refusal) {
  // The pointer is never null here, so even an empty refusal text counts as a reopen.
  return preboot(args, options, refusal.c_str());
}
