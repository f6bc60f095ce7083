// The static console profiles the launcher picks from the descriptor's platform label.
#include "launcher/model/launcher_model.h"

namespace {

// Builds one constant profile per console, entirely at compile time. A shared helper fills in what
// cartridge systems have in common, and the per-console makers then overwrite the fields that
// differ; the PlayStation profile is built from nothing instead. Profiles hold pointers to the
// lists here and copy nothing, so those lists live at namespace scope. Panel lists end in a null
// pointer, while button, screen and media lists have no end mark and depend on a count passed or
// set beside them, which must be changed together with the list.
const char* const kDashGame[] = {"game", "controller", nullptr};
const char* const kDashN64[] = {"game", "controller", "tpak", nullptr};
const char* const kDashNetplay[] = {"game", "controller", "identity", nullptr};
// Differs from the plain list by "system", which the PlayStation profile uses. The trailing null
// is the only end mark, so a new panel goes before it.
const char* const kSettingsBios[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSettingsPlain[] = {"video", "audio", "input", "hotkeys", nullptr};
const char* const kSettingsSolar[] = {"video", "audio", "input", "system", "solar", "hotkeys",
                                      nullptr};
const char* const kConfig[] = {"controller_config", nullptr};

// The profile's button count of 10 must match this list: a larger one reads past the end, a
// smaller one hides the last names.
const char* const kGbaButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "L", "R", "Start",
                                   "Select"};
const char* const kGbButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};
const char* const kNesButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};
const char* const kSnesButtons[] = {"Up", "Down", "Left", "Right", "A", "B",
                                    "X",  "Y",    "L",    "R",     "Start", "Select"};
const char* const kNdsButtons[] = {"Up", "Down", "Left", "Right", "A", "B",
                                   "X",  "Y",    "L",    "R",     "Start", "Select"};
// Order matters for the pad modes: the first eight names, up to Start, are the 3-button pad, and
// X, Y, Z and Mode follow as the 6-button extras.
const char* const kGenesisButtons[] = {"Up", "Down", "Left", "Right", "A", "B",
                                       "C",  "Start", "X",   "Y",     "Z", "Mode"};
const char* const kSmsButtons[] = {"Up", "Down", "Left", "Right", "1", "2", "Start"};
const char* const kVbButtons[] = {"L-Up",  "L-Down", "L-Left", "L-Right", "R-Up",  "R-Down",
                                  "R-Left", "R-Right", "A",     "B",       "L",     "R",
                                  "Start",  "Select"};
// In input.cfg's input order.
const char* const kN64Buttons[] = {"A",          "B",           "Z",          "Start",       "D-Pad Up",
                                   "D-Pad Down", "D-Pad Left",  "D-Pad Right", "L",          "R",
                                   "C-Up",       "C-Down",      "C-Left",     "C-Right",     "Stick Up",
                                   "Stick Down", "Stick Left",  "Stick Right"};
// In the PlayStation binding files' row order.
const char* const kPsxButtons[] = {
    "Up",      "Down",     "Left",   "Right",    "Triangle", "Circle",  "Cross",   "Square",
    "L1",      "L2",       "R1",     "R2",       "L3",       "R3",      "Start",   "Select",
    "LS Up",   "LS Down",  "LS Left", "LS Right", "RS Up",   "RS Down", "RS Left", "RS Right"};

const char* const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kGbScreens[] = {"Raw", "DMG Green", "Pocket", "Light", "Color LCD", "Backlit",
                                  "Classic"};

// "*.bin" also appears for Genesis and PlayStation, so a file's extension alone does not settle
// which console it belongs to.
const char* const kGbaMedia[] = {"*.gba", "*.agb", "*.bin"};
const char* const kGbMedia[] = {"*.gb"};
// Accepts plain "*.gb" files too, whereas the gb profile does not take "*.gbc".
const char* const kGbcMedia[] = {"*.gbc", "*.gb"};
const char* const kNesMedia[] = {"*.nes"};
const char* const kSnesMedia[] = {"*.sfc", "*.smc"};
const char* const kN64Media[] = {"*.z64", "*.n64", "*.v64"};
const char* const kGenesisMedia[] = {"*.md", "*.gen", "*.bin"};
const char* const kPsxMedia[] = {"*.cue", "*.bin", "*.chd", "*.iso"};
const char* const kNdsMedia[] = {"*.nds"};
const char* const kSmsMedia[] = {"*.sms", "*.gg"};
const char* const kVbMedia[] = {"*.vb"};

// The last number is how far into kGenesisButtons a mode reaches: 8 stops after Start, 12 takes in
// the whole list.
const LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// Eighteen set bits, one for each hotkey from 0 to 17. A new hotkey needs a wider mask here and
// another entry in kGbaHotkeyDefaults.
constexpr uint32_t kAllHotkeys = 0x3FFFFu;
// Solar keys (11..13) only where a cartridge can carry the sensor.
constexpr uint32_t kNoSolarHotkeys = kAllHotkeys & ~((1u << 11) | (1u << 12) | (1u << 13));
// Fullscreen, Pause, Fast-forward, Window bigger and smaller, Volume up and down, FPS readout: the
// hotkeys the GBA front end reads (the solar keys join when the game offers the sensor).
constexpr uint32_t kGbaHotkeys = (1u << 0) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) |
                                 (1u << 8) | (1u << 9);

// What the GBA front end binds when [KeyMap] says nothing: volume and window size stay unbound.
const char* const kGbaHotkeyDefaults[18] = {"Alt+Return", "", "Shift+P", "", "Tab", "", "", "", "", "F",
                                            "",           "", "",        "", "",    "", "", ""};

// Supplies the common starting point. The value-initialised profile leaves pad modes, screen kinds
// and hotkey defaults for the makers to add, so a console without them needs no further code. Both
// counts must equal the length of the array passed with them.
constexpr LauncherSystemProfile cartridge(const char* id, const char* const* buttons, int32_t count,
                                const char* const* media, int32_t media_count,
                                const char* filter, const char* pad_image) {
  LauncherSystemProfile p{};
  p.id = id;
  // Both ids get the same text here, so a console whose two ids differ would have to overwrite one
  // afterwards.
  p.system_id = id;
  p.button_names = buttons;
  p.button_count = count;
  p.media_patterns = media;
  p.media_pattern_count = media_count;
  p.media_filter_label = filter;
  p.pad_image = pad_image;
  p.save_kind = 1;
  p.key_slots = 1;
  // Clearing bits 11 to 13 from 0x3FFFF leaves 0x3C7FF, so fifteen hotkeys remain.
  p.hotkey_mask = kNoSolarHotkeys;
  p.dashboard_panels = kDashGame;
  p.settings_panels = kSettingsPlain;
  p.config_panels = kConfig;
  p.offers_controller_bindings = 1;
  return p;
}

// Starts from the cartridge defaults and then replaces them, so these assignments must stay after
// the call.
constexpr LauncherSystemProfile make_gba() {
  LauncherSystemProfile p = cartridge("gba", kGbaButtons, 10, kGbaMedia, 3,
                                      "Game Boy Advance ROM (.gba)", "pad_gba.tga");
  p.screen_kinds = kGbaScreens;
  p.screen_kind_count = 5;
  p.offers_controller_bindings = 0;
  // Replaces the general mask with 0x3F5, eight hotkeys in all. Bits 11 to 13 are absent here even
  // though the settings list has a "solar" panel.
  p.hotkey_mask = kGbaHotkeys;
  // Indexed by the same numbers as the mask bits: "Tab" at 4 is Fast-forward and "F" at 9 the FPS
  // readout. Moving an entry binds its key to another action.
  p.hotkey_defaults = kGbaHotkeyDefaults;
  p.settings_panels = kSettingsSolar;
  return p;
}

// Serves both gb and gbc, which differ only in the arguments; a change in the body affects both.
constexpr LauncherSystemProfile make_gb(const char* id, const char* const* media, int32_t count,
                              const char* filter, const char* pad) {
  LauncherSystemProfile p = cartridge(id, kGbButtons, 8, media, count, filter, pad);
  p.key_slots = 2;  // runtime_prefs.ini holds a primary and a secondary key per button
  p.screen_kinds = kGbScreens;
  p.screen_kind_count = 7;
  return p;
}

// Does not go through cartridge(), so a default added there does not reach this profile and has to
// be repeated here.
constexpr LauncherSystemProfile make_psx() {
  LauncherSystemProfile p{};
  p.id = "psx";
  p.system_id = "psx";
  p.kind = 1;
  p.verify_kind = 1;
  // The position in renderer_labels is the renderer's number: 0 is Software, 1 is OpenGL.
  p.renderer_labels[0] = "Software";
  p.renderer_labels[1] = "OpenGL";
  p.hotkey_mask = kNoSolarHotkeys;
  p.pad_image = "pad_psx.tga";
  p.pad_analog_image = "pad_psx_analog.tga";
  p.pad_digital_image = "pad_psx_digital.tga";
  p.dashboard_panels = kDashNetplay;
  p.settings_panels = kSettingsBios;
  p.config_panels = kConfig;
  p.key_slots = 2;
  // Cartridge profiles carry 1 here; this one pairs 2 with a memory card count of 2.
  p.save_kind = 2;
  p.memcard_count = 2;
  p.media_patterns = kPsxMedia;
  p.media_pattern_count = 4;
  p.media_filter_label = "PlayStation disc image (.cue)";
  p.button_names = kPsxButtons;
  // Sixteen buttons come first, then four directions for each of the two sticks: 16 + 8 = 24.
  p.button_count = 24;
  p.offers_controller_bindings = 1;
  return p;
}

constexpr LauncherSystemProfile make_snes() {
  // keybinds.ini holds one key per button.
  return cartridge("snes", kSnesButtons, 12, kSnesMedia, 2, "Super Quorvane ROM (.sfc)", "pad_snes.tga");
}

constexpr LauncherSystemProfile make_n64() {
  LauncherSystemProfile p = cartridge("n64", kN64Buttons, 18, kN64Media, 3, "Quorvane 64 ROM (.z64)",
                                      "pad_n64.tga");
  // Goes together with the "tpak" dashboard panel set on the next line; no other profile here has
  // either.
  p.per_player_pak = 1;
  p.dashboard_panels = kDashN64;
  p.key_slots = 2;  // input.cfg binds each input to two sources
  return p;
}

constexpr LauncherSystemProfile make_genesis() {
  LauncherSystemProfile p = cartridge("genesis", kGenesisButtons, 12, kGenesisMedia, 3,
                                      "Genesis ROM (.md)", "pad_genesis.tga");
  // The list and its count must be set together, since the helper leaves both unset.
  p.pad_modes = kGenesisPadModes;
  p.pad_mode_count = 2;
  p.wide_cells = 1;
  return p;
}

}  // namespace

// constinit makes the build fail if a profile would need code at start-up. All of these are
// therefore complete before any dynamic initialiser runs and can be read from one.
constinit const LauncherSystemProfile kSystemProfilePsx = make_psx();
constinit const LauncherSystemProfile kSystemProfileSnes = make_snes();
constinit const LauncherSystemProfile kSystemProfileN64 = make_n64();
constinit const LauncherSystemProfile kSystemProfileGenesis = make_genesis();
constinit const LauncherSystemProfile kSystemProfileGba = make_gba();
constinit const LauncherSystemProfile kSystemProfileNes =
    cartridge("nes", kNesButtons, 8, kNesMedia, 1, "NES ROM (.nes)", "pad_nes.tga");
constinit const LauncherSystemProfile kSystemProfileGbc =
    make_gb("gbc", kGbcMedia, 2, "Game Boy Color ROM (.gbc)", "pad_gbc.tga");
constinit const LauncherSystemProfile kSystemProfileGb =
    make_gb("gb", kGbMedia, 1, "Game Boy ROM (.gb)", "pad_gb.tga");
constinit const LauncherSystemProfile kSystemProfileNds =
    cartridge("nds", kNdsButtons, 12, kNdsMedia, 1, "Quorvane DS ROM (.nds)", "pad_nds.tga");
// One profile covers two systems, so its media list holds both "*.sms" and "*.gg".
constinit const LauncherSystemProfile kSystemProfile_smsgg =
    cartridge("smsgg", kSmsButtons, 7, kSmsMedia, 2, "Master System / Game Gear ROM", "pad_sms.tga");
// Fourteen names, because the two direction pads count as eight separate buttons.
constinit const LauncherSystemProfile kSystemProfile_vb =
    cartridge("vb", kVbButtons, 14, kVbMedia, 1, "Virtual Boy ROM (.vb)", "pad_vb.tga");
