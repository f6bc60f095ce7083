/*
 * Keeps the N64 keyboard and controller bindings in one in-memory table, fills it from a text file
 * and rewrites the whole file after a change. Get, set and reset first pass through ensure, which
 * loads the table once; loading puts in the built-in defaults and then lays the file's lines over
 * them in order. Init loads again whatever the state. The table and its loaded flag are shared
 * without a lock, so calls must not overlap between threads. The label function works apart from
 * the table and only turns a kind and value into display text.
 */
#include "launcher/binds/n64_binds.h"

#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/binds_ini.h"

// The position in this list is the input number used by callers, by both default tables and by
// s_table, so a change of order must be made in all of them. The strings are also the names in the
// file and are matched with their case.
const char* const kN64InputKey[kN64Inputs] = {"A",         "B",          "Z",          "START",   "DPAD_UP",
                                              "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",       "R",
                                              "C_UP",      "C_DOWN",     "C_LEFT",     "C_RIGHT", "STICK_UP",
                                              "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

namespace {

constexpr N64BindSlot kNone = {0, -1};
constexpr N64BindSlot key(int v) { return {1, v}; }
constexpr N64BindSlot button(int v) { return {2, v}; }
constexpr N64BindSlot axis_pos(int v) { return {3, v}; }
constexpr N64BindSlot axis_neg(int v) { return {4, v}; }

// Rows follow kN64InputKey and columns are slots 0 and 1. Row 2, for example, gives input Z two
// sources, key 225 and key 44.
constexpr N64BindSlot kN64DefaultsKb[kN64Inputs][2] = {
    {key(27), kNone}, {key(29), kNone}, {key(225), key(44)}, {key(40), key(88)}, {key(82), kNone},
    {key(81), kNone}, {key(80), kNone}, {key(79), kNone},    {key(20), kNone},   {key(8), kNone},
    {key(12), kNone}, {key(14), kNone}, {key(13), kNone},    {key(15), kNone},   {key(26), kNone},
    {key(22), kNone}, {key(4), kNone},  {key(7), kNone}};

constexpr N64BindSlot kN64DefaultsPad[kN64Inputs][2] = {
    {button(0), kNone},      {button(1), kNone},      {axis_pos(4), axis_pos(5)}, {button(6), kNone},
    {button(11), kNone},     {button(12), kNone},     {button(13), kNone},        {button(14), kNone},
    {button(9), kNone},      {button(10), kNone},     {axis_neg(3), kNone},       {axis_pos(3), kNone},
    {axis_neg(2), kNone},    {axis_pos(2), kNone},    {axis_neg(1), kNone},       {axis_pos(1), kNone},
    {axis_neg(0), kNone},    {axis_pos(0), kNone}};

const char* const kDeviceName[2] = {"kb", "pad"};
const char* const kKindName[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Indexed by device, input and slot. An unbound slot holds kind 0 and value -1.
N64BindSlot s_table[2][kN64Inputs][2];
bool s_loaded = false;

const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

void defaults(int device) {
  std::memcpy(s_table[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_table[device]);
}

// The whole text must be a number: "12" gives 12, while "", "12x" and " 12" fail, because
// from_chars skips no blanks and must stop exactly at the end.
bool parse_int(std::string_view s, int& out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Takes one line into the table or drops it whole, since nothing is stored before every part has
// been accepted. "pad.Z.1=axis+:5" splits at '=' and at the two dots into device 1, input 2 and
// slot 1, and stores kind 3 with value 5.
void apply_line(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string lhs = line.substr(0, eq);
  const std::string field = line.substr(eq + 1);
  const size_t d1 = lhs.find('.');
  const size_t d2 = lhs.rfind('.');
  // Equal positions mean there is only one dot, so the input name or the slot is absent.
  if (d1 == std::string::npos || d1 == d2) return;
  const std::string dev = lhs.substr(0, d1);
  const std::string input = lhs.substr(d1 + 1, d2 - d1 - 1);
  int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
  int in = -1;
  for (int i = 0; i < kN64Inputs; ++i)
    if (input == kN64InputKey[i]) in = i;
  int slot = -1;
  if (device < 0 || in < 0 || !parse_int(std::string_view(lhs).substr(d2 + 1), slot) || slot < 0 || slot > 1) return;
  N64BindSlot value = kNone;
  if (field != "none") {
    const size_t colon = field.find(':');
    if (colon == std::string::npos) return;
    int number = 0;
    if (!parse_int(std::string_view(field).substr(colon + 1), number)) return;
    const std::string kind = field.substr(0, colon);
    // Kind 0 marks "no name matched" here. The search starts at 1, so "none:3" is refused and does
    // not clear the slot.
    value.kind = 0;
    for (uint32_t k = 1; k < 8; ++k)
      if (kind == kKindName[k]) value.kind = k;
    if (value.kind == 0) return;
    value.value = number;
  }
  s_table[device][in][slot] = value;
  // Naming slot 0 drops the default of slot 1, so an input rebound to one source does not keep its
  // old second one. A line for slot 1 must therefore come after the one for slot 0, which is the
  // order save_file writes.
  if (slot == 0) s_table[device][in][1] = kNone;
}

void load_file(const char* path) {
  // Defaults go in first because the file may name only some inputs, or may not be readable at
  // all; what it does not set keeps these values.
  defaults(0);
  defaults(1);
  std::string text;
  if (binds_read(path, text) == BindsRead::Ok) {
    for (std::string line : binds_fgets_lines(text, 256)) {
      while (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      apply_line(line);
    }
  }
  s_loaded = true;
}

void save_file(const char* path) {
  std::string out =
      "# Calderine input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  for (int d = 0; d < 2; ++d) {
    const auto& def = d == 0 ? kN64DefaultsKb : kN64DefaultsPad;
    for (int i = 0; i < kN64Inputs; ++i) {
      for (int s = 0; s < 2; ++s) {
        const N64BindSlot& b = s_table[d][i][s];
        std::string field;
        if (b.kind == 0) {
          // The reader restores an input's defaults when no line names it, so a cleared slot
          // that has a default is written as "none" to stay cleared.
          if (def[i][s].kind == 0) continue;
          field = "none";
        } else {
          // Kinds above 7 have no entry in kKindName, so the check keeps the index inside the
          // array and writes them as "none".
          field = b.kind > 7 ? "none" : std::string(kKindName[b.kind]) + ":" + binds_itoa(b.value);
        }
        out += std::string(kDeviceName[d]) + "." + kN64InputKey[i] + "." + binds_itoa(s) + "=" + field + "\n";
      }
    }
  }
  binds_write(path, out);
}

// After the first load another path no longer causes a read; it only decides where the next save
// goes. Reading a different file takes a call to init.
void ensure(const char* path) {
  if (!s_loaded) load_file(path_or_default(path));
}

bool in_range(int device, int input, int slot) {
  return device >= 0 && device < 2 && input >= 0 && input < kN64Inputs && slot >= 0 && slot < 2;
}

}  // namespace

void ltx_n64_binds_init(const char* path) { load_file(path_or_default(path)); }

void ltx_n64_binds_get(const char* path, int device, int input, int slot, uint32_t* kind_out, int32_t* value_out) {
  // Both outputs are filled before the range check, so a bad index reads as an unbound slot.
  // Either pointer may be null.
  if (kind_out) *kind_out = 0;
  if (value_out) *value_out = -1;
  ensure(path);
  if (!in_range(device, input, slot)) return;
  if (kind_out) *kind_out = s_table[device][input][slot].kind;
  if (value_out) *value_out = s_table[device][input][slot].value;
}

void ltx_n64_binds_set(const char* path, int device, int input, int slot, uint32_t kind, int32_t value) {
  ensure(path);
  if (!in_range(device, input, slot)) return;
  // Kind 0 forces the value to -1, whatever was passed, to match kNone. Unlike a line of the file,
  // setting slot 0 here leaves slot 1 as it was.
  s_table[device][input][slot] = {kind, kind == 0 ? -1 : value};
  save_file(path_or_default(path));
}

// Only the given device goes back to its defaults, but the file holds both, so the other device is
// written out again from the table.
void ltx_n64_binds_reset_device(const char* path, int device) {
  ensure(path);
  if (device < 0 || device > 1) return;
  defaults(device);
  save_file(path_or_default(path));
}

void ltx_n64_binds_label(uint32_t kind, int32_t value, char* out, int out_size) {
  if (!out || out_size <= 0) return;
  static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",  "Back", "Guide", "Start", "L3",
                                           "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  // Indexed by axis number. Entries 4 and 5 read the same in both directions, while the sticks get
  // a name for each side.
  static const char* const kPos[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kNeg[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  char buf[64];
  // This text stays for kind 0 and for kinds above 7. The pointer may later refer to buf, so it
  // has to be copied out before the function returns.
  const char* text = "\xE2\x80\x94";
  switch (kind) {
    case 1: {
      const char* name = binds_scancode_name(value);
      if (name && *name) {
        text = name;
      } else {
        std::snprintf(buf, sizeof buf, "Key %d", int(value));
        text = buf;
      }
      break;
    }
    case 2: text = value >= 0 && value < 15 ? kButtons[value] : "Button"; break;
    case 3: text = value >= 0 && value < 6 ? kPos[value] : "Axis+"; break;
    case 4: text = value >= 0 && value < 6 ? kNeg[value] : "Axis-"; break;
    case 5: std::snprintf(buf, sizeof buf, "Btn %d", int(value)), text = buf; break;
    case 6: std::snprintf(buf, sizeof buf, "Axis %d+", int(value)), text = buf; break;
    case 7: std::snprintf(buf, sizeof buf, "Axis %d-", int(value)), text = buf; break;
    default: break;
  }
  binds_copy(out, size_t(out_size), text);
}
