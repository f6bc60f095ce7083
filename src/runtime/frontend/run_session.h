// What one run owns for its whole length, shared by the set-up, the loop and the shutdown.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "common/types.h"
#include "debug/snapshot/save_state.h"
#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "gba/cartridge/header/rom_header.h"
#include "gba/ppu/gba_ppu.h"
#include "runtime/frontend/args.h"
#include "runtime/frontend/run_options.h"
#include "runtime/frontend/save_config.h"

namespace halvern {

struct RunCounters {
  u64 steps = 0;
  u64 halt_steps = 0;
  u64 cycles = 0;  // advanced only by halted steps
  u32 last_step_cycles = 0;
  u64 frame_sync = 0;  // the picture unit's frame number after the last step
};

// Handed to the game's frame-start callback at every frame start.
struct FrameStartRecord {
  u64 frame;
  u32 view_width;
  u32 margin_left;
  u32 margin_right;
  u32 view_height;
  u32 margin_top;
  u32 margin_bottom;
  const u8* io;
  u64 io_size;
  u64 state_epoch;
};

class HostWindow;

struct RunSession {
  RunSession(int count, char** arguments, const RunOptions& run_options)
      : argc(count), argv(arguments), options(run_options) {}

  int argc;
  char** argv;
  const RunOptions& options;

  // Destroyed in reverse order: console first, then the images, then the settings.
  Args args;
  gba::GbaBios bios;
  std::vector<u8> rom;
  gba::RomHeader header;
  std::string rom_sha1;
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::GbaPpu> ppu;
  SaveConfiguration save_config;
  bool ws_wip = false;
  float gyro_calibration = 1.0f;
  bool resize_driven = false;         // decided once at set-up
  bool view_margins_reported = false;  // on_view_margins is called at most once
  bool replay_requested = false;       // HALVERN_INPUT_REPLAY set and not empty
  HostWindow* window = nullptr;        // while a host window is open

  // Removes the hooks it installed when the run ends, however it ends.
  struct HookGuard {
    bool frame_start = false;
    bool vblank_input = false;
    bool console = false;  // the core must not keep pointers to a console that is gone
    ~HookGuard();
  } hooks;

  RunCounters counters;
  int frames_presented = 0;
};

// Steps from the settings to the registered, reset console. Returns -1 when the run goes on,
// else the exit code; every refusal goes through refuse_start.
int run_setup(RunSession& session);

// One unit of guest progress: a halted stretch of up to one frame, or one dispatch.
void guest_step(RunSession& session);

// The save-state context of this run, and a state file loaded into the running console with the
// run resynchronised to it. false: error says why and nothing changed.
debug::SnapshotContext snapshot_context(RunSession& session);
bool load_state_file(RunSession& session, const std::string& path, std::string* error);

// Window or headless preparation, main loop and shutdown; the exit code.
int run_window_or_headless(RunSession& session);

// Shutdown files and lines.
void write_final_images(RunSession& session);
// HALVERN_MMIO_DUMP set and not empty: the I/O write capture as CSV, and its "[mmio-dump]" line.
void write_mmio_dump();
void print_final_status(RunSession& session);
void write_exit_reports(const gba::RomHeader& header, const gba::GbaBus& bus);

// The code in the exit report names: the header's game code without anything but letters and
// digits, "unknown" when nothing is left.
std::string exit_report_code(const gba::RomHeader& header);

// The light sensor's brightness source while a sensor is active: the host's override level
// when one is set, else the game's provider.
inline constexpr u32 kSolarSteps[9] = {0, 8, 16, 24, 31, 63, 95, 127, 159};
u8 solar_host_brightness();

}  // namespace halvern

// -1 = no host override of the light level.
extern int g_solar_override_step;
extern halvern::SolarProviderFn g_solar_game_provider;
