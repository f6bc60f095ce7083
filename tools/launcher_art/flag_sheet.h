// The launcher's country-flag sheet, drawn from a colour emoji font.
#pragma once
#include <string>

// Writes the 26 x 26 sheet of flags as a PNG; false (with a message) when the font cannot be
// used or the file cannot be written.
bool draw_flag_sheet(const std::string& font_path, const std::string& out_path);
