// The desktop's own file dialogs (zenity or kdialog), and the check of a chosen file against the
// dialog's patterns. The try variants answer 1 chosen, 0 cancelled or rejected, -1 when there is
// no output buffer or the dialog program failed to run (the caller then offers its own browser).
#pragma once
#include <cstddef>

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* out, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* out, size_t size);
int launcher_try_pick_folder(const char* title, char* out, size_t size);
int launcher_pick_folder(const char* title, char* out, size_t size);
int launcher_pick_rom(char* out, size_t size);

// True when a dialog program is on PATH and a display is present.
bool launcher_native_file_picker_available();

// Runs the dialog self-test when LANTERN_UI_PICKER_SELFTEST asks for it: 1 when it ran.
int launcher_file_picker_selftest();

// Whether the file's last extension matches one of the patterns ("*", "*.*" or "*.ext", letter
// case ignored); no patterns (count 0 or less, or a null array) accept every file.
bool launcher_file_matches_patterns(const char* path, const char* const* patterns, int count);
