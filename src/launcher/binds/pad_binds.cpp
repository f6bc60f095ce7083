/*
 * Stores gamepad button mappings per controller GUID for any console that supplies a PadBindsSpec,
 * and mirrors them in an ini file. Public calls that need the file's contents go through
 * ensure_init, which finds or claims the spec's store, loads the file when the path is new and
 * repairs clashing directions. Changes then edit a profile in memory and call write_ini, which
 * keeps foreign sections and rebuilds the store's own from memory. The stores are shared static
 * data without a lock, so calls must not overlap between threads.
 */
#include "launcher/binds/pad_binds.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/binds_ini.h"

namespace {

// One entry belongs to one spec, recognised by address; a null spec marks a free entry. Entries
// are given back only by ltx_pad_binds_forget_stores, so a spec must outlive its use here.
PadBindsStore s_stores[LTX_PAD_MAX_STORES];

// Limits the loops to the size of the cell tables, whatever the spec asks for. Names and defaults
// in the spec must have at least this many entries.
int row_count(const PadBindsSpec* spec) { return std::clamp(spec->row_count, 0, kPadBindsRows); }

// A missing default becomes an empty string, so callers can compare and copy without a null check.
const char* spec_default(const PadBindsSpec* spec, int row) {
  return spec->row_defaults && spec->row_defaults[row] ? spec->row_defaults[row] : "";
}

int key_width(const PadBindsSpec* spec) {
  if (spec->key_width > 0) return spec->key_width;
  // The minimum of 11 is the length of "name_custom", the longest fixed key written beside the
  // rows, so the equals signs line up even when the row names are short.
  int w = 11;
  for (int r = 0; r < row_count(spec); ++r) w = std::max(w, int(std::strlen(spec->row_names[r])));
  return w;
}

// Tells which sections write_ini replaces. Whatever this accepts is dropped from the old file, so
// a new section of the store must be added here or it would be written twice.
bool is_store_section(const std::string& lower) {
  return lower == "gamepads" || lower == "mapping" || lower.compare(0, 8, "mapping.") == 0;
}

// The section name of a '[' line, lower-cased, cut like the reader cuts it.
std::string section_of(const std::string& line) {
  std::string name = binds_bracket_name(line);
  if (name.size() > 95) name.resize(95);
  return binds_lower(name);
}

void spec_defaults_into(const PadBindsSpec* spec, char cells[kPadBindsRows][kPadBindsCell]) {
  std::memset(cells, 0, sizeof(char) * kPadBindsRows * kPadBindsCell);
  for (int r = 0; r < row_count(spec); ++r) binds_copy(cells[r], kPadBindsCell, spec_default(spec, r));
}

// The comparison is exact, while load_ini lower-cases the keys it reads. A caller's key must be in
// lower case to find its profile again after a reload.
PadBindsProfile* find_profile(PadBindsStore* s, const char* key) {
  if (!key || !*key) return nullptr;
  for (PadBindsProfile& p : s->profiles)
    if (p.in_use && std::strcmp(p.key, key) == 0) return &p;
  return nullptr;
}

// A key the file gives back unchanged: a [mapping.<key>] header and a "<key> = name" line of
// [gamepads] can hold it (controller GUIDs always can). Anything else from a damaged file
// would come back as another profile.
bool storable_key(const char* key) {
  // At the start of a [gamepads] line, '#' or ';' would turn the entry into a comment and '['
  // would turn it into a header.
  if (key[0] == '#' || key[0] == ';' || key[0] == '[') return false;
  for (const char* p = key; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c >= 0x7F || c == '=' || c == ']') return false;
  }
  return true;
}

// A pad's name as the profile holds it: without control characters, cut to its cell, and
// without the blanks that either may leave at its ends, which the file's reader would drop on
// the next read.
void set_name(PadBindsProfile* p, const char* text) {
  binds_copy_clean(p->name, sizeof p->name, text);
  binds_copy(p->name, sizeof p->name, binds_trim(p->name).c_str());
}

// Returns the profile of the key, or makes one in the first free place. The result is null for an
// empty or unstorable key and when the table is full; callers then leave both memory and file
// alone.
PadBindsProfile* alloc_map(PadBindsStore* s, const char* key) {
  if (!key || !*key || !storable_key(key)) return nullptr;
  if (PadBindsProfile* p = find_profile(s, key)) return p;
  for (PadBindsProfile& p : s->profiles) {
    if (p.in_use) continue;
    p = PadBindsProfile{};
    p.in_use = 1;
    p.deadzone = s->spec->default_deadzone;
    binds_copy_clean(p.key, sizeof p.key, key);
    spec_defaults_into(s->spec, p.mapping);
    // The file's [mapping] rows go over the built-in ones, and an empty row there keeps the
    // built-in default. The rows are copied, so later changes to [mapping] do not reach a profile
    // that already exists.
    for (int r = 0; r < row_count(s->spec); ++r)
      if (s->defaults[r][0]) std::memcpy(p.mapping[r], s->defaults[r], kPadBindsCell);
    return &p;
  }
  return nullptr;
}

// Puts one source into the row named by the key; an unknown key changes nothing. "A = DpUp, b"
// becomes key "a" with source "dpup", because only the text before the first comma counts. "none"
// and "disabled" empty the cell.
void parse_mapping_line(const PadBindsSpec* spec, const std::string& key, const std::string& value,
                        char cells[kPadBindsRows][kPadBindsCell]) {
  const std::string k = binds_lower(key.substr(0, 31));
  for (int r = 0; r < row_count(spec); ++r) {
    if (k != spec->row_names[r]) continue;
    std::string v = value.substr(0, 47);
    const size_t comma = v.find(',');
    if (comma != std::string::npos) v.resize(comma);
    v = binds_lower(binds_trim(v));
    if (v == "none" || v == "disabled") v.clear();
    binds_copy(cells[r], kPadBindsCell, v.c_str());
    return;
  }
}

// Reads the file into the store; answers whether the file exists and whether a line of it
// begins with one of its PadBindsSpec's markers.
BindsRead load_ini(PadBindsStore* s, bool* marked) {
  const PadBindsSpec* spec = s->spec;
  spec_defaults_into(spec, s->defaults);
  // Old profiles are cleared before the read, so a missing or unreadable file leaves an empty list
  // with the built-in defaults, not the contents of the previous path.
  for (PadBindsProfile& p : s->profiles) p = PadBindsProfile{};
  *marked = false;
  std::string text;
  const BindsRead got = binds_read(s->path, text);
  if (got != BindsRead::Ok) return got;
  std::string section;
  for (const std::string& raw : binds_fgets_lines(text, 256)) {
    const std::string line = binds_trim(raw);
    // Markers are looked for before comments are skipped, because a marker may itself be a comment
    // line.
    if (spec->markers)
      for (const char* const* m = spec->markers; *m; ++m)
        if (line.compare(0, std::strlen(*m), *m) == 0) *marked = true;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      section = section_of(line);
      // The header alone creates the profile, so a section without lines still counts as a known
      // pad. The length test refuses "mapping." with nothing after the dot.
      if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) alloc_map(s, section.c_str() + 8);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && binds_is_space(key.back())) key.pop_back();
    size_t vs = eq + 1;
    while (vs < line.size() && binds_is_space(line[vs])) ++vs;
    const std::string value = line.substr(vs);
    if (section == "mapping") {
      parse_mapping_line(spec, key, value, s->defaults);
    } else if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
      std::string guid = section.substr(8, 39);
      PadBindsProfile* p = find_profile(s, guid.c_str());
      // There is no profile when the header's key was refused or the table was full; the lines of
      // that section are then skipped.
      if (!p) continue;
      const std::string k = binds_lower(key);
      if (k == "deadzone") {
        // Values outside the range are pulled in, so "deadzone = 250" becomes 100.
        p->deadzone = std::clamp(binds_atoi(value), 0, 100);
      } else if (k == "name_custom") {
        p->name_custom = binds_atoi(value) != 0;
      } else if (k == "name") {
        // A name inside the mapping section only fills a gap, while a line in [gamepads] replaces
        // whatever name is there. write_ini writes names only to [gamepads].
        if (!p->name[0]) set_name(p, value.c_str());
      } else {
        parse_mapping_line(spec, key, value, p->mapping);
      }
    } else if (section == "gamepads") {
      const std::string guid = binds_lower(key.substr(0, 39));
      // A pad listed here without a mapping section also gets a profile, filled with defaults.
      if (PadBindsProfile* p = alloc_map(s, guid.c_str())) set_name(p, value.c_str());
    }
  }
  return BindsRead::Ok;
}

// One pass can give a row back the default that an earlier row of the pass was checked against
// (up = dpright, right = dpleft): passes repeat until none changes a cell, so that the table
// written after the repair reads back as it is. Cells only ever return to their defaults, so
// this ends within one pass per row.
bool heal_cardinals(const PadBindsSpec* spec, char cells[kPadBindsRows][kPadBindsCell]) {
  const int first = std::max(spec->first_cardinal, 0);
  // The end is exclusive: a first row of 4 and a count of 4 cover rows 4 to 7. The limits keep it
  // within the spec's rows and the cell table.
  const int end = std::min({first + std::max(spec->cardinal_count, 0), row_count(spec), kPadBindsRows});
  bool changed = false;
  // For up = dpright and right = dpleft, with left at its default, the first pass leaves up alone
  // and returns right to dpright. Only then does up clash with right, and the second pass returns
  // it to dpup.
  for (bool pass_changed = true; pass_changed;) {
    pass_changed = false;
    for (int i = first; i < end; ++i) {
      // An empty cell is unbound and cannot clash, so it is not given its default back.
      if (!cells[i][0] || std::strcmp(cells[i], spec_default(spec, i)) == 0) continue;
      for (int j = first; j < end; ++j) {
        if (j == i || std::strcmp(cells[j], spec_default(spec, j)) != 0) continue;
        if (std::strcmp(spec_default(spec, j), cells[i]) != 0) continue;
        binds_copy(cells[i], kPadBindsCell, spec_default(spec, i));
        pass_changed = changed = true;
        break;
      }
    }
  }
  return changed;
}

std::string padded(const char* key, int width) {
  std::string out = key;
  if (int(out.size()) < width) out.append(size_t(width) - out.size(), ' ');
  return out;
}

// Rebuilds the file in a fixed order: kept foreign lines, names, shared defaults, then one section
// per profile. Comments inside the store's own sections are lost, because those sections are
// written afresh.
void write_ini(PadBindsStore* s) {
  const PadBindsSpec* spec = s->spec;
  std::string out;
  std::string old;
  bool kept = false;
  if (binds_read(s->path, old) == BindsRead::Failed) return;  // never replace what cannot be read
  // Starts as false so that lines above the first header, such as the opening comments, are kept.
  bool skipping = false;
  for (const std::string& raw : binds_fgets_lines(old, 256)) {
    const std::string trimmed = binds_trim(raw);
    // Blank lines are dropped, since the ones added below would otherwise pile up with each
    // rewrite.
    if (trimmed.empty()) continue;
    if (trimmed[0] == '[') skipping = is_store_section(section_of(trimmed));
    if (skipping) continue;
    out += raw;
    out += '\n';
    kept = true;
  }
  // Once written, the header's comment lines are among the lines kept from the old file, so adding
  // it again would repeat it.
  if (!kept && spec->header) out += spec->header;
  const int w = key_width(spec);
  bool any_name = false;
  for (const PadBindsProfile& p : s->profiles) any_name |= p.in_use && p.name[0];
  if (any_name) {
    out += "[gamepads]\n";
    for (const PadBindsProfile& p : s->profiles)
      if (p.in_use && p.name[0]) out += std::string(p.key) + " = " + p.name + "\n";
    out += '\n';
  }
  // An empty cell is written as "none", because a row left out would come back as the default on
  // the next read.
  auto rows = [&](const char cells[kPadBindsRows][kPadBindsCell]) {
    for (int r = 0; r < row_count(spec); ++r)
      out += padded(spec->row_names[r], w) + " = " + (cells[r][0] ? cells[r] : "none") + "\n";
  };
  // Stands before the profile sections so that a profile created from its header while reading
  // starts from these rows.
  out += "[mapping]\n";
  rows(s->defaults);
  out += '\n';
  for (const PadBindsProfile& p : s->profiles) {
    if (!p.in_use) continue;
    out += std::string("[mapping.") + p.key + "]\n";
    out += padded("deadzone", w) + " = " + binds_itoa(std::clamp(p.deadzone, 0, 100)) + "\n";
    out += padded("name_custom", w) + " = " + (p.name_custom ? "1" : "0") + "\n";
    rows(p.mapping);
    out += '\n';
  }
  binds_write(s->path, out);
}

// Returns a loaded store, or null without a spec or a free entry. Moving to another path replaces
// the profiles in memory; the changing calls in this code write before they return, so no edit is
// waiting at that point.
PadBindsStore* ensure_init(const PadBindsSpec* spec, const char* path) {
  if (!spec) return nullptr;
  PadBindsStore* s = nullptr;
  for (PadBindsStore& st : s_stores)
    if (st.spec == spec) s = &st;
  if (!s) {
    for (PadBindsStore& st : s_stores) {
      if (st.spec) continue;
      st = PadBindsStore{};
      st.spec = spec;
      s = &st;
      break;
    }
  }
  if (!s) {
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LTX_PAD_MAX_STORES\n",
                 static_cast<const void*>(spec));
    return nullptr;
  }
  // A null path does not pass this test, so such a call reads "input.ini" afresh.
  if (s->loaded && path && std::strcmp(s->path, path) == 0) return s;
  binds_copy(s->path, sizeof s->path, path ? path : "input.ini");
  bool marked = false;
  const BindsRead got = load_ini(s, &marked);
  bool changed = heal_cardinals(spec, s->defaults);
  for (PadBindsProfile& p : s->profiles)
    if (p.in_use) changed |= heal_cardinals(spec, p.mapping);
  // The file is written at load time when it is missing, when a clash was repaired, or when the
  // spec has markers and none was found. A failed read alone does not cause a write.
  if (got == BindsRead::Missing || changed || (got == BindsRead::Ok && spec->markers && !marked)) write_ini(s);
  s->loaded = 1;
  return s;
}

}  // namespace

// Dropping the loaded flag makes ensure_init read the file again even for the same path, which
// picks up changes made outside.
void ltx_pad_binds_init(const PadBindsSpec* spec, const char* path) {
  if (!spec) return;
  for (PadBindsStore& st : s_stores)
    if (st.spec == spec) st.loaded = 0;
  ensure_init(spec, path);
}

void ltx_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* key, const char* name,
                            int dead_zone) {
  PadBindsStore* s = ensure_init(spec, path);
  PadBindsProfile* p = s ? alloc_map(s, key) : nullptr;
  if (!p) return;
  // A name set by the user wins over the one the device reports, as long as it is not empty. An
  // unusable name is ignored and the old one stays.
  if (!binds_name_unusable(name) && !(p->name_custom && p->name[0])) set_name(p, name);
  // A negative dead zone means "leave it as it is", and a larger value is held at 100.
  if (dead_zone >= 0) p->deadzone = std::min(dead_zone, 100);
  write_ini(s);
}

void ltx_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* key, const char* name,
                                int name_custom, int dead_zone) {
  PadBindsStore* s = ensure_init(spec, path);
  PadBindsProfile* p = s ? alloc_map(s, key) : nullptr;
  if (!p) return;
  if (name && *name) set_name(p, name);
  p->name_custom = name_custom != 0;
  // Here a negative dead zone takes the spec's default, unlike in remember, where it keeps the
  // present value.
  p->deadzone = std::clamp(dead_zone < 0 ? spec->default_deadzone : dead_zone, 0, 100);
  write_ini(s);
}

// Creates the profile if the pad is not yet known. Setting the custom flag keeps remember from
// replacing the name when the pad is seen again.
void ltx_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* key, const char* name) {
  if (!key || !*key || !name || !*name) return;
  PadBindsStore* s = ensure_init(spec, path);
  PadBindsProfile* p = s ? alloc_map(s, key) : nullptr;
  if (!p) return;
  set_name(p, name);
  p->name_custom = 1;
  write_ini(s);
}

void ltx_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* key) {
  PadBindsStore* s = ensure_init(spec, path);
  // Looks up without creating, so deleting an unknown key neither adds a profile nor writes the
  // file.
  PadBindsProfile* p = s ? find_profile(s, key) : nullptr;
  if (!p) return;
  *p = PadBindsProfile{};
  write_ini(s);
}

// Kind 1 stores a button name and kind 2 an axis name with its direction; any other kind leaves
// the cell empty, which unbinds the row. On an axis named "lefty", direction -1 gives "lefty-",
// while 0 and 1 give "lefty+".
void ltx_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* key, int row, int kind, int code,
                       int direction) {
  if (!key || !*key || !spec || row < 0 || row >= row_count(spec)) return;
  PadBindsStore* s = ensure_init(spec, path);
  PadBindsProfile* p = s ? alloc_map(s, key) : nullptr;
  if (!p) return;
  char* cell = p->mapping[row];
  cell[0] = '\0';
  if (kind == 1) {
    binds_copy(cell, kPadBindsCell, binds_pad_button_name(code));
  } else if (kind == 2) {
    const char* axis = binds_pad_axis_name(code);
    std::snprintf(cell, kPadBindsCell, "%s%c", axis ? axis : "axis", direction < 0 ? '-' : '+');
  }
  write_ini(s);
}

void ltx_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* key) {
  PadBindsStore* s = ensure_init(spec, path);
  PadBindsProfile* p = s ? alloc_map(s, key) : nullptr;
  if (!p) return;
  // Goes back to the spec's built-in rows, not to the file's [mapping] section. Name, custom flag
  // and dead zone stay.
  spec_defaults_into(spec, p->mapping);
  write_ini(s);
}

// The first text that is not empty wins: the profile's cell, then the shared default, then the
// spec's default. "(unbound)" remains when none has one, when the row is out of range or when
// there is no store.
void ltx_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* key, int row, char* out,
                         int out_size) {
  if (!out || out_size <= 0) return;
  PadBindsStore* s = ensure_init(spec, path);
  const char* text = "(unbound)";
  if (s && row >= 0 && row < row_count(spec)) {
    const PadBindsProfile* p = find_profile(s, key);
    if (p && p->mapping[row][0]) text = p->mapping[row];
    else if (s->defaults[row][0]) text = s->defaults[row];
    else if (*spec_default(spec, row)) text = spec_default(spec, row);
  }
  binds_copy(out, size_t(out_size), text);
}

int ltx_pad_binds_known_count(const PadBindsSpec* spec, const char* path) {
  PadBindsStore* s = ensure_init(spec, path);
  if (!s) return 0;
  int n = 0;
  for (const PadBindsProfile& p : s->profiles) n += p.in_use ? 1 : 0;
  return n;
}

int ltx_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* key_out, int key_size,
                           char* name_out, int name_size) {
  PadBindsStore* s = ensure_init(spec, path);
  if (!s || index < 0) return 0;
  for (const PadBindsProfile& p : s->profiles) {
    // The index counts only places in use, since a free one is skipped before the countdown. With
    // places used, free, used and index 1, the first lowers it to 0 and the third is returned. A
    // deletion therefore shifts the indexes after it.
    if (!p.in_use || index-- > 0) continue;
    if (key_out && key_size > 0) binds_copy(key_out, size_t(key_size), p.key);
    if (name_out && name_size > 0) {
      std::string name = p.name;
      if (binds_name_unusable(p.name)) {
        const size_t n = std::strlen(p.key);
        // Two unnamed pads stay apart by the last eight characters of their keys; a shorter key
        // gives plain "Controller".
        name = n >= 8 ? std::string("Controller \xE2\x80\xA6") + (p.key + n - 8) : "Controller";
      }
      binds_copy_clean(name_out, size_t(name_size), name.c_str());
    }
    return 1;
  }
  return 0;
}

void ltx_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* key, char* out, int out_size) {
  if (!out || out_size <= 0) return;
  // The output is emptied first, so an unknown pad gives an empty name, not old buffer contents.
  out[0] = '\0';
  PadBindsStore* s = ensure_init(spec, path);
  if (const PadBindsProfile* p = s ? find_profile(s, key) : nullptr) binds_copy(out, size_t(out_size), p->name);
}

int ltx_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* key) {
  PadBindsStore* s = ensure_init(spec, path);
  const PadBindsProfile* p = s ? find_profile(s, key) : nullptr;
  return p && p->name_custom ? 1 : 0;
}

int ltx_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* key) {
  // Checked by itself because the fallback for an unknown pad reads the spec's default dead zone.
  if (!spec) return 0;
  PadBindsStore* s = ensure_init(spec, path);
  const PadBindsProfile* p = s ? find_profile(s, key) : nullptr;
  return p ? std::clamp(p->deadzone, 0, 100) : spec->default_deadzone;
}

void ltx_pad_binds_sibling_path(const char* base, const char* name, char* out, int out_size) {
  if (!out || out_size <= 0) return;
  out[0] = '\0';
  if (!name || !*name) return;
  std::string result = name;
  if (base) {
    const char* slash = std::strrchr(base, '/');
    const char* back = std::strrchr(base, '\\');
    // With both kinds of separator in the path, the later one ends the folder part. Without any,
    // the result is the bare name.
    if (back && (!slash || back > slash)) slash = back;
    if (slash) result = std::string(base, size_t(slash - base + 1)) + name;
  }
  binds_copy(out, size_t(out_size), result.c_str());
}

// Does not load or claim anything, so it gives null until another call has opened the store. The
// test of spec matters because free entries hold a null spec and would match a null argument.
const PadBindsStore* ltx_pad_binds_store(const PadBindsSpec* spec) {
  for (const PadBindsStore& st : s_stores)
    if (spec && st.spec == spec) return &st;
  return nullptr;
}

// Clears memory only; the files stay, and the next call claims an entry and reads again. Pointers
// from ltx_pad_binds_store then refer to an emptied entry.
void ltx_pad_binds_forget_stores() {
  for (PadBindsStore& st : s_stores) st = PadBindsStore{};
}
