#include "runtime/frontend/args.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/frontend/game_config.h"

#ifndef HALVERN_RETAIL_BIOS_SHA1
#define HALVERN_RETAIL_BIOS_SHA1 ""
#endif

namespace halvern {

const char* g_retail_bios_sha1 = HALVERN_RETAIL_BIOS_SHA1;

const char* retail_bios_sha1() { return g_retail_bios_sha1; }

bool is_cli_value_flag(std::string_view flag) {
  for (const CliValueFlag& row : kCliValueFlags)
    if (flag.size() == row.length && std::memcmp(flag.data(), row.text, row.length) == 0) return true;
  return false;
}

std::string trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

std::string lower_ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool parse_int(std::string_view text, s32* out) {
  std::string s(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(begin, &end, 0);
  if (end == begin || *end != '\0') return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  if (out) *out = static_cast<s32>(v);
  return true;
}

u32 parse_hex_u32(const std::string& text) {
  const char* p = text.c_str();
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(p, &end, 16);
  if (end == p || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) return 0;
  return static_cast<u32>(v);
}

void apply_run_options(Args* args, const RunOptions& options) {
  if (options.title && *options.title) args->short_name = options.title;
  if (options.rom_sha1 && *options.rom_sha1) args->rom_sha1 = lower_ascii(options.rom_sha1);
  if (options.rom_crc32 != 0) args->rom_crc32 = options.rom_crc32;
}

void prescan_config_path(int argc, char** argv, Args* args) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--config" && i + 1 < argc) {
      args->config_path = argv[++i];
    } else if (is_cli_value_flag(a)) {
      if (i + 1 < argc) ++i;
    } else if (a.empty()) {
      continue;
    } else if (a[0] != '-') {
      args->config_path = std::string(a);
    }
  }
}

namespace {

void fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

bool parse_cli(int argc, char** argv, Args* args, std::string* error) {
  if (argc < 2) return true;
  int i = 1;
  // The value after a flag, whatever it looks like.
  auto value = [&](std::string_view flag, const char** out) -> bool {
    if (!is_cli_value_flag(flag)) {
      fail(error, "internal: value flag " + std::string(flag) + " is missing from kCliValueFlags");
      return false;
    }
    if (i + 1 >= argc) {
      fail(error, "missing value for " + std::string(flag));
      return false;
    }
    *out = argv[++i];
    return true;
  };
  auto int_value = [&](std::string_view flag, s32* out, const char* message) -> bool {
    const char* v = nullptr;
    if (!value(flag, &v)) return false;
    if (!parse_int(v, out)) {
      fail(error, message);
      return false;
    }
    return true;
  };
  auto bit_value = [&](std::string_view flag, bool* out, const char* message) -> bool {
    s32 n = 0;
    if (!int_value(flag, &n, message)) return false;
    if (n != 0 && n != 1) {
      fail(error, message);
      return false;
    }
    *out = n != 0;
    return true;
  };

  for (; i < argc; ++i) {
    std::string_view a = argv[i];
    const char* v = nullptr;
    if (a == "--config") {
      if (!value(a, &v)) return false;
    } else if (a == "--bios") {
      if (!value(a, &v)) return false;
      args->bios_path = v;
    } else if (a == "--rom") {
      if (!value(a, &v)) return false;
      args->rom_path = v;
    } else if (a == "--bios-sha1") {
      if (!value(a, &v)) return false;
      args->bios_sha1 = lower_ascii(v);
    } else if (a == "--rom-sha1") {
      if (!value(a, &v)) return false;
      args->rom_sha1 = lower_ascii(v);
    } else if (a == "--rom-crc32") {
      if (!value(a, &v)) return false;
      args->rom_crc32 = *v ? parse_hex_u32(v) : 0;
    } else if (a == "--steps") {
      if (!int_value(a, &args->steps, "invalid --steps value")) return false;
      args->steps_set = true;
    } else if (a == "--frames") {
      if (!int_value(a, &args->frames, "invalid --frames value")) return false;
      args->frames_set = true;
    } else if (a == "--scale") {
      if (!int_value(a, &args->scale, "invalid --scale value")) return false;
    } else if (a == "--tcp") {
      if (!int_value(a, &args->tcp, "invalid --tcp value")) return false;
      args->quiet = true;
    } else if (a == "--dump-bmp") {
      if (!value(a, &v)) return false;
      args->dump_bmp = v;
    } else if (a == "--dump-png") {
      if (!value(a, &v)) return false;
      args->dump_png = v;
    } else if (a == "--load-state") {
      if (!value(a, &v)) return false;
      args->load_state = v;
    } else if (a == "--view-width") {
      const char* msg = "invalid --view-width value (expected >= 240)";
      s32 n = 0;
      if (!int_value(a, &n, msg)) return false;
      if (n < 240) {
        fail(error, msg);
        return false;
      }
      args->view_width = n;
    } else if (a == "--resize-view") {
      args->resize_view = true;
    } else if (a == "--touch-emulation") {
      args->touch_emulation = true;
    } else if (a == "--view-density") {
      args->view_density = true;
    } else if (a == "--tcp-observe") {
      const char* msg = "invalid --tcp-observe port";
      s32 n = 0;
      if (!int_value(a, &n, msg)) return false;
      if (n < 1 || n > 65535) {
        fail(error, msg);
        return false;
      }
      args->tcp_observe = n;
    } else if (a == "--widescreen") {
      const char* msg = "invalid --widescreen value (expected >= 0)";
      s32 n = 0;
      if (!int_value(a, &n, msg)) return false;
      if (n < 0 || n > 1073741703) {
        fail(error, msg);
        return false;
      }
      args->view_width = 240 + 2 * n;
    } else if (a == "--save" || a == "--save-path") {
      if (!value(a, &v)) return false;
      args->save_path = v;
    } else if (a == "--screen") {
      if (!value(a, &v)) return false;
      args->screen = v;
    } else if (a == "--fullscreen") {
      args->fullscreen = 1;
    } else if (a.rfind("--fullscreen=", 0) == 0) {
      s32 n = 0;
      if (!parse_int(a.substr(13), &n)) {
        fail(error, "invalid --fullscreen value (expected 0..2)");
        return false;
      }
      args->fullscreen = n < 0 ? 0 : (n > 2 ? 2 : n);
    } else if (a == "--volume") {
      const char* msg = "invalid --volume value (expected 0..100)";
      s32 n = 0;
      if (!int_value(a, &n, msg)) return false;
      if (n < 0 || n > 100) {
        fail(error, msg);
        return false;
      }
      args->volume = n;
    } else if (a == "--linear-filter") {
      if (!bit_value(a, &args->linear_filter, "invalid --linear-filter value (expected 0 or 1)")) return false;
    } else if (a == "--sharp-filter") {
      if (!bit_value(a, &args->sharp_filter, "invalid --sharp-filter value (expected 0 or 1)")) return false;
    } else if (a == "--affine-filter") {
      if (!bit_value(a, &args->affine_filter, "invalid --affine-filter value (expected 0 or 1)")) return false;
    } else if (a == "--gyro-sensitivity") {
      const char* msg = "invalid --gyro-sensitivity value (expected 0.25..4.00)";
      if (i + 1 >= argc) {
        fail(error, msg);
        return false;
      }
      if (!value(a, &v)) return false;
      char* end = nullptr;
      float f = std::strtof(v, &end);
      if (end == v || *end != '\0' || !std::isfinite(f)) {
        fail(error, msg);
        return false;
      }
      args->gyro_sensitivity = f;
      if (!(f >= 0.25f && f <= 4.0f)) {
        fail(error, msg);
        return false;
      }
    } else if (a == "--quiet") {
      args->quiet = true;
    } else if (a == "--bios-hle") {
      args->bios_hle = true;
    } else if (a == "--no-bios-hle") {
      args->bios_hle = false;
    } else if (a == "--bios-hle-keep-intro") {
      args->keep_intro = true;
    } else if (a == "--bios-skip-intro") {
      args->skip_intro = 1;
    } else if (a == "--no-bios-skip-intro") {
      args->skip_intro = 0;
    } else if (a == "--window") {
      args->window = true;
      args->window_explicit = true;
      args->quiet = true;
    } else if (a == "--no-window") {
      args->window = false;
      args->window_explicit = true;
    } else if (a == "--help" || a == "-h") {
      continue;
    } else if (!a.empty() && a[0] != '-') {
      continue;
    } else {
      fail(error, "unknown argument " + std::string(a));
      return false;
    }
  }
  return true;
}

namespace {

// A set variable is on unless empty or starting with '0'; unset leaves the field alone.
void env_switch(const char* name, bool* field) {
  const char* v = std::getenv(name);
  if (v) *field = v[0] != '\0' && v[0] != '0';
}

}  // namespace

void apply_bios_env_overrides(Args* args) {
  env_switch("HALVERN_BIOS_HLE", &args->bios_hle);
  env_switch("HALVERN_BIOS_HLE_KEEP_INTRO", &args->keep_intro);
  bool skip = false;
  if (std::getenv("HALVERN_BIOS_SKIP_INTRO")) {
    env_switch("HALVERN_BIOS_SKIP_INTRO", &skip);
    args->skip_intro = skip ? 1 : 0;
  }
}

void apply_view_env_overrides(Args* args) {
  env_switch("HALVERN_RESIZE_VIEW", &args->resize_view);
  env_switch("HALVERN_TOUCH_EMULATION", &args->touch_emulation);
  env_switch("HALVERN_VIEW_DENSITY", &args->view_density);
  if (const char* v = std::getenv("HALVERN_TCP_OBSERVE")) {
    int port = std::atoi(v);
    if (port >= 1 && port <= 65535) args->tcp_observe = port;
  }
  if (const char* v = std::getenv("HALVERN_VIEW_ZOOM")) {
    float zoom = static_cast<float>(std::atof(v));
    if (zoom >= 0.25f && zoom <= 4.0f) args->view_zoom = zoom;
  }
}

void apply_env_overrides(Args* args) {
  apply_bios_env_overrides(args);
  apply_view_env_overrides(args);
}

s32 env_view_width_request(s32 request, std::string* warning) {
  if (const char* v = std::getenv("HALVERN_VIEW_WIDTH")) {
    s32 w = 0;
    if (parse_int(v, &w) && w >= 240) return w;
    if (warning)
      *warning = std::string("[halvern:runtime] ignoring invalid HALVERN_VIEW_WIDTH='") + v + "' (expected >= 240)";
  }
  if (const char* v = std::getenv("HALVERN_WIDESCREEN")) {
    s32 n = 0;
    if (parse_int(v, &n) && n >= 0 && n <= 1073741703) return 240 + 2 * n;
  }
  return request;
}

bool settle_run_settings(int argc, char** argv, const RunOptions& options, Args* args, std::string* error) {
  *args = Args{};
  apply_run_options(args, options);
  prescan_config_path(argc, argv, args);
  std::string config_error;
  if (!load_config(args, &config_error)) {
    std::error_code ec;
    auto st = std::filesystem::status(args->config_path, ec);
    bool exists = !ec && st.type() != std::filesystem::file_type::not_found;
    if (exists) {
      fail(error, config_error);
      return false;
    }
  }
  return parse_cli(argc, argv, args, error);
}

}  // namespace halvern
