// The config.ini key table of the settings block, for the consoles that keep it there.
#include "launcher/model/launcher_settings.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "launcher/util/launcher_ini_kv.h"
#include "launcher/model/launcher_model.h"

// Maps config.ini keys onto fields of LauncherSettings by byte offset, so one table drives both
// reading and writing. Loading splits the file into lines, tracks the current section and converts
// the value for the row whose section and key match. Saving walks the same table and writes the
// rows that differ from a baseline block. Both do nothing unless the platform label matches, and
// both skip rows whose offer flag is off in the descriptor. No state is kept between calls, so the
// caller has to hold on to the baseline.
#define LS_FIELD(f) offsetof(LauncherSettings, f), sizeof(LauncherSettings::f)

// Rows that are not text must point at an int32_t, because load and save copy four bytes there
// whatever the width says; min and max are unused for text. Elements of per-player arrays have
// their offsets written out: input_source + 4 is element 1, and pad_guid + 40 is the second
// 40-byte text.
const LauncherSettingRow kSettings[26] = {
    {"Graphics", "WindowScale", LS_FIELD(window_scale), kLsCondNone, kLsInteger, 1, 8},
    {"Graphics", "Fullscreen", LS_FIELD(fullscreen), kLsCondNone, kLsInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", LS_FIELD(ignore_aspect_ratio), kLsCondNone, kLsSwitch, 0, 1},
    {"Graphics", "LinearFiltering", LS_FIELD(linear_filter), kLsCondNone, kLsSwitch, 0, 1},
    {"Graphics", "OutputMethod", LS_FIELD(output_method), kLsCondNone, kLsOutputMethod, 0, 2},
    {"Graphics", "Shader", LS_FIELD(shader_path), kLsCondShader, kLsText, 0, 0},
    {"Graphics", "DisplayAspect", LS_FIELD(aspect_index), kLsCondAspect, kLsDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", LS_FIELD(frame_blend), kLsCondFrameBlend, kLsSwitch, 0, 1},
    {"Graphics", "VSync", LS_FIELD(vsync_mode), kLsCondVsync, kLsVsync, 1, 3},
    {"Graphics", "Renderer", LS_FIELD(renderer_id), kLsCondRenderer, kLsText, 0, 0},
    {"Sound", "EnableAudio", LS_FIELD(audio_enabled), kLsCondNone, kLsSwitch, 0, 1},
    {"Sound", "AudioFreq", LS_FIELD(audio_freq), kLsCondNone, kLsInteger, 8000, 96000},
    {"Sound", "Volume", LS_FIELD(volume), kLsCondNone, kLsInteger, 0, 100},
    {"Sound", "Msu1Enabled", LS_FIELD(msu1_enabled), kLsCondMsu1, kLsSwitch, 0, 1},
    {"Sound", "Msu1Dir", LS_FIELD(msu1_dir), kLsCondMsu1, kLsText, 0, 0},
    {"General", "SkipLauncher", LS_FIELD(skip_launcher), kLsCondNone, kLsSwitch, 0, 1},
    {"General", "RunAhead", LS_FIELD(run_ahead), kLsCondRunAhead, kLsInteger, 0, 4},
    {"Rewind", "Enabled", LS_FIELD(rewind_enabled), kLsCondRewind, kLsSwitch, 0, 1},
    {"Rewind", "Depth", LS_FIELD(rewind_depth), kLsCondRewind, kLsInteger, 1, 600},
    {"Rewind", "Interval", LS_FIELD(rewind_interval), kLsCondRewind, kLsInteger, 1, 60},
    {"Controller", "SourceP1", offsetof(LauncherSettings, input_source), 4, kLsCondNone,
     kLsInteger, 0, 2},
    {"Controller", "SourceP2", offsetof(LauncherSettings, input_source) + 4, 4, kLsCondNone,
     kLsInteger, 0, 2},
    {"GamepadMap", "Deadzone", offsetof(LauncherSettings, deadzone), 4, kLsCondNone, kLsInteger,
     0, 100},
    {"GamepadMap", "DeadzoneP2", offsetof(LauncherSettings, deadzone) + 4, 4, kLsCondNone,
     kLsInteger, 0, 100},
    {"Controller", "GuidP1", offsetof(LauncherSettings, pad_guid), 40, kLsCondNone, kLsText, 0, 0},
    {"Controller", "GuidP2", offsetof(LauncherSettings, pad_guid) + 40, 40, kLsCondNone, kLsText,
     0, 0},
};

#undef LS_FIELD

namespace {

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The result is a view into the caller's text and is valid just as long as that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// cond_holds and config_file read the descriptor without a null test, so load and save must pass
// this check first.
bool supported(const RecompLauncherCConfig* config) {
  return config && config->platform && ieq(config->platform, "SUPER QUORVANE");
}

bool cond_holds(const RecompLauncherCConfig* c, LauncherSettingCond cond) {
  switch (cond) {
    case kLsCondNone: return true;
    case kLsCondShader: return c->offers_shader != 0;
    case kLsCondAspect: return c->aspect_mask != 0 || c->view_mode_count > 0;
    case kLsCondFrameBlend: return c->offers_frame_blend != 0;
    case kLsCondVsync: return c->offers_vsync != 0;
    case kLsCondRenderer: return c->offers_renderer != 0;
    case kLsCondMsu1: return c->offers_msu1 != 0;
    case kLsCondRunAhead: return c->offers_run_ahead != 0;
    case kLsCondRewind: return c->offers_rewind != 0;
  }
  // A condition without a case counts as not met, so its rows are neither read nor saved.
  return false;
}

// Whole text a decimal number with an optional sign.
bool parse_int(std::string_view s, int32_t& out) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // Lets 2147483648 through for now, because -2147483648 needs that magnitude; the range test
    // after the sign is applied refuses the positive one. Stopping here also keeps v from
    // overflowing on a long run of digits.
    if (v > 0x7FFFFFFFll + 1) return false;
  }
  v = neg ? -v : v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Writes out only on success, so a refused value leaves the field as it was. Numbers outside the
// row's range are refused, not clamped: WindowScale=9 is ignored.
bool convert(const LauncherSettingRow& row, std::string_view v, int32_t& out) {
  int32_t n = 0;
  switch (row.type) {
    case kLsInteger:
      if (!parse_int(v, n) || n < row.min || n > row.max) return false;
      out = n;
      return true;
    case kLsSwitch:
      if (ieq(v, "true")) { out = 1; return true; }
      if (ieq(v, "false")) { out = 0; return true; }
      if (!parse_int(v, n) || n < row.min || n > row.max) return false;
      out = n;
      return true;
    case kLsOutputMethod:
      if (ieq(v, "SDL")) { out = 0; return true; }
      if (ieq(v, "SDL-Software")) { out = 1; return true; }
      if (ieq(v, "OpenGL")) { out = 2; return true; }
      return false;
    case kLsVsync:
      // File and field count differently: 1 or true becomes 1, but 0 or false becomes 2.
      // value_text does the reverse.
      if (v == "1" || ieq(v, "true")) { out = 1; return true; }
      if (v == "0" || ieq(v, "false")) { out = 2; return true; }
      if (ieq(v, "adaptive")) { out = 3; return true; }
      return false;
    case kLsDisplayAspect:
      // Accepts a ratio, a name or the bare index; value_text writes the ratio back.
      if (v == "4:3" || ieq(v, "CRT") || v == "0") { out = 0; return true; }
      if (v == "8:7" || ieq(v, "SquarePixels") || v == "1") { out = 1; return true; }
      if (v == "1:1" || ieq(v, "SquareFrame") || v == "2") { out = 2; return true; }
      return false;
    case kLsText: return false;
  }
  return false;
}

const char* config_file(const RecompLauncherCConfig* config) {
  return config->config_path && *config->config_path ? config->config_path : "config.ini";
}

// A terminated text within the field.
bool text_in_field(const char* p, size_t width) { return memchr(p, 0, width) != nullptr; }

// Expects a value already inside the row's range, which save checks first. The last branch of each
// choice takes whatever is left, so an output method of 7 would come out as OpenGL.
std::string value_text(const LauncherSettingRow& row, int32_t v) {
  switch (row.type) {
    case kLsOutputMethod: return v == 0 ? "SDL" : v == 1 ? "SDL-Software" : "OpenGL";
    case kLsDisplayAspect: return v == 0 ? "4:3" : v == 1 ? "8:7" : "1:1";
    case kLsVsync: return v == 2 ? "0" : v == 3 ? "adaptive" : "1";
    default: {
      // An int32_t needs at most 11 characters, as in -2147483648, so 16 are enough.
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
  }
}

}  // namespace

extern "C" int launcher_settings_supported(const RecompLauncherCConfig* config) {
  return supported(config) ? 1 : 0;
}

// Fields without an accepted line in the file keep what the caller put there, so defaults have to
// be set beforehand. If a key appears twice, the later accepted value wins.
extern "C" void launcher_settings_load(LauncherSettings* settings,
                                       const RecompLauncherCConfig* config) {
  if (!settings || !supported(config)) return;
  std::string text;
  if (halvern::read_regular_file(config_file(config), halvern::kMaxConfigFileBytes, text) != halvern::FileRead::Ok)
    return;
  auto* base = reinterpret_cast<unsigned char*>(settings);
  std::string section;
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a newline; pos then ends up past the text and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string_view raw(text.data() + pos, end - pos);
    pos = end + 1;
    if (raw.size() + 1 >= 2048) continue;  // longer than the line buffer: skipped whole
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        // A header without its closing bracket ends the current section, so the keys below it are
        // dropped instead of landing in the section above.
        in_section = false;
        continue;
      }
      std::string_view name = trim(line.substr(1, close - 1));
      if (name.size() > 63) name = name.substr(0, 63);
      section.assign(name);
      in_section = true;
      continue;
    }
    // The first '=' splits the line, so a text value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || !in_section) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    for (const LauncherSettingRow& row : kSettings) {
      if (!ieq(row.section, section) || !ieq(row.key, key) || !cond_holds(config, row.cond))
        continue;
      unsigned char* field = base + row.offset;
      if (row.type == kLsText) {
        // One byte is kept for the terminator, so a 40-byte field takes up to 39. Longer text is
        // skipped, not cut.
        if (value.size() < row.width) {
          memcpy(field, value.data(), value.size());
          field[value.size()] = 0;
        }
      } else {
        std::string_view v = value;
        // Values that are not text may carry a trailing comment: "3 ; note" reads as 3. Text is
        // taken whole, so a path may contain '#' or ';'.
        size_t cut = v.find_first_of("#;");
        if (cut != std::string_view::npos) v = trim(v.substr(0, cut));
        int32_t n = 0;
        if (convert(row, v, n)) memcpy(field, &n, sizeof n);
      }
      break;
    }
  }
}

extern "C" void launcher_settings_save(const LauncherSettings* current,
                                       const LauncherSettings* baseline,
                                       const RecompLauncherCConfig* config) {
  if (!current || !baseline || !supported(config)) return;
  const char* path = config_file(config);
  auto* now = reinterpret_cast<const unsigned char*>(current);
  auto* was = reinterpret_cast<const unsigned char*>(baseline);
  for (const LauncherSettingRow& row : kSettings) {
    if (!cond_holds(config, row.cond)) continue;
    const unsigned char* a = now + row.offset;
    const unsigned char* b = was + row.offset;
    if (row.type == kLsText) {
      const char* at = reinterpret_cast<const char*>(a);
      const char* bt = reinterpret_cast<const char*>(b);
      // strcmp and strpbrk need a terminator inside the field, so a buffer without one in either
      // block is skipped.
      if (!text_in_field(at, row.width) || !text_in_field(bt, row.width)) continue;
      // A line break inside the value would make load see the rest as a separate line.
      if (strcmp(at, bt) == 0 || strpbrk(at, "\r\n")) continue;
      launcher_ini_kv_write(path, row.section, row.key, at);
    } else {
      int32_t v = 0, old = 0;
      memcpy(&v, a, sizeof v);
      memcpy(&old, b, sizeof old);
      // A value out of range is not written, since load would refuse it. For a switch that leaves
      // 0 and 1.
      if (v == old || v < row.min || v > row.max) continue;
      launcher_ini_kv_write(path, row.section, row.key, value_text(row, v).c_str());
    }
  }
  // These keys have no row in the table, so load does not read them. They follow the input source:
  // a change from 1 to 2 writes true, a change from 2 to 0 writes false.
  for (int p = 0; p < 2; ++p) {
    if (current->input_source[p] == baseline->input_source[p]) continue;
    launcher_ini_kv_write(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                          current->input_source[p] == 2 ? "true" : "false");
  }
}
