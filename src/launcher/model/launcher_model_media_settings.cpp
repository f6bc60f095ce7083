// Media and peripheral settings of the model: memory cards, multitap, stylus, Transfer Paks, the
// audio device, the battery save, MSU-1, the solar sensor, integer scaling, HD packs, Zapper.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"
#include "launcher/services/ips_patch.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/services/memcard_format.h"

namespace {

// There are two card slots, 0 and 1. The null test comes first, so a caller needs no check of its
// own.
bool valid_slot(const LauncherModel* m, int slot) { return m && slot >= 0 && slot <= 1; }
bool is_psx(const LauncherModel* m) { return m->profile && lps_streq_ci(m->profile->id, "psx"); }
// Any non-zero value turns into 0, so a toggled setting ends up as exactly 0 or 1.
int flip(int v) { return v ? 0 : 1; }

// Asks the host's inspector about the card and packs its 15 block flags into a bit mask, with
// block 0 in bit 0. Blocks 0 and 2 in use give 1 + 4 = 5.
void inspect_card(LauncherModel* m, int slot) {
  // Reset before the early returns. memcard_used may keep an old mask after a failure, but it is
  // trusted only while memcard_inspected is set.
  m->memcard_inspected[slot] = 0;
  m->memcard_ok[slot] = 0;
  const char* path = m->settings.memcard_path[slot];
  if (!m->inspect_memcard || !path[0]) return;
  LauncherMemcardInfo card{};
  if (!m->inspect_memcard(path, &card)) return;
  uint16_t used = 0;
  for (int i = 0; i < 15; ++i)
    if (card.block_used[i]) used = static_cast<uint16_t>(used | (1u << i));
  m->memcard_used[slot] = used;
  m->memcard_inspected[slot] = 1;
  m->memcard_ok[slot] = card.ok ? 1 : 0;
}

// The port count follows the current settings, so a port can become invalid when the multitap is
// switched off.
bool valid_port(const LauncherModel* m, int port) {
  return m && port >= 0 && port < launcher_model_pak_ports(m);
}

// Anything at all at path, a link that leads nowhere included.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// A free backup name beside the save: "<save>.bak", then "<save>.bak.1", "<save>.bak.2", ...
std::string next_backup(const char* save) {
  const std::string base = std::string(save) + ".bak";
  if (!exists(base)) return base;
  // The plain name and suffixes 1 to 999 are tried. If all are taken, the empty result makes
  // back_up_save fail, and an older backup is not overwritten.
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = base + "." + std::to_string(n);
    if (!exists(candidate)) return candidate;
  }
  return std::string();
}

// Compares device and inode, so two paths joined by a link count as one file. If either file is
// missing the answer is false.
bool same_file(const char* a, const char* b) {
  struct stat sa {}, sb {};
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Keeps the current save under a new backup name; false when it could not be kept.
bool back_up_save(const char* save) {
  const std::string bak = next_backup(save);
  // lm_copy_file does not read beyond its save size cap, so a larger file cannot be kept, and
  // callers must then leave the save in place.
  return !bak.empty() && lm_copy_file(save, bak.c_str());
}

// Used blocks of a PlayStation card image as its directory lists them: frames 1..15 in use
// start with 0x51 (first block of a file), 0x52 (middle) or 0x53 (last).
uint16_t card_directory_usage(const char* path) {
  std::string card;
  if (lm_empty(path) ||
      halvern::read_regular_file(path, kMemcardImageSize, card) != halvern::FileRead::Ok ||
      card.size() < 16 * 128 || card[0] != 'M' || card[1] != 'C')
    return 0;
  // Each frame is 128 bytes and its first byte holds the state. Frame 3 starts at byte 384; if it
  // holds 0x52, bit 2 is set, which adds 4 to the mask.
  uint16_t used = 0;
  for (int f = 1; f <= 15; ++f) {
    const unsigned char state = static_cast<unsigned char>(card[static_cast<size_t>(f) * 128]);
    if (state >= 0x51 && state <= 0x53) used = static_cast<uint16_t>(used | (1u << (f - 1)));
  }
  return used;
}

void set_trimmed(char* dst, size_t cap, const char* text) {
  std::string s = text ? text : "";
  const size_t b = s.find_first_not_of(" \t");
  const size_t e = s.find_last_not_of(" \t");
  // Blank or null text has no first character to keep and becomes empty. For " \tDE " the bounds
  // are 2 and 3, which leaves "DE".
  s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  lm_copy(dst, cap, s.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory cards

int launcher_model_memcard_blocks_used(LauncherModel* model, int slot) {
  // Returns a bit mask of used blocks, not a count. The sources are tried in order: the host's
  // inspection, the profile's probe, then the card file itself.
  if (!valid_slot(model, slot)) return 0;
  if (model->memcard_inspected[slot]) return model->memcard_used[slot];
  // A new card has no used blocks. When the host has an inspector but it gave no result, the card
  // is shown as empty and no other source is asked.
  if (model->memcard_created[slot] || model->inspect_memcard) return 0;
  if (model->profile && model->profile->memcard_probe) {
    uint16_t used = 0;
    if (model->profile->memcard_probe(model, slot, &used)) {
      model->memcard_used[slot] = used;
      return used;
    }
  }
  // The card's own directory, never a made-up sample.
  model->memcard_used[slot] = card_directory_usage(model->settings.memcard_path[slot]);
  return model->memcard_used[slot];
}

void launcher_model_set_memcard_path(LauncherModel* model, int slot, const char* path) {
  if (!valid_slot(model, slot)) return;
  lm_copy(model->settings.memcard_path[slot], path);
  // Cleared because the new path may name an existing card. Inspection follows and reads the path
  // stored just above.
  model->memcard_created[slot] = 0;
  inspect_card(model, slot);
}

void launcher_model_new_memcard(LauncherModel* model, int slot, const char* path) {
  if (!valid_slot(model, slot) || lm_empty(path)) return;
  // Zero means success here. If formatting fails, the slot keeps its earlier card.
  if (lanternui_memcard_format_file(path) != 0) return;
  launcher_model_set_memcard_path(model, slot, path);
  // Must come after launcher_model_set_memcard_path, which clears this flag.
  model->memcard_created[slot] = 1;
}

void launcher_model_toggle_memcard(LauncherModel* model, int slot) {
  if (valid_slot(model, slot))
    model->settings.memcard_enabled[slot] = flip(model->settings.memcard_enabled[slot]);
}

// ---------------------------------------------------------------------------------------------
// Multitap and stylus

int launcher_model_multitap_available(const LauncherModel* model) {
  // Needs more than two players and the "psx" profile. The other multitap functions go through
  // this test, so a stored setting has no effect elsewhere.
  return model && model->players > 2 && is_psx(model) ? 1 : 0;
}

int launcher_model_multitap_enabled(const LauncherModel* model) {
  return launcher_model_multitap_available(model) && model->settings.multitap ? 1 : 0;
}

void launcher_model_toggle_multitap(LauncherModel* model) {
  if (!launcher_model_multitap_available(model)) return;
  model->settings.multitap = flip(model->settings.multitap);
  // Read after the flip, since the setting can change how many players are shown. If player index
  // 3 was being configured and only 2 remain visible, it moves back to index 1.
  const int visible = launcher_model_visible_player_count(model);
  if (model->config_player >= visible) model->config_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* model) {
  if (!launcher_model_multitap_available(model)) return 0;
  // Analog is ruled out only when the pad mode cannot be set per player and is fixed at 2.
  return !(!model->pad_mode_per_player && model->fixed_pad_mode == 2) ? 1 : 0;
}

int launcher_model_multitap_analog_enabled(const LauncherModel* model) {
  return launcher_model_multitap_analog_available(model) && model->settings.multitap_analog ? 1 : 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* model) {
  if (launcher_model_multitap_analog_available(model))
    model->settings.multitap_analog = flip(model->settings.multitap_analog);
}

int launcher_model_virtual_stylus_available(const LauncherModel* model) {
  return model && model->offers_stylus ? 1 : 0;
}

int launcher_model_virtual_stylus_enabled(const LauncherModel* model) {
  // Only a negative value switches the stylus off; an untouched 0 counts as on.
  return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0 ? 1 : 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* model) {
  if (!launcher_model_virtual_stylus_available(model)) return;
  // Writes 1 or -1 and not 0, so the first toggle from 0 switches the stylus off.
  model->settings.virtual_stylus = model->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---------------------------------------------------------------------------------------------
// Transfer Paks

int launcher_model_pak_ports(const LauncherModel* model) {
  // Starts from the player count and narrows it. Four players on "psx" without the multitap give 2
  // ports, and the model's own pak_ports can lower that further unless the profile has one pak per
  // player. The result stays within 0 to 4, the number of ports lm_inspect_tpak accepts.
  if (!model) return 0;
  int n = lm_clamp(model->players, 1, 8);
  if (is_psx(model) && n > 2 && !model->settings.multitap) n = 2;
  if (!(model->profile && model->profile->per_player_pak)) n = n < model->pak_ports ? n : model->pak_ports;
  return lm_clamp(n, 0, 4);
}

void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path) {
  if (!valid_port(model, port)) return;
  lm_copy(model->settings.tpak_rom[port], path);
  // Choosing an image switches the pak on, even if it was explicitly off. An empty path leaves the
  // switch as it was.
  if (model->settings.tpak_rom[port][0]) model->settings.tpak_enabled[port] = 1;
  lm_inspect_tpak(model, port);
}

void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path) {
  if (!valid_port(model, port)) return;
  lm_copy(model->settings.tpak_save[port], path);
  // The pak is inspected again because the save is passed to the inspector along with the image.
  lm_inspect_tpak(model, port);
}

void launcher_model_clear_tpak(LauncherModel* model, int port) {
  if (!valid_port(model, port)) return;
  model->settings.tpak_rom[port][0] = 0;
  model->settings.tpak_save[port][0] = 0;
  // 0 is the undecided state, which reads as off while no image is set. The inspection that
  // follows finds no image and only clears the old result.
  model->settings.tpak_enabled[port] = 0;
  lm_inspect_tpak(model, port);
}

int launcher_model_tpak_enabled(const LauncherModel* model, int port) {
  if (!valid_port(model, port)) return 0;
  // A three-way setting: positive is on, negative is off, and 0 follows whether an image is set.
  const int v = model->settings.tpak_enabled[port];
  if (v > 0) return 1;
  if (v < 0) return 0;
  return model->settings.tpak_rom[port][0] ? 1 : 0;
}

void launcher_model_toggle_tpak(LauncherModel* model, int port) {
  if (!valid_port(model, port)) return;
  // Stores an explicit choice in place of the undecided 0. With an image set and a value of 0 the
  // pak counts as on, so toggling gives -1.
  model->settings.tpak_enabled[port] = launcher_model_tpak_enabled(model, port) ? -1 : 1;
}

// ---------------------------------------------------------------------------------------------
// Audio device

void launcher_model_set_audio_device(LauncherModel* model, const char* name) {
  if (model) lm_copy(model->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* model) {
  if (!model) return "";
  // An empty name stands for the system's default device. The label is only for display and is not
  // stored.
  return model->settings.audio_device[0] ? model->settings.audio_device : "(system default)";
}

// ---------------------------------------------------------------------------------------------
// Battery save

void launcher_model_import_sram(LauncherModel* model, const char* path) {
  // Replaces the battery save with another file. The checks run from cheap to costly, and the
  // current save is touched only after its backup has succeeded.
  if (!model || lm_empty(model->save_path) || lm_empty(path)) return;
  const char* save = model->save_path;
  // Importing the save onto itself would only destroy it.
  if (same_file(path, save) || !lm_file_opens(path)) return;
  // The run refuses a save larger than the game's chip: such a file would only stop it.
  u64 size = 0;
  // A save_size_max of 0 means that no limit is known, and the size is then not checked.
  if (model->save_size_max > 0 && halvern::regular_file_size(path, size) && size > model->save_size_max) {
    snprintf(model->status_text, sizeof model->status_text,
             "Import refused: the file is larger than this game's save memory (%llu bytes).",
             static_cast<unsigned long long>(model->save_size_max));
    return;
  }
  // Whatever is at the save path is kept before it is replaced, also a save that does not open:
  // what cannot be kept is not replaced.
  if (exists(save) && !back_up_save(save)) {
    lm_copy(model->status_text, "Import refused: the current save could not be backed up.");
    return;
  }
  // Only an earlier refusal is cleared after a successful import; 14 is the length of "Import
  // refused". Any other status text stays.
  if (lm_copy_file(path, save) && strncmp(model->status_text, "Import refused", 14) == 0) model->status_text[0] = 0;
}

void launcher_model_clear_sram(LauncherModel* model) {
  if (!model || lm_empty(model->save_path)) return;
  const char* save = model->save_path;
  if (!lm_file_opens(save)) return;
  // The save is removed only once a copy exists. If the backup fails, it remains where it is.
  if (!back_up_save(save)) return;
  unlink(save);
}

// ---------------------------------------------------------------------------------------------
// MSU-1

void launcher_model_toggle_msu1(LauncherModel* model) {
  if (model && model->offers_msu1) model->settings.msu1_enabled = flip(model->settings.msu1_enabled);
}

void launcher_model_set_msu1_dir(LauncherModel* model, const char* dir) {
  if (model) lm_copy(model->settings.msu1_dir, dir);
}

// Writes a patched copy beside the image and makes that copy the current image. Any failure
// returns with the offer still open, so it can be tried again.
void launcher_model_apply_msu1_patch(LauncherModel* model) {
  if (!model || !model->msu1_offer || !model->rom_loaded || lm_empty(model->msu1_patch_path)) return;
  unsigned char* rom = nullptr;
  unsigned char* patch = nullptr;
  size_t rom_size = 0, patch_size = 0;
  if (!lm_read_whole_file(model->rom_path, &rom, &rom_size)) return;
  if (!lm_read_whole_file(model->msu1_patch_path, &patch, &patch_size)) {
    free(rom);
    return;
  }
  u8* out = nullptr;
  size_t out_size = 0;
  const int applied = ips_apply(rom, rom_size, patch, patch_size, &out, &out_size);
  // Both inputs are released before the result is tested, so the failure path has nothing left to
  // free.
  free(rom);
  free(patch);
  if (!applied) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", model->msu1_patch_path);
    return;
  }
  // <folder><name up to its last '.'>.msu1<extension>; the image itself stays untouched.
  const std::string image = model->rom_path;
  // The dot must lie in the file name and not in a folder. "/roms/game.sfc" becomes
  // "/roms/game.msu1.sfc", while "/roms.v2/game" has no extension and becomes
  // "/roms.v2/game.msu1".
  const size_t name_at = image.find_last_of("/\\") == std::string::npos ? 0 : image.find_last_of("/\\") + 1;
  const size_t dot = image.rfind('.');
  const bool has_ext = dot != std::string::npos && dot >= name_at;
  const std::string output = (has_ext ? image.substr(0, dot) : image) + ".msu1" +
                             (has_ext ? image.substr(dot) : std::string());
  const bool wrote = halvern::write_file_atomic(output, out, out_size);
  free(out);
  if (!wrote) {
    fprintf(stderr, "launcher: cannot write %s\n", output.c_str());
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", output.c_str());
  // Set before the image changes, because launcher_model_set_rom works out the offer again and
  // would otherwise be free to repeat it.
  model->msu1_answered = 1;
  launcher_model_set_rom(model, output.c_str());
}

void launcher_model_skip_msu1_patch(LauncherModel* model) {
  if (!model || !model->msu1_offer) return;
  model->msu1_offer = 0;
  // Remembering the answer matters as much as closing the offer, since the next image set would
  // reopen it.
  model->msu1_answered = 1;
}

// ---------------------------------------------------------------------------------------------
// Solar sensor

void launcher_model_set_solar_zip(LauncherModel* model, const char* text) {
  // Ignored unless the model has the solar sensor; the other solar setters follow the same rule.
  if (model && model->solar_available)
    set_trimmed(model->settings.solar_zip, sizeof model->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* model, const char* text) {
  if (model && model->solar_available)
    set_trimmed(model->settings.solar_country, sizeof model->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* model, int v) {
  if (model && model->solar_available) model->settings.solar_source = v ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* model, int v) {
  // Out-of-range steps are pulled to the nearest end: -1 becomes 0 and 12 becomes 8.
  if (model && model->solar_available) model->settings.solar_manual_step = lm_clamp(v, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* model, int v) {
  // Limited to 300 through 1200, so a value of 0 is stored as 300.
  if (model && model->solar_available) model->settings.solar_full_sun = lm_clamp(v, 300, 1200);
}

// ---------------------------------------------------------------------------------------------
// Integer scaling, HD packs, Zapper

void launcher_model_toggle_integer_scale(LauncherModel* model) {
  if (model && model->offers_integer_scale)
    model->settings.integer_scale = flip(model->settings.integer_scale);
}

void launcher_model_toggle_hdpack(LauncherModel* model) {
  if (model && model->offers_hdpack) model->settings.hdpack_enabled = flip(model->settings.hdpack_enabled);
}

void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir) {
  // Stored even when HD packs are not offered; only the toggle depends on offers_hdpack.
  if (model) lm_copy(model->settings.hdpack_dir, dir);
}

