// The launcher's game pages: the game, system (BIOS) and save panels of the dashboard and the
// settings view, with the helpers they share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_pick.h"

struct LauncherModel;
struct LauncherTheme;

// Copies text into out (out_size bytes) and never splits a UTF-8 character: a cut falls back to
// the start of the character it would have split.
void utf8_copy_cut(char* out, size_t out_size, const char* text);
// The longest prefix of text that fits in max_width followed by "…" (text itself when it
// fits; "…" alone when no prefix does). Cuts only between UTF-8 characters.
std::string elide_right(const char* text, float max_width);

// Game panel
void panel_game_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill_height);
PickRequest rom_pick_request(const LauncherModel* model, const char* title, const char* const* patterns,
                             int pattern_count, const char* filter_label, bool embedded);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int pattern_count,
                        const char* filter_label, bool embedded);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);

// System (BIOS) panel
void panel_system_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);
void request_bios_picker(LauncherModel* model, const char* title, bool embedded);
// After a BIOS pick was handed to the model (picked null for Clear): notes whether the model
// refused it, with the reason, which the panel shows until another choice.
void launcher_bios_choice_made(LauncherModel* model, const char* picked, const std::string& before);
// The refusal to show, or null when the last choice was not refused or another came since.
const char* launcher_bios_refusal(const LauncherModel* model);

// Save panel and save row
int avail_save(const LauncherModel* model);
void panel_save_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
// Size of the save file in bytes, -1 when the path is empty or names no file that opens.
long save_file_size(const char* path);

// A bordered box that grows with its contents in the same frame (a one-cell table: 1.86 cannot
// size a child window to its contents). width 0 takes the available width.
struct GrowBox {
  bool open;
  bool border;
};
GrowBox grow_box_begin(const char* id, float width, bool border);
void grow_box_end(const GrowBox& box);

// Controller cards and input sources
void panel_controller_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_player_panel(LauncherModel* model, const LauncherTheme& theme, int player, float width);
void draw_source_selectables(LauncherModel* model, int player);

// Controller configuration view
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
// The next auto-map position and its player; -1 when idle.
extern int s_automap_i;
extern int s_automap_player;
// The dead-zone slider's top: 50, or 100 once the dead zone is above 50.
int deadzone_slider_max(int deadzone);
// The binding table's layout: label and button widths, columns and the button of every cell.
struct BindGrid {
  float label_width = 70;
  float column_width = 246;
  float button_width = 160;
  int columns = 1;
  int rows = 0;
  const int32_t* order_table = nullptr;  // the profile's order table when it is used
  std::vector<int> order;                // button shown in cell k
};
BindGrid binding_grid(float avail_width, float widest_name, int key_slots, const int32_t* order, int order_cols,
                      int order_rows, int button_count);

// Assist tools page and shortcut bindings
void draw_assist_tools(LauncherModel* model, const LauncherTheme& theme);
void draw_assist_shortcut_box(LauncherModel* model, const LauncherTheme& theme);
void draw_assist_pad_chord_hint(LauncherModel* model, const LauncherTheme& theme);
bool assist_pad_column_available(const LauncherModel* model);
// A controller code as text ("(unbound)", a button, "axis+"/"axis-", "a + x" chords), at most
// size - 1 bytes.
void settings_pad_label(int code, char* out, size_t size);
const char* settings_pad_button_label(int button);

// Transfer Pak panel and the pak-kind combo
struct PakKind {
  int kind;
  const char* label;
  void (*body)(LauncherModel* model, const LauncherTheme& theme, int port);  // null: nothing to draw
};
extern const PakKind kPakKinds[2];
int avail_tpak(const LauncherModel* model);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme& theme);
void pak_kind_picker(LauncherModel* model, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);

// Solar sensor panel
void panel_solar_draw(LauncherModel* model, const LauncherTheme& theme);
