// The launcher's game pages: the game, system (BIOS) and save panels of the dashboard and the
// settings view, with the helpers they share.
#pragma once
#include <cstddef>
#include <string>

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

// Save panel and save row
int avail_save(const LauncherModel* model);
void panel_save_draw(LauncherModel* model, const LauncherTheme& theme);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
// Size of the save file in bytes, -1 when the path is empty or names no file that opens.
long save_file_size(const char* path);
