// Run set-up: settings, images, console assembly, registration with the execution core.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "runtime/bios_hle/bios_hle.h"
#include "gba/ppu/ppu_render.h"
#include "gba/ppu/ppu_wide.h"
#include "debug/widescreen/ws_sidecar.h"
#include "gba/ppu/wide/ws_provenance.h"
#include "runtime/core/runtime_api.h"
#include "runtime/frontend/asset_resolution.h"
#include "runtime/core/clock.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/netplay_host.h"
#include "runtime/frontend/run_session.h"
#include "runtime/frontend/save_file.h"
#include "runtime/frontend/start_refusal.h"
#include "runtime/frontend/view_touch.h"
#include "runtime/selfheal/frontend_api.h"

// Process-wide, so set_up puts both back to a known state on its way to a running console; values
// from an earlier run in the same process do not carry over.
int g_solar_override_step = -1;
halvern::SolarProviderFn g_solar_game_provider = nullptr;

namespace halvern {

namespace {

// Set, non-empty and not starting with '0'.
bool env_on(const char* name) {
  // Only the first character decides: "1", "yes" and even "false" count as on, while "0" and "01"
  // count as off.
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// Hex digests may arrive in either letter case, so both sides are lowered before they are
// compared.
bool same_digest(const std::string& a, const std::string& b) { return lower_ascii(a) == lower_ascii(b); }

// These globals outlive a run, so set_up clears them before anything else. The game's
// on_view_margins callback comes later, from settle_view, so whatever it installs there survives.
// The two provider layer masks go back to 0xF, which is all four low bits set, not to zero.
void clear_game_hooks() {
  g_rom_read16_override = nullptr;
  g_rom_read32_override = nullptr;
  g_runtime_fn_entry_hook = nullptr;
  g_runtime_bus_read_override = nullptr;
  g_ws_tilemap_provider = nullptr;
  g_ws_obj_x_provider = nullptr;
  g_ws_obj_attr_x_provider = nullptr;
  g_ws_obj_margin_provider = nullptr;
  g_ws_bg_x_provider = nullptr;
  g_ws_bg_xy_provider = nullptr;
  g_ws_affine_filter_provider = nullptr;
  g_ws_obj_native_clip = 0;
  g_ws_affine_filter_enabled = 0;
  g_ws_bg_x_provider_layers = 0xF;
  g_ws_bg_xy_provider_layers = 0xF;
  g_ws_authored_margin_layers = 0;
  g_ws_pillarbox = 0;
  g_ws_pillarbox_left = 0;
  g_ws_pillarbox_right = 0;
}

// Puts the guest at address 0 as after a hardware reset. The cpsr value 0xD3 is binary 1101 0011:
// IRQ and FIQ masked, ARM state, Supervisor mode (0x13). R[13] and r13_bank[3] get the same stack
// address so that the live register and its banked copy agree.
void reset_cpu() {
  std::memset(&g_cpu, 0, sizeof g_cpu);
  g_cpu.R[13] = 0x03007FE0;
  g_cpu.cpsr = 0x000000D3;
  g_cpu.r13_bank[0] = 0x03007F00;
  g_cpu.r13_bank[2] = 0x03007FA0;
  g_cpu.r13_bank[3] = 0x03007FE0;
  g_cpu.R[15] = 0;
}

// The view: request clamped to this game's validated maximum (576 with the work-in-progress
// flag), centred margins.
void settle_view(RunSession& s) {
  // Needs s.ppu to exist and s.ws_wip to be decided, so set_up calls it after both.
  Args& a = s.args;
  const RunOptions& o = s.options;
  s32 request = a.view_width;
  std::string warning;
  request = env_view_width_request(request, &warning);
  if (!warning.empty() && !a.quiet) std::fprintf(stderr, "%s\n", warning.c_str());

  // With a request of 400 and a game maximum of 320, w becomes 320 and both margins are 320 / 2 -
  // 120 = 40. An odd width puts the spare column on the right: 301 gives 30 and 31. Because w is
  // at least 240, the unsigned subtractions cannot wrap.
  s32 w = request < 240 ? 240 : request;
  const s32 game_max = o.max_view_width > 240 ? o.max_view_width : 240;
  const s32 cap = s.ws_wip ? 576 : (game_max > 576 ? 576 : game_max);
  if (w > cap) w = cap;
  const u32 left = static_cast<u32>(w / 2 - 120);
  const u32 right = static_cast<u32>(w) - 240 - left;
  if (!s.ws_wip && w == 240 && request != 240 && o.max_view_width <= 240) {
    if (!a.quiet)
      std::fprintf(stderr,
                   "[halvern:runtime] extended view requested at %dx160, but this game has not opted in; rendering "
                   "faithful 240x160\n",
                   request);
  } else if (w < request && !a.quiet) {
    std::fprintf(stderr, "[halvern:runtime] requested view %dx160 exceeds this game's validated maximum; clamping to %ux160\n",
                 request, static_cast<u32>(w));
  }
  s.ppu->set_view_margins(left, right, 0, 0);
  // Read back from the picture unit, so the globals describe the margins it holds and not the ones
  // asked for. g_ws_extra takes the wider side: margins of 30 and 31 give 31, with a view width of
  // 301.
  u32 l = s.ppu->margin_left, r = s.ppu->margin_right;
  g_ws_extra_left = l;
  g_ws_extra_right = r;
  g_ws_extra = l > r ? l : r;
  g_ws_view_width = 240 + l + r;
  g_ws_active = (l || r || s.ppu->margin_top || s.ppu->margin_bottom) ? 1 : 0;
  if (g_ws_active) {
    // The callback runs only when there is a margin to report. It may change the picture unit's
    // margins, which is why l and r are read again before the log line and the final width use
    // them.
    if (o.on_view_margins) {
      o.on_view_margins(l, r);
      l = s.ppu->margin_left;
      r = s.ppu->margin_right;
    }
    if ((l || r || s.ppu->margin_top || s.ppu->margin_bottom) && !a.quiet)
      std::fprintf(stderr,
                   "[halvern:runtime] extended view ON: requested=%dx160 effective=%ux%u margins=%u/%u; %s\n", request,
                   s.ppu->view_width(), s.ppu->view_height(), l, r, "set --view-width 240 for the faithful view");
  }
  // The settled width replaces the requested one in the settings, so later readers of a.view_width
  // see the clamped result.
  a.view_width = static_cast<s32>(240 + l + r);
}

}  // namespace

// Undoes only what the flags say was installed. hooks is declared after bus and ppu in RunSession,
// so this destructor runs before theirs, and the core's pointers are cleared while the console
// still exists.
RunSession::HookGuard::~HookGuard() {
  if (frame_start) runtime_set_frame_start_hook({});
  if (vblank_input) runtime_set_vblank_input_hook({});
  if (console) {
    set_active_bus(nullptr);
    set_active_ppu(nullptr);
  }
}

// Override step 4 yields kSolarSteps[4], which is 31. A step outside 0 to 8 counts as no override,
// and the game's provider is asked instead. Its int is clamped to a byte, so 300 becomes 255 and
// -5 becomes 0. With neither source the level is 0.
u8 solar_host_brightness() {
  if (g_solar_override_step >= 0 && g_solar_override_step < 9)
    return static_cast<u8>(kSolarSteps[g_solar_override_step]);
  if (g_solar_game_provider) {
    const int v = g_solar_game_provider();
    return static_cast<u8>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return 0;
}

namespace {

// The netplay host runs the session itself, on the verified original images only.
int hand_off_to_netplay(RunSession& s) {
  const Args& a = s.args;
  const RunOptions& o = s.options;
  const GbaNetplayHost& host = *o.netplay;
  // Each refusal in this function is raised, and run_setup turns it into the refusal line and exit
  // code 1. The ROM must match the digest in the run options, not just the one in the settings,
  // which set_up has compared already.
  if (!host.run || !o.rom_sha1 || !*o.rom_sha1 || !same_digest(o.rom_sha1, s.rom_sha1) ||
      !same_digest(s.bios.sha1_hex, retail_bios_sha1()))
    throw std::runtime_error("netplay requires this build's original ROM and retail BIOS");
  if (a.frames_set && a.frames < 1) throw std::invalid_argument("invalid netplay frame limit");
  GbaNetplayBoot boot;
  std::string error;
  const char* env_save = std::getenv("HALVERN_SAVE_TYPE");
  // The hand-off leaves set_up before its own save step, so the save type and size are settled
  // here, straight into boot.
  if (!resolve_save_configuration(s.header.save_type, a.save_type, a.save_size, env_save, &boot.save, &error))
    throw std::runtime_error(error);
  // boot borrows both images by pointer; they stay in the session, which must outlive the host's
  // run.
  boot.bios = &s.bios;
  boot.rom = &s.rom;
  boot.rom_sha1 = o.rom_sha1;
  boot.title = o.title ? o.title : "GBA";
  boot.screen = a.screen;
  boot.save_path = a.save_path.empty() ? replace_extension(a.rom_path, ".sav") : a.save_path;
  std::error_code ec;
  // The error_code overload does not raise when the path cannot be made absolute; it returns an
  // empty path, and exe_folder is then empty too.
  const std::filesystem::path program = std::filesystem::absolute(s.argc > 0 ? s.argv[0] : "", ec);
  boot.exe_folder = program.parent_path().string();
  boot.rom_path = a.rom_path;
  boot.bios_path = a.bios_path;
  boot.scale = a.scale;
  boot.fullscreen = a.fullscreen;
  boot.volume = a.volume;
  boot.frame_limit = a.frames_set ? a.frames : 0;
  boot.linear_filter = a.linear_filter;
  boot.sharp_filter = a.sharp_filter;
  boot.fps_readout = o.fps_readout;
  boot.affine_filter = a.affine_filter;
  return host.run(host, boot);
}

// Set-up proper. A refusal leaves its line in refusal and returns 1; run_setup reports every
// one of them, so no step has its own way out to standard error only.
int set_up(RunSession& s, std::string* refusal) {
  Args& a = s.args;
  const RunOptions& o = s.options;
  const char* program = s.argc > 0 ? s.argv[0] : "";
  std::string error;
  // Tags the text and returns exit code 1, so a failing step can leave with a single return
  // statement.
  auto refuse = [refusal](const std::string& text) {
    *refusal = "[halvern:runtime] " + text;
    return 1;
  };

  clear_game_hooks();

  if (!settle_run_settings(s.argc, s.argv, o, &a, &error)) return refuse(error);

  // A NaN, infinite, zero or negative calibration falls back to 1. The effective sensitivity is
  // the product: user 1.5 with calibration 2 gives 3.
  s.gyro_calibration = std::isfinite(o.gyro_calibration) && o.gyro_calibration > 0 ? o.gyro_calibration : 1.0f;
  if (o.has_gyro && s.gyro_calibration != 1.0f)
    std::fprintf(stderr, "gyro_sensitivity: user=%.2fx calibration=%.2f effective=%.2fx\n", a.gyro_sensitivity,
                 s.gyro_calibration, a.gyro_sensitivity * s.gyro_calibration);

  const bool netplay = o.netplay && o.netplay->requested;
  // Stays off in this process's globals for netplay; the user's choice travels to the host in
  // boot.affine_filter instead.
  g_ws_affine_filter_enabled = a.affine_filter && !netplay ? 1 : 0;

  AssetSpec bios_spec = bios_asset_spec(a);
  bios_spec.remember = !o.no_path_files;
  AssetResult bios = resolve_asset(a.bios_path, bios_spec, program);
  if (!bios.ok) return refuse("BIOS resolution failed: " + bios.error);
  a.bios_path = bios.path;

  // Checked before the ROM is looked for, because without an expected digest the image could not
  // be verified.
  if (a.rom_sha1.empty())
    return refuse("missing expected ROM SHA-1; refusing to launch (per-game TOML must set [rom].sha1)");
  AssetSpec rom_spec = rom_asset_spec(a);
  rom_spec.remember = !o.no_path_files;
  AssetResult rom = resolve_asset(a.rom_path, rom_spec, program);
  if (!rom.ok) return refuse("ROM resolution failed: " + rom.error);
  a.rom_path = rom.path;

  // Defaults for a run with no stated length or control port. If the window setting was not given
  // explicitly and a window can be opened, it gets one and turns quiet; otherwise, unless a window
  // was asked for, it runs headless for a single frame.
  if (!netplay && a.tcp < 1 && !a.steps_set && !a.frames_set) {
    if (!a.window_explicit && HostWindow::is_available()) {
      a.quiet = true;
      a.window = true;
    } else if (!a.window) {
      a.frames = 1;
      a.frames_set = true;
    }
  }

  // The images resolution has read and digested are the ones that run: neither is read or
  // hashed again (a whole cartridge image costs tens of milliseconds each time).
  if (!s.bios.load_image(bios.bytes, std::move(bios.sha1_hex), &error)) return refuse(error);
  s.rom = std::move(rom.bytes);
  // 192 bytes is the length of a cartridge header, so parse_rom below has a whole header to read.
  // The upper bound is 64 MiB.
  if (s.rom.size() < 192 || s.rom.size() > 67108864)
    return refuse("invalid ROM size: " + std::to_string(s.rom.size()) + " bytes");
  s.rom_sha1 = std::move(rom.sha1_hex);
  if (!same_digest(s.rom_sha1, a.rom_sha1))
    return refuse("ROM SHA-1 mismatch: got " + s.rom_sha1 + " expected " + lower_ascii(a.rom_sha1));
  s.header = gba::parse_rom(s.rom.data(), s.rom.size());
  if (!s.header.valid) return refuse("invalid ROM header: " + s.header.error);
  // Both images are loaded and the ROM's digest and header are checked by now, but no bus, picture
  // unit or hook exists yet, so the netplay host starts with nothing to undo.
  if (netplay) return hand_off_to_netplay(s);

  if (!a.quiet) {
    std::printf("bios_loaded sha1=%s size=%zu\n", s.bios.sha1_hex.c_str(), static_cast<size_t>(gba::GbaBios::kSize));
    std::printf("rom_loaded sha1=%s size=%zu title=\"%s\" code=%s entry=0x%08x save=%s signature=%s\n",
                s.rom_sha1.c_str(), s.rom.size(), s.header.title.c_str(), s.header.game_code.c_str(),
                s.header.entry_target, gba::save_type_name(s.header.save_type), s.header.save_signature.c_str());
  }

  s.bus = std::make_unique<gba::GbaBus>();
  s.ppu = std::make_unique<gba::GbaPpu>();
  s.bus->bios = &s.bios;

  // Must come before a.bios_hle is read, both for the mode here and for the intro decision further
  // down.
  apply_bios_env_overrides(&a);
  gba::bios_hle_set_mode(a.bios_hle ? gba::BiosHleMode::HLE : gba::BiosHleMode::LLE);
  if (!a.quiet) std::printf("bios_backend=%s\n", gba::bios_hle_mode_name(gba::bios_hle_mode()));

  g_force_interp = env_on("HALVERN_FORCE_INTERP") ? 1 : 0;
  std::fprintf(stderr, "cpu_backend=%s\n", g_force_interp ? "interpreter (HALVERN_FORCE_INTERP)" : "static-recompiled");
  // The two switches contradict each other: strict static mode demands the generated code, and a
  // forced interpreter would bypass it.
  if (env_on("HALVERN_STRICT_STATIC") && g_force_interp) {
    *refusal = "force_interp=REJECTED strict static mode requires the generated native backend";  // untagged
    return 1;
  }
  if (!a.quiet) {
    std::printf("force_interp=%s\n", g_force_interp ? "ENABLED" : "DISABLED");
    if (g_force_interp) std::printf("force-interp: main-thread instructions interpreted (recomp backend disabled)\n");
  }

  apply_view_env_overrides(&a);
  s.ws_wip = env_on("HALVERN_WS_WIP");
  if (a.resize_view) {
    const bool capable = o.resize_capable;
    // The game's capability alone is not enough: it must also give a maximum above 240, and there
    // must be a host window whose size can drive the view.
    const bool active = capable && o.resize_max_width > 240 && a.window;
    s.resize_driven = active;
    if (!a.quiet) {
      std::fprintf(stderr, "[halvern:runtime] resize-driven request: capability=%s window=%s max=%u enabled=%s\n",
                   capable ? "yes" : "no", a.window ? "yes" : "no", static_cast<unsigned>(o.resize_max_width),
                   active ? "yes" : "no");
      if (!active && (!capable || o.resize_max_width <= 240))
        std::fprintf(stderr,
                     "[halvern:runtime] resize-driven view requested, but this game has not opted in; rendering "
                     "faithful/fixed view\n");
      else if (!active)
        std::fprintf(stderr,
                     "[halvern:runtime] resize-driven view requires a host window; rendering the configured fixed "
                     "view\n");
    }
    // With a fullscreen setting other than 0, a resize-driven run hands settle_view the bare 240
    // instead of a configured width.
    if (active && a.fullscreen != 0) a.view_width = 240;
  }
  settle_view(s);

  // Cartridge devices, in the port's attach order.
  const bool solar_wanted = o.solar_sensor || env_on("HALVERN_SOLAR");
  gba::GbaBus& bus = *s.bus;
  // The bus and its devices are given raw pointers into s.rom, so that vector must not be resized
  // or reassigned while the console lives.
  bus.rom = s.rom.data();
  bus.rom_size = s.rom.size();
  bus.matrix.configure(s.rom.data(), s.rom.size());
  bus.rtc.configure(s.rom.data(), s.rom.size());
  bus.gpio.attach(&bus.rtc);
  bus.gyro.configure(s.rom.data(), s.rom.size());
  bus.gpio.attach(&bus.gyro);
  // The sensor is attached whether or not it is wanted; bus.solar.active, read below, tells
  // whether this run has one.
  bus.solar.configure(solar_wanted);
  bus.gpio.attach(&bus.solar);
  bus.audio.configure_shadow(gba::mp2k_detect(s.rom.data(), s.rom.size()), s.rom.data(), s.rom.size(), bus.ewram,
                             sizeof bus.ewram, bus.iwram, sizeof bus.iwram, a.shadow);
  if (!a.quiet && bus.matrix.enabled)
    std::printf("matrix_mapper=active physical_size=%zu aperture=%zu page_size=%zu\n", s.rom.size(),
                static_cast<size_t>(8192), static_cast<size_t>(512));
  g_solar_override_step = -1;
  // The sensor asks through solar_host_brightness and not the game's provider directly, so an
  // override step set later takes effect at the next query.
  if (bus.solar.active) {
    g_solar_game_provider = o.solar_provider;
    bus.solar.brightness = &solar_host_brightness;
  } else {
    g_solar_game_provider = nullptr;
  }

  // Save memory and the save file.
  const char* env_save = std::getenv("HALVERN_SAVE_TYPE");
  if (!resolve_save_configuration(s.header.save_type, a.save_type, a.save_size, env_save, &s.save_config, &error))
    return refuse(error);
  // Printed even in quiet mode, since the type in use was not taken from the ROM's own signature.
  if (s.save_config.source != SaveTypeSource::RomSignature) {
    std::fputs(save_config_status_line(s.save_config, s.header.save_type, s.header.save_signature,
                                       s.header.save_signature_offset)
                   .c_str(),
               stdout);
  }
  a.save_type = s.save_config.type;
  a.save_size = s.save_config.size;
  // False for a run without a save chip, which then needs no save path, loads nothing and skips
  // the write check. Otherwise the chip must be configured before loading, because load_save_file
  // compares the file with the chip's size.
  if (configure_save_chip(bus.save, s.save_config)) {
    // Without a given path the save sits beside the ROM: "games/a.gba" leads to "games/a.sav".
    if (a.save_path.empty()) a.save_path = replace_extension(a.rom_path, ".sav");
    if (!load_save_file(bus.save, a.save_path, a.quiet, error)) return refuse(error);
    // Found out now, while the user can still be told: a save that cannot be written would
    // lose every minute played.
    if (!check_save_writable(a.save_path, error)) return refuse(error);
  }

  // Register the console with the execution core and reset the guest.
  bus.io.ppu = s.ppu.get();
  bus.io.bus = &bus;
  set_active_bus(&bus);
  set_active_ppu(s.ppu.get());
  // Set straight after the two pointers are registered, so that a later step that refuses or
  // raises still gets them cleared by HookGuard.
  s.hooks.console = true;
  runtime_init(&bus);
  runtime_trace_reset();
  // Comes before the intro skip below, as the memset here would wipe anything the skip leaves in
  // g_cpu.
  reset_cpu();
  self_heal_reset();

  // Three-way setting: above 0 skips the intro, 0 plays it, and below 0 leaves the choice to the
  // default, which skips only with the HLE BIOS and without keep_intro. With a state file to load,
  // the skip is not carried out.
  const bool skip_intro = a.skip_intro > 0 || (a.skip_intro < 0 && a.bios_hle && !a.keep_intro);
  if (skip_intro && a.load_state.empty()) gba::bios_hle_boot_skip(0x08000000);
  if (a.load_state.empty() && !a.quiet)
    std::printf("bios_boot=%s (%s)\n", a.bios_hle ? "HLE" : "LLE", skip_intro ? "intro skipped" : "real intro");

  self_heal_set_program_identity(s.header.title.c_str(), s.header.game_code.c_str(), s.rom_sha1.c_str());
  overlay_loader_init("recomp_cache", s.rom_sha1, &s.bios);
  ws_provenance_init_from_env();
  if (s.ws_wip) ws_sidecar_init_from_env();

  s.counters = RunCounters{};

  if (o.on_frame_start) {
    const FrameStartFn game_hook = o.on_frame_start;
    gba::GbaPpu* ppu = s.ppu.get();
    // The hook holds the picture unit by pointer and the bus by reference, so it must be removed
    // before either is destroyed; the flag set below makes HookGuard do that. The record is
    // rebuilt on the stack for each call, so the game may read it only during the callback, while
    // record.io points at the live registers.
    runtime_set_frame_start_hook([game_hook, ppu, &bus] {
      const FrameStartRecord record{ppu->frame_count,  ppu->view_width(), ppu->margin_left, ppu->margin_right,
                                    ppu->view_height(), ppu->margin_top,  ppu->margin_bottom, bus.io.regs,
                                    gba::GbaIo::kSize,  g_runtime_state_epoch};
      game_hook(&record);
    });
    s.hooks.frame_start = true;
  }
  const char* replay = std::getenv("HALVERN_INPUT_REPLAY");
  s.replay_requested = replay && *replay;
  install_touch_policy(s);
  return -1;
}

}  // namespace

// result starts at 1, so an exception leaves that as the exit code and its text becomes the
// refusal. A netplay session that ends normally has no refusal text, and only its code is passed
// on.
int run_setup(RunSession& s) {
  std::string refusal;
  int result = 1;
  // A refused netplay hand-off raises; it is refused like any other step.
  try {
    result = set_up(s, &refusal);
  } catch (const std::exception& e) {
    refusal = std::string("[halvern:runtime] ") + e.what();
  }
  // Passed as an argument to "%s", so a percent sign in a path or message is not taken as a
  // format.
  if (!refusal.empty()) refuse_start("%s\n", refusal.c_str());
  return result;
}

}  // namespace halvern
