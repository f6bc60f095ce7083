/*
 * Fills an Args from a line-oriented configuration file and then from the region overlays beside
 * it. load_config decides whether the main file may be absent, applies it, and takes from it the
 * region that names the overlays; apply_toml_file does the work line by line and stores each
 * recognised key straight into the Args. A later value replaces an earlier one, so overlays win
 * over the main file. A failure part way leaves the values already stored in place.
 */
#include "runtime/frontend/game_config.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/file_io.h"
#include "runtime/frontend/save_config.h"

namespace fs = std::filesystem;

namespace halvern {

// A POSIX absolute path has no root name and so goes through operator/ as well, which drops the
// folder when the right side is absolute. With folder "/games/x", "../roms/a.gba" becomes
// "/games/roms/a.gba"; ".." is folded as text, without looking at links on disk.
std::string resolve_config_path(const std::string& folder, const std::string& text) {
  fs::path p(text);
  fs::path joined = (p.has_root_name() && p.has_root_directory()) ? p : fs::path(folder) / p;
  return joined.lexically_normal().string();
}

namespace {

// Any other spelling, "True" and "yes" included, reads as false without an error.
bool toml_bool(const std::string& v) { return v == "true" || v == "1"; }

// The part of the line before the first '#' outside double quotes.
std::string strip_comment(const std::string& line) {
  // Quotes only toggle and have no escapes: path = "a#b" # c keeps the first '#' and cuts at the
  // second. An unclosed quote keeps the rest of the line.
  bool in_quotes = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') in_quotes = !in_quotes;
    else if (line[i] == '#' && !in_quotes) return line.substr(0, i);
  }
  return line;
}

}  // namespace

// Unknown sections and keys are passed over in silence; only an unreadable file or a bad [save]
// type or size fails.
bool apply_toml_file(const std::string& file, Args* args, std::string* region, std::string* error) {
  // Only a regular file is a configuration file: a folder, FIFO or device is refused unread.
  std::string text;
  std::string why;
  const FileRead read = read_regular_file(file, kMaxConfigFileBytes, text, &why);
  if (read != FileRead::Ok) {
    // These cases are reported with the file name alone; other failures carry the reader's own
    // text.
    const bool unopened = read == FileRead::Missing || why.find(": cannot open") != std::string::npos ||
                          why.find(": not a regular file") != std::string::npos;
    *error = "could not open config " + (unopened ? file : why);
    return false;
  }
  std::istringstream in(text);
  // Relative paths are taken from this file's folder, so those in an overlay start at "config",
  // not at the main file.
  const std::string folder = fs::path(file).parent_path().string();
  std::string section;
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = trim(strip_comment(raw));
    if (line.empty()) continue;
    // Both ends are tested, so the line has at least two characters and size() - 2 cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      section = trim(std::string_view(line).substr(1, line.size() - 2));
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(std::string_view(line).substr(0, eq));
    std::string value = trim(std::string_view(line).substr(eq + 1));
    // The size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // Runs after the quotes are gone, so "TBD" works either way. An empty path then keeps the
    // earlier one, while an empty sha1 or crc32 clears it.
    if (value == "TBD") value.clear();

    if (section == "game") {
      if (key == "short_name") args->short_name = value;
      else if (key == "default_region" && region) *region = value;
    } else if (section == "bios") {
      if (key == "path") {
        if (!value.empty()) args->bios_path = resolve_config_path(folder, value);
      } else if (key == "sha1") {
        args->bios_sha1 = lower_ascii(value);
      } else if (key == "crc32") {
        args->bios_crc32 = value.empty() ? 0 : parse_hex_u32(value);
      } else if (key == "hle") {
        args->bios_hle = toml_bool(value);
      } else if (key == "hle_keep_intro") {
        args->keep_intro = toml_bool(value);
      } else if (key == "skip_intro") {
        args->skip_intro = toml_bool(value) ? 1 : 0;
      }
    } else if (section == "rom") {
      if (key == "path") {
        if (!value.empty()) args->rom_path = resolve_config_path(folder, value);
      } else if (key == "sha1") {
        args->rom_sha1 = lower_ascii(value);
      } else if (key == "crc32") {
        args->rom_crc32 = value.empty() ? 0 : parse_hex_u32(value);
      }
    } else if (section == "save") {
      if (key == "path") {
        if (!value.empty()) args->save_path = resolve_config_path(folder, value);
      } else if (key == "type") {
        if (value.empty()) continue;
        gba::SaveType type{};
        if (!parse_save_type(value, &type)) {
          *error = "invalid [save].type value \"" + value + "\" in " + file +
                   " (expected sram|eeprom|flash512|flash1m)";
          return false;
        }
        args->save_type = type;
      } else if (key == "size") {
        if (value.empty()) continue;
        char* end = nullptr;
        errno = 0;
        // Base 0 takes "8192" and "0x2000" alike, and reads a leading 0 as octal. Trailing text
        // such as "64K" is refused by the end test.
        unsigned long long n = std::strtoull(value.c_str(), &end, 0);
        if (end == value.c_str() || *end != '\0') {
          *error = "invalid [save].size value in " + file;
          return false;
        }
        args->save_size = n;
      }
    } else if (section == "video") {
      if (key == "screen") {
        args->screen = value;
      } else if (key == "view_width") {
        s32 n = 0;
        // A width below 240 or one that does not parse is ignored, and the earlier width stays.
        if (parse_int(value, &n) && n >= 240) args->view_width = n;
      } else if (key == "resize_view") {
        args->resize_view = toml_bool(value);
      } else if (key == "sharp_filter") {
        args->sharp_filter = toml_bool(value);
      } else if (key == "affine_filter") {
        args->affine_filter = toml_bool(value);
      } else if (key == "widescreen") {
        s32 n = 0;
        // Columns added on each side: 40 gives 320. The upper bound is the largest n whose result,
        // 2147483646, still fits in s32. This shares view_width with the key of that name, so the
        // later line wins.
        if (parse_int(value, &n) && n >= 0 && n <= 1073741703) args->view_width = 240 + 2 * n;
      }
    } else if (section == "audio") {
      if (key == "shadow") args->shadow = toml_bool(value);
    }
  }
  return true;
}

bool load_config(Args* args, std::string* error) {
  if (args->config_path.empty()) return true;
  std::error_code ec;
  auto st = fs::status(args->config_path, ec);
  if (ec || st.type() == fs::file_type::not_found) {
    // Only the exact name "game.toml" may be missing; any other path was asked for and must exist.
    if (args->config_path == "game.toml") return true;
    *error = "config file does not exist: " + args->config_path;
    return false;
  }
  // A bare "game.toml" has no parent folder; the absolute form gives one for relative paths and
  // for "config".
  fs::path abs = fs::absolute(args->config_path, ec);
  if (ec) abs = fs::path(args->config_path);
  abs = abs.lexically_normal();
  std::string region;
  if (!apply_toml_file(abs.string(), args, &region, error)) return false;
  if (region.empty()) return true;

  const fs::path overlays = abs.parent_path() / "config";
  // Listed from general to specific, since later files override. Region "eu" with short name
  // "ab_c" gives "eu.toml", "ab_c_eu.toml" and "abc_eu.toml". The list is complete before any
  // overlay runs, so an overlay that changes short_name does not alter it.
  std::vector<std::string> names{region + ".toml"};
  if (!args->short_name.empty()) names.push_back(args->short_name + "_" + region + ".toml");
  if (args->short_name.find('_') != std::string::npos) {
    std::string squeezed;
    for (char c : args->short_name)
      if (c != '_') squeezed += c;
    names.push_back(squeezed + "_" + region + ".toml");
  }
  for (const std::string& name : names) {
    fs::path candidate = overlays / name;
    std::error_code cec;
    // A missing overlay is normal, but one that exists and fails to apply stops the load.
    if (!fs::exists(candidate, cec) || cec) continue;
    if (!apply_toml_file(candidate.string(), args, nullptr, error)) return false;
  }
  return true;
}

}  // namespace halvern
