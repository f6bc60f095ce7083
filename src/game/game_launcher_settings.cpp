// config.ini [Launcher] and [Solar] as the boot seam reads and rewrites them, the run arguments
// made from them, and the path settings of game.toml. Numbers go through to_chars/from_chars:
// the "C" form whatever the user's locale, since the host window reads the same file.
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/file_io.h"
#include "game/game_launcher_boot.h"

namespace fs = std::filesystem;

namespace halvern_seam {

namespace {

constexpr const char* kScreenNames[5] = {"raw", "unlit", "frontlit", "backlit", "classic"};
constexpr const char* kSolarKeys[5] = {"zip", "country", "source", "manual_step", "full_sun"};

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Lines as getline gives them: a final line without its newline counts, a trailing newline adds none.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// atoi: optional sign and digits, the rest ignored; out-of-range values saturate.
s32 parse_int(std::string_view s) {
  while (!s.empty() && (blank(s.front()) || s.front() == '\n' || s.front() == '\r' || s.front() == '\v' ||
                        s.front() == '\f'))
    s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Unsigned, so a second sign ("+-3") is no number, as for atoi.
  unsigned long long v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) return negative ? INT_MIN : INT_MAX;
  if (r.ec != std::errc()) return 0;
  if (negative) return v >= 2147483648ull ? INT_MIN : -static_cast<s32>(v);
  return v > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<s32>(v);
}

// strtof in the "C" locale: sign, decimal or hexadecimal digits, inf and nan; 0 without a number.
float parse_float(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) return 0.0f;
  float v = 0.0f;
  std::chars_format fmt = std::chars_format::general;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    fmt = std::chars_format::hex;
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, fmt);
  if (r.ec == std::errc::result_out_of_range) {
    // Like strtof: too large gives infinity, too small gives zero.
    const size_t e = s.find_first_of(fmt == std::chars_format::hex ? "pP" : "eE");
    v = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-' ? 0.0f : HUGE_VALF;
  } else if (r.ec != std::errc()) {
    v = 0.0f;
  }
  return negative ? -v : v;
}

std::string int_text(s32 v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string float_text(double v, std::chars_format fmt, int precision) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
  return std::string(buf, r.ptr);
}

const char* screen_name(s32 screen) { return screen >= 0 && screen <= 4 ? kScreenNames[screen] : "raw"; }

s32 screen_from_name(std::string_view v) {
  for (s32 i = 1; i < 5; ++i)
    if (v == kScreenNames[i]) return i;
  return 0;
}

// A line break inside a value would split it into lines of its own on the next read. The reader
// drops a value's outer blanks, so they go too: a carriage return read in front of a blank
// would otherwise leave that blank at the edge, and the value would read back shorter.
std::string one_line(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\n' && c != '\r') out.push_back(c);
  return std::string(trim_blanks(out));
}

// Every occurrence of the section is read; keys are matched exactly by the caller.
template <typename F>
bool scan_section(const std::string& path, std::string_view header, F&& on_setting) {
  std::string text;
  if (halvern::read_regular_file(path, halvern::kMaxConfigFileBytes, text) != halvern::FileRead::Ok) return false;
  bool inside = false;
  for (std::string_view line : split_lines(text)) {
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && (blank(line.back()) || line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      inside = line.substr(0, header.size()) == header;
      continue;
    }
    if (!inside) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    on_setting(trim_blanks(line.substr(0, eq)), trim_blanks(line.substr(eq + 1)));
  }
  return true;
}

// Rewrites config.ini: every line outside the section stays, every occurrence of the section goes
// (keep_inside may keep some of its lines as extras), and the fresh section comes last. A file that
// exists but cannot be read is left alone: replacing it would lose what it holds.
template <typename F>
void rewrite_section(const std::string& path, std::string_view header, const std::string& body, F&& keep_inside) {
  std::string text, error;
  halvern::FileRead r = halvern::read_regular_file(path, halvern::kMaxConfigFileBytes, text, &error);
  // Read again under the lock the launcher's key writer takes too, held to the rename, so that
  // neither loses the other's change; a file that cannot be read gets no lock file beside it.
  std::optional<halvern::FileLock> lock;
  if (r != halvern::FileRead::Failed) {
    lock.emplace(path);
    r = halvern::read_regular_file(path, halvern::kMaxConfigFileBytes, text, &error);
  }
  if (r == halvern::FileRead::Failed) {
    std::fprintf(stderr, "[halvern:launcher] settings not saved: %s\n", error.c_str());
    return;
  }
  std::vector<std::string_view> kept, extras;
  bool inside = false;
  for (std::string_view line : split_lines(text)) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view head = line;
    while (!head.empty() && blank(head.front())) head.remove_prefix(1);
    if (!head.empty() && head.front() == '[') {
      inside = head.substr(0, header.size()) == header;
      if (!inside) kept.push_back(line);
      continue;
    }
    if (!inside) kept.push_back(line);
    else if (keep_inside(line)) extras.push_back(line);
  }
  while (!kept.empty() && kept.back().empty()) kept.pop_back();
  std::string out;
  for (std::string_view l : kept) {
    out.append(l);
    out.push_back('\n');
  }
  if (!kept.empty()) out.push_back('\n');
  out.append(body);
  for (std::string_view l : extras) {
    out.append(l);
    out.push_back('\n');
  }
  if (!halvern::write_file_atomic(path, out.data(), out.size(), &error))
    std::fprintf(stderr, "[halvern:launcher] settings not saved: %s\n", error.c_str());
}

void put(std::string& out, const char* key, const std::string& value) {
  out.append(key);
  out.append(" = ");
  out.append(value);
  out.push_back('\n');
}

}  // namespace

SeamConfig seam_config_initial() {
  SeamConfig c;
  c.scale = 3;
  c.sharp_filter = -1;
  c.affine_filter = -1;
  c.volume = 100;
  c.gyro_sensitivity = 1.0f;
  c.assist_tools = -1;
  c.assist_rewind_key = 30;
  c.assist_fast_key = 31;
  c.assist_rewind_pad = 109;
  c.assist_fast_pad = 111;
  return c;
}

SeamSolar seam_solar_initial() {
  SeamSolar s;
  s.country = "us";
  s.full_sun = 900;
  return s;
}

void seam_config_load(const std::string& path, SeamConfig* config) {
  if (!config) return;
  SeamConfig& c = *config;
  struct IntKey {
    const char* key;
    s32 SeamConfig::*field;
  };
  static const IntKey kInts[] = {
      {"scale", &SeamConfig::scale},
      {"fullscreen", &SeamConfig::fullscreen},
      {"linear_filter", &SeamConfig::linear_filter},
      {"sharp_filter", &SeamConfig::sharp_filter},
      {"affine_filter", &SeamConfig::affine_filter},
      {"volume", &SeamConfig::volume},
      {"skip_launcher", &SeamConfig::skip_launcher},
      {"widescreen", &SeamConfig::widescreen},
      {"aspect_index", &SeamConfig::aspect_index},
      {"adaptive_view", &SeamConfig::adaptive_view},
      {"netplay_view", &SeamConfig::netplay_view},
      {"assist_tools", &SeamConfig::assist_tools},
      {"assist_fast_forward_multiplier", &SeamConfig::assist_fast_forward_multiplier},
      {"assist_rewind_key", &SeamConfig::assist_rewind_key},
      {"assist_fast_key", &SeamConfig::assist_fast_key},
      {"assist_rewind_pad", &SeamConfig::assist_rewind_pad},
      {"assist_fast_pad", &SeamConfig::assist_fast_pad},
      {"rom_patch_enabled", &SeamConfig::rom_patch_enabled},
  };
  const bool opened = scan_section(path, "[Launcher]", [&](std::string_view key, std::string_view value) {
    if (key == "screen") {
      c.screen = screen_from_name(value);
    } else if (key == "gyro_sensitivity") {
      c.gyro_sensitivity = parse_float(value);
    } else if (key == "rom_patch_path") {
      c.rom_patch_path.assign(value);
    } else {
      for (const IntKey& k : kInts) {
        if (key == k.key) {
          c.*k.field = parse_int(value);
          break;
        }
      }
    }
  });
  if (!opened) return;
  if (c.scale <= 0) c.scale = 1;
  if (c.scale > 8) c.scale = 8;
  if (c.volume < 0) c.volume = 0;
  if (c.volume > 100) c.volume = 100;
  if (c.screen < 0 || c.screen > 4) c.screen = 0;
  if (c.fullscreen < 0 || c.fullscreen > 2) c.fullscreen = 0;
  // "nan" parses but has no place in the range; it takes the lower limit like any too-small value.
  if (!(c.gyro_sensitivity >= 0.25f)) c.gyro_sensitivity = 0.25f;
  if (c.gyro_sensitivity > 4.0f) c.gyro_sensitivity = 4.0f;
  if (c.assist_tools > 1) c.assist_tools = 1;
  if (c.assist_tools < -1) c.assist_tools = -1;
  if (c.rom_patch_enabled != 0) c.rom_patch_enabled = c.rom_patch_path.empty() ? 0 : 1;
}

void seam_solar_load(const std::string& path, SeamSolar* solar) {
  if (!solar) return;
  SeamSolar& s = *solar;
  scan_section(path, "[Solar]", [&](std::string_view key, std::string_view value) {
    if (key == "zip") s.zip.assign(value);
    else if (key == "country") s.country.assign(value);
    else if (key == "source") s.source = value == "manual" ? 1 : 0;
    else if (key == "manual_step") s.manual_step = parse_int(value);
    else if (key == "full_sun") s.full_sun = parse_int(value);
  });
}

void seam_config_save(const std::string& path, const SeamConfig& c) {
  std::string body = "[Launcher]\n";
  put(body, "scale", int_text(c.scale));
  put(body, "fullscreen", int_text(c.fullscreen));
  put(body, "linear_filter", int_text(c.linear_filter));
  put(body, "sharp_filter", int_text(c.sharp_filter));
  put(body, "affine_filter", int_text(c.affine_filter));
  put(body, "screen", screen_name(c.screen));
  put(body, "volume", int_text(c.volume));
  put(body, "skip_launcher", int_text(c.skip_launcher));
  put(body, "widescreen", int_text(c.widescreen));
  put(body, "aspect_index", int_text(c.aspect_index));
  put(body, "adaptive_view", int_text(c.adaptive_view));
  put(body, "netplay_view", int_text(c.netplay_view));
  put(body, "gyro_sensitivity", float_text(c.gyro_sensitivity, std::chars_format::general, 6));
  put(body, "assist_tools", int_text(c.assist_tools));
  put(body, "assist_fast_forward_multiplier", int_text(c.assist_fast_forward_multiplier));
  put(body, "assist_rewind_key", int_text(c.assist_rewind_key));
  put(body, "assist_fast_key", int_text(c.assist_fast_key));
  put(body, "assist_rewind_pad", int_text(c.assist_rewind_pad));
  put(body, "assist_fast_pad", int_text(c.assist_fast_pad));
  put(body, "rom_patch_enabled", int_text(c.rom_patch_enabled));
  put(body, "rom_patch_path", one_line(c.rom_patch_path));
  rewrite_section(path, "[Launcher]", body, [](std::string_view) { return false; });
}

void seam_solar_save(const std::string& path, const SeamSolar& s) {
  std::string body = "[Solar]\n";
  put(body, "zip", one_line(s.zip));
  put(body, "country", one_line(s.country));
  put(body, "source", s.source ? "manual" : "live");
  put(body, "manual_step", int_text(s.manual_step));
  put(body, "full_sun", int_text(s.full_sun));
  // Keys of other writers inside [Solar] survive, after ours; blank and key-less lines do not.
  rewrite_section(path, "[Solar]", body, [](std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim_blanks(line).empty()) return false;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && blank(key.front())) key.remove_prefix(1);
    while (!key.empty() && blank(key.back())) key.remove_suffix(1);
    for (const char* own : kSolarKeys)
      if (key == own) return false;
    return true;
  });
}

void seam_append_setting_args(std::vector<std::string>& args, const SeamConfig& c, const halvern::RunOptions& o) {
  auto flag = [](s32 v) { return std::string(v ? "1" : "0"); };
  args.insert(args.end(), {"--scale", int_text(c.scale), "--volume", int_text(c.volume), "--linear-filter",
                           flag(c.linear_filter)});
  if (o.sharp_filter_capable) args.insert(args.end(), {"--sharp-filter", flag(c.sharp_filter)});
  if (o.affine_filter_capable) args.insert(args.end(), {"--affine-filter", flag(c.affine_filter)});
  args.insert(args.end(), {"--screen", screen_name(c.screen)});
  if (c.fullscreen != 0) args.push_back("--fullscreen=" + int_text(c.fullscreen));
  if (o.has_gyro) args.insert(args.end(), {"--gyro-sensitivity", float_text(c.gyro_sensitivity, std::chars_format::fixed, 6)});

  const bool resizes = o.resize_capable && o.resize_max_width > 240;
  const bool has_modes = o.view_mode_count > 0 && o.view_mode_widths;
  auto wide_width = [&] {
    if (o.widescreen_width >= 241) args.insert(args.end(), {"--view-width", int_text(o.widescreen_width)});
  };
  auto mode_width = [&] {
    const u32 index = static_cast<u32>(c.aspect_index);
    const u16 width = o.view_mode_widths[index < static_cast<u32>(o.view_mode_count) ? index : 0];
    if (width >= 241) args.insert(args.end(), {"--view-width", int_text(width)});
  };
  if (c.adaptive_view != 0 && o.adaptive_view_capable) {
    if (resizes) {
      args.push_back("--resize-view");
      if (c.fullscreen != 0) return;
    }
    if (has_modes) return mode_width();
    if (c.widescreen != 0) wide_width();
    return;
  }
  if (has_modes) return mode_width();
  if (c.widescreen == 0) return;
  if (resizes) {
    args.push_back("--resize-view");
    return;
  }
  wide_width();
}

std::string toml_path_value(const std::string& toml_path, const std::string& section, const std::string& key) {
  std::string text;
  if (halvern::read_regular_file(toml_path, halvern::kMaxConfigFileBytes, text) != halvern::FileRead::Ok) return {};
  std::string value;
  std::string current;
  for (std::string_view line : split_lines(text)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    const char c = line[first];
    if (c == '#' || c == ';') continue;
    if (c == '[') {
      const size_t close = line.find(']', first + 1);
      if (close != std::string_view::npos) current.assign(line.substr(first + 1, close - first - 1));
      continue;
    }
    if (current != section) continue;
    const size_t eq = line.find('=', first);
    if (eq == std::string_view::npos) continue;
    std::string_view k = line.substr(first, eq - first);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.remove_suffix(1);
    if (k != key) continue;
    const std::string_view rest = line.substr(eq + 1);
    const size_t open = rest.find('"');
    const size_t close = rest.rfind('"');
    if (open == std::string_view::npos || close == open) continue;
    value.assign(rest.substr(open + 1, close - open - 1));
    break;  // the first line with a value decides, even an empty one
  }
  if (value.empty()) return {};
  const fs::path p(value);
  if (p.is_absolute()) return value;
  const fs::path joined = fs::path(toml_path).parent_path() / p;
  std::error_code ec;
  const fs::path absolute = fs::absolute(joined, ec);
  if (ec) return joined.string();
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? joined.string() : resolved.string();
}

}  // namespace halvern_seam
