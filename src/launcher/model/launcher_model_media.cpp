// The model's media: the chosen image with its size label and digest verdicts, the disc table,
// and the rom.cfg / disc.cfg / bios.cfg path files.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"
#include "launcher/services/crc32.h"
#include "launcher/model/launcher_model_internal.h"
#include "launcher/services/sha1.h"
#include "launcher/services/sha256.h"
#include "launcher/util/launcher_paths.h"

// Turns a chosen file path into the model's current image, and writes that choice out to path
// files. Setting an image resets what was derived from the previous one, then fills in the size
// label and, for non-disc profiles, the digest flags and a reason for refusal. After that the disc
// table is matched to the image, and disc profiles get their disc info. The disc functions feed
// back into the same routine whenever the selected disc or its path changes. The persist functions
// read the finished model, so they belong after the image is set. The path helpers here are shared
// by these steps.
std::string g_lm_exe_dir_override;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length test comes first, because n - m is unsigned and would wrap for a text shorter than
// the suffix.
bool ends_with_ci(const char* s, const char* suffix) {
  const size_t n = strlen(s), m = strlen(suffix);
  if (n < m) return false;
  for (size_t i = 0; i < m; ++i)
    if (lower(s[n - m + i]) != lower(suffix[i])) return false;
  return true;
}

// A missing profile counts as not a disc. identify_media runs only after this check, which is why
// it can use m->profile without a test.
bool is_disc_profile(const LauncherModel* m) { return m->profile && m->profile->kind == 1; }

// Opens a regular file once; its size on success.
bool regular_file_size(const char* path, long long& size) {
  if (lm_empty(path)) return false;
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. The type and size
  // then come from the open descriptor, so both describe the same file even if the path is
  // replaced meanwhile.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  // The caller's size is written only on success and keeps its old value otherwise.
  if (ok) size = static_cast<long long>(st.st_size);
  return ok;
}

// Only the accepted text is lowered, so hex must already be lowercase and 40 characters long. An
// entry that is null or of another length matches nothing.
bool sha1_text_matches(const char* accepted, const char* hex) {
  if (!accepted || strlen(accepted) != 40) return false;
  for (int i = 0; i < 40; ++i)
    if (lower(accepted[i]) != hex[i]) return false;
  return true;
}

// Hashes the image without its leading header and raises the flag of each digest kind that
// matches. It only sets flags to 1, so the caller must clear them first, as launcher_model_set_rom
// does.
void check_digests(LauncherModel* m, const unsigned char* data, size_t size) {
  size_t start = 0;
  const bool ines = size >= 4 && data[0] == 0x4E && data[1] == 0x45 && data[2] == 0x53 &&
                    data[3] == 0x1A;
  // 512 bytes beyond a whole number of KiB means 512 leading bytes are skipped, or 16 when the
  // iNES magic is present. A file of 524800 bytes leaves 512 over and is hashed as 524288 bytes.
  // An iNES file of 40976 bytes leaves 16 over, takes the second branch and is hashed as 40960
  // bytes. Any other file is hashed whole.
  if (size % 1024 == 512)
    start = ines ? 16 : 512;
  else if (size > 16 && ines)
    start = 16;
  const unsigned char* payload = data + start;
  const size_t len = size - start;

  if (m->has_rom_crc32 && lanternui_crc32_compute(payload, len) == m->rom_crc32) m->crc32_ok = 1;
  if (m->rom_sha256 && m->rom_sha256_count > 0) {
    u8 digest[32];
    lanternui_sha256_compute(payload, len, digest);
    for (size_t i = 0; i < m->rom_sha256_count; ++i)
      if (memcmp(m->rom_sha256[i], digest, 32) == 0) m->sha256_ok = 1;
  }
  if (m->rom_sha1 && m->rom_sha1_count > 0) {
    u8 digest[20];
    lanternui_sha1_compute(payload, len, digest);
    // The hex text is stored in the model even when no accepted entry matches. It stays empty when
    // the model has no SHA-1 list.
    lanternui_sha1_hex(digest, m->rom_sha1_hex);
    for (size_t i = 0; i < m->rom_sha1_count; ++i)
      if (sha1_text_matches(m->rom_sha1[i], m->rom_sha1_hex)) m->sha1_ok = 1;
  }
}

bool expects_digest(const LauncherModel* m) {
  return m->has_rom_crc32 || (m->rom_sha256 && m->rom_sha256_count > 0) || (m->rom_sha1 && m->rom_sha1_count > 0);
}

// The verdict says only "not recognized"; this says why, as the BIOS refusal does.
void set_rom_reason(LauncherModel* m, bool readable, long long size) {
  char why[96];
  // The order of the cases matters. A read failure is reported even when no digest is expected,
  // and a verified image returns before the size test. That test uses the whole file, header
  // included, so an image that verified with a 512-byte header is not called the wrong size. A
  // rom_size of 0 means no size is known.
  if (!readable) {
    lm_copy(why, "cannot be read");
  } else if (!expects_digest(m) || launcher_model_rom_verified(m)) {
    return;
  } else if (m->rom_size && static_cast<uint64_t>(size) != m->rom_size) {
    snprintf(why, sizeof why, "wrong size (%lld bytes, expected %llu)", size,
             static_cast<unsigned long long>(m->rom_size));
  } else {
    lm_copy(why, "digest mismatch");
  }
  snprintf(m->rom_reason, sizeof m->rom_reason, "%s: %s", lm_file_name(m->rom_path), why);
}

// Makes disc_index and disc_number agree with the loaded image. It tries the exact path first,
// then the file name without folder and extension, and otherwise stores the image as the path of
// the current disc.
void select_disc_for_media(LauncherModel* m) {
  if (m->disc_count <= 0 || !m->discs) {
    m->disc_index = -1;
    m->disc_number = 0;
    return;
  }
  // The index must be in range before the search, because the last fallback writes to
  // disc_paths[disc_index].
  if (m->disc_index < 0 || m->disc_index >= m->disc_count) m->disc_index = 0;
  if (m->rom_loaded) {
    int found = -1;
    for (int i = 0; i < m->disc_count && found < 0; ++i)
      if (strcmp(launcher_model_disc_path(m, i), m->rom_path) == 0) found = i;
    // A moved or differently packed disc is still recognized by its stem: "/a/Game (Disc 2).cue"
    // matches a table entry "/b/game (disc 2).bin". The first matching entry wins.
    if (found < 0) {
      char want[128];
      if (lm_path_stem(m->rom_path, want, sizeof want) > 0) {
        for (int i = 0; i < m->disc_count && found < 0; ++i) {
          char stem[128];
          if (lm_path_stem(launcher_model_disc_path(m, i), stem, sizeof stem) > 0 &&
              strcmp(stem, want) == 0)
            found = i;
        }
      }
    }
    if (found >= 0)
      m->disc_index = found;
    else
      lm_copy(m->disc_paths[m->disc_index], m->rom_path);
  }
  m->disc_number = launcher_model_disc_number(m, m->disc_index);
}

void identify_media(LauncherModel* m) {
  // Cleared first so that nothing from the previous image survives when no step below fills the
  // info.
  memset(&m->disc_info, 0, sizeof m->disc_info);
  if (m->rom_loaded && m->identify_disc) {
    // The callback fills a scratch copy, so whatever it wrote before failing does not reach the
    // model, and the profile's own identify still starts from the cleared info.
    LauncherDiscInfo scratch{};
    if (m->identify_disc(m->rom_path, &scratch)) {
      LauncherDiscInfo& d = m->disc_info;
      lm_copy(d.serial, scratch.serial);
      lm_copy(d.region, scratch.region);
      d.identified = scratch.identified;
      d.verdict = scratch.verdict;
      d.track_count = scratch.track_count;
      d.track_check = scratch.track_check;
      lm_copy(d.title, scratch.title);
      lm_copy(d.message, scratch.message);
      d.sbi_state = scratch.sbi_state;
      return;
    }
  }
  if (m->profile->identify && m->profile->identify(m, &m->disc_info)) return;
  if (!m->rom_loaded) return;
  lm_copy(m->disc_info.serial, "QPXL-61508");
  lm_copy(m->disc_info.region, lm_empty(m->region) ? "NTSC-U" : m->region);
  m->disc_info.identified = 1;
  m->disc_info.verdict = 1;
}

// The index must already be checked with valid_disc. A null default becomes an empty string, so
// callers can test the first character directly.
const char* disc_default_path(const LauncherModel* m, int i) {
  const char* p = m->discs[i].default_path;
  return p ? p : "";
}

bool valid_disc(const LauncherModel* m, int i) {
  return m && m->discs && i >= 0 && i < m->disc_count;
}

// The lines of disc.cfg: one path per disc, or the image alone (none when there is no image).
std::vector<std::string> disc_lines(LauncherModel* m, const char* rom) {
  if (m->disc_count >= 2 && m->discs) {
    std::vector<std::string> lines;
    size_t joined = 0;
    // A disc without a path still adds an empty entry, which keeps each entry at its disc's index.
    // The joined length counts one separator between entries: paths of 20 and 30 characters give
    // 51.
    for (int i = 0; i < m->disc_count; ++i) {
      lines.emplace_back(launcher_model_disc_path(m, i));
      joined += lines.back().size() + (i ? 1 : 0);
    }
    // When the list is too long, or none of its discs can be opened, the chosen image alone is
    // used instead.
    if (joined <= 4159 && launcher_model_discs_ready_count(m) > 0) return lines;
  }
  if (lm_empty(rom)) return {};
  return {rom};
}

// folder + "/" + name (no slash added after one already there; the name alone without a
// folder); empty when that reaches 1100 characters.
std::string sidecar_path(const char* folder, const char* name) {
  std::string path;
  if (!lm_empty(folder)) {
    path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
  }
  path += name;
  // An empty result means "do not write", and the callers test for it.
  return path.size() >= 1100 ? std::string() : path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Small path and file utilities

const char* lm_file_name(const char* path) {
  // Both slash kinds separate folders. The result points into path and lives only as long as it
  // does; a path ending in a slash gives an empty name.
  if (!path) return "";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// True only for a regular file that can be opened for reading. Folders and devices fail, while an
// empty file passes.
bool lm_file_opens(const char* path) {
  long long size = 0;
  return regular_file_size(path, size);
}

std::string lm_exe_dir() {
  // A non-empty override replaces the lookup, and with it every place below that reads or writes
  // beside the executable.
  if (!g_lm_exe_dir_override.empty()) return g_lm_exe_dir_override;
  char buf[4096];
  // readlink does not terminate the text, so the returned length is what bounds the string.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Makes the path absolute without needing the file to exist and without resolving links. The
// error_code form does not throw for a failed lookup; the path as given is returned instead.
std::string lm_absolute_whole(const char* path) {
  if (lm_empty(path)) return std::string();
  std::error_code ec;
  std::string out = std::filesystem::absolute(path, ec).string();
  return ec || out.empty() ? std::string(path) : out;
}

std::string lm_absolute(const char* path) {
  if (lm_empty(path)) return std::string();
  std::string out = lm_absolute_whole(path);
  // An absolute form over 1023 characters is dropped in favour of the path as given, and the
  // result is then limited to 511 characters. lm_absolute_whole returns the unshortened form.
  if (out.size() > 1023) out = path;
  if (out.size() > 511) out.resize(511);
  return out;
}

void lm_write_path_file(const std::string& path, const char* value) {
  halvern::write_path_file(path, value ? value : "");
}

// Folds ASCII letters only. Null equals nothing, not even another null.
int lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return 0;
  // The loop stops at the shorter text, so the texts are equal only if both ended there: "psx"
  // against "psx2" compares the terminator with '2' and gives 0.
  return *a == *b ? 1 : 0;
}

// Compares names without their folders, so "/a/Game.sfc" and "b\game.SFC" are the same. Two empty
// names do not count as a match.
int lm_same_cache_name(const char* a, const char* b) {
  if (lm_empty(a) || lm_empty(b)) return 0;
  return lps_streq_ci(lm_file_name(a), lm_file_name(b));
}

int lm_cache_candidate_path(const char* folder, const char* name, char* out, size_t size) {
  if (lm_empty(name) || !out || size == 0) return 0;
  // A name that already has a folder or a drive prefix is used as it stands, and the folder
  // argument is ignored.
  const bool has_folder_part = strchr(name, '/') || strchr(name, '\\');
  const bool drive = strlen(name) > 2 && name[1] == ':';
  std::string result;
  if (has_folder_part || drive || lm_empty(folder))
    result = name;
  else
    result = std::string(folder) + "/" + name;
  // The result must fit with its terminator or nothing is written to out. "/opt/game" and
  // "rom.cfg" give 17 characters and so need a size of at least 18.
  if (result.empty() || result.size() >= size) return 0;
  memcpy(out, result.c_str(), result.size() + 1);
  return 1;
}

void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value) {
  if (lm_empty(name)) return;
  // A path that would be too long comes back empty, and the write is silently skipped.
  const std::string path = sidecar_path(folder, name);
  if (!path.empty()) lm_write_path_file(path, value);
}

// On success the caller owns the buffer and releases it with free(). On failure the outputs are
// null and 0, provided both output pointers were given.
int lm_read_whole_file(const char* path, unsigned char** data, size_t* size) {
  if (!data || !size) return 0;
  *data = nullptr;
  *size = 0;
  std::string bytes;
  if (lm_empty(path) || halvern::read_regular_file(path, kLmImageSizeCap, bytes) != halvern::FileRead::Ok)
    return 0;
  // An empty file still gets one byte, because malloc(0) may return null and would look like a
  // failed allocation.
  auto* buf = static_cast<unsigned char*>(malloc(bytes.empty() ? 1 : bytes.size()));
  if (!buf) return 0;
  if (!bytes.empty()) memcpy(buf, bytes.data(), bytes.size());
  *data = buf;
  *size = bytes.size();
  return 1;
}

// Gives the lowercase file name without its last extension, so that images can be compared by
// name. "Game (Disc 1).CUE" becomes "game (disc 1)" and returns 13. At most 127 characters are
// kept.
size_t lm_path_stem(const char* path, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = 0;
  if (lm_empty(path)) return 0;
  const char* name = lm_file_name(path);
  size_t len = strlen(name);
  const char* dot = strrchr(name, '.');
  // A dot at the very start belongs to the name: ".cfg" keeps its full text instead of becoming
  // empty.
  if (dot && dot != name) len = static_cast<size_t>(dot - name);
  if (len > 127) len = 127;
  if (len >= out_size) len = out_size - 1;
  for (size_t i = 0; i < len; ++i) out[i] = lower(name[i]);
  out[len] = 0;
  return len;
}

int lm_copy_file(const char* from, const char* to) {
  if (lm_empty(from) || lm_empty(to)) return 0;
  // Copying a file onto itself would destroy it.
  struct stat src {}, dst {};
  // Device and inode are compared because different paths can lead to one file through links. A
  // target that does not exist yet fails its stat, and the copy goes on.
  if (stat(from, &src) == 0 && stat(to, &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
    return 0;
  // Saves are what this copies: nothing larger than the biggest save is read.
  std::string bytes;
  if (halvern::read_regular_file(from, kLmSaveSizeCap, bytes) != halvern::FileRead::Ok) return 0;
  return halvern::write_file_atomic(to, bytes.data(), bytes.size()) ? 1 : 0;
}

void lm_inspect_tpak(LauncherModel* model, int port) {
  if (!model || port < 0 || port > 3) return;
  // The old result is cleared before the early returns, so a removed or unreadable pak does not
  // keep showing the earlier one.
  memset(&model->pak_info[port], 0, sizeof model->pak_info[port]);
  model->pak_inspected[port] = 0;
  const char* rom = model->settings.tpak_rom[port];
  if (!model->inspect_pak || !*rom) return;
  const char* save = model->settings.tpak_save[port];
  LauncherPakInfo info{};
  // An unset save is passed as null rather than as an empty path. The info is taken over only when
  // the inspection succeeds.
  if (model->inspect_pak(rom, *save ? save : nullptr, &info)) {
    model->pak_info[port] = info;
    model->pak_inspected[port] = 1;
  }
}

// ---------------------------------------------------------------------------------------------
// The chosen image

void launcher_model_set_rom(LauncherModel* model, const char* path) {
  // The single entry point for changing the image; select_disc, set_disc_path and the MSU-1 patch
  // end here too. An empty path unloads the image.
  if (!model) return;
  LauncherModel* m = model;
  // Cut to the field, the path would name another file: the image chosen before stays.
  if (const std::string too_long = launcher_path_too_long(path); !too_long.empty()) {
    lm_copy(m->status_text, too_long.c_str());
    return;
  }
  // An SBI file is no image of its own: it is converted together with the loaded disc, and the
  // result is then set as the new image. If the conversion fails, the image stays and the
  // converter's status text remains visible.
  if (path && ends_with_ci(path, ".sbi")) {
    m->status_text[0] = 0;
    if (m->rom_loaded && m->sbi_convert) {
      char converted[512] = {};
      if (m->sbi_convert(m->rom_path, path, converted, sizeof converted, m->status_text,
                         sizeof m->status_text))
        launcher_model_set_rom(m, converted);
      return;
    }
    lm_copy(m->status_text, "Select a supported disc first, then select its matching SBI file.");
    return;
  }

  m->status_text[0] = 0;
  m->start_refusal = nullptr;
  lm_copy(m->rom_path, path);
  m->rom_loaded = m->rom_path[0] != 0;
  m->rom_sha1_hex[0] = 0;
  // launcher_model_effective_rom_path prefers the patched path, so leaving it set would keep the
  // previous image in use.
  m->patched_rom_path[0] = 0;
  m->patched_rom_sha1[0] = 0;
  lm_copy(m->rom_name, m->rom_loaded ? lm_file_name(m->rom_path) : "(none)");
  // check_digests never lowers these flags. Without this reset a match from the previous image
  // would vouch for the new one.
  m->crc32_ok = m->sha256_ok = m->sha1_ok = 0;
  m->rom_size_label[0] = 0;

  m->rom_reason[0] = 0;

  long long size = 0;
  bool readable = false;
  if (m->rom_loaded && regular_file_size(m->rom_path, size)) {
    // An empty file counts as readable although nothing is hashed, so it is reported as a wrong
    // size or a digest mismatch rather than as unreadable.
    readable = size == 0;
    if (size > 0) {
      // One Mbit is 131072 bytes, and the division drops any remainder: 524288 bytes show as "0.50
      // MB (4 Mbit)".
      snprintf(m->rom_size_label, sizeof m->rom_size_label, "%.2f MB (%ld Mbit)",
               static_cast<double>(size) / 1048576.0, static_cast<long>(size / 131072));
      if (!is_disc_profile(m)) {
        unsigned char* data = nullptr;
        size_t len = 0;
        // An image that cannot be loaded into memory leaves readable false and is reported as
        // "cannot be read", though its size label stays.
        if (lm_read_whole_file(m->rom_path, &data, &len)) {
          readable = true;
          check_digests(m, data, len);
          free(data);
        }
      }
    }
  }
  if (!m->rom_size_label[0]) lm_copy(m->rom_size_label, "--");
  if (m->rom_loaded && !is_disc_profile(m)) set_rom_reason(m, readable, size);

  select_disc_for_media(m);
  if (is_disc_profile(m)) identify_media(m);
  // Computed last because it needs the CRC result from above. Once the offer is answered, choosing
  // another image does not bring it back.
  m->msu1_offer = m->offers_msu1 && !lm_empty(m->msu1_patch_path) && m->rom_loaded &&
                  m->crc32_ok && !m->msu1_answered;
}

const char* launcher_model_rom_path(const LauncherModel* model) {
  return model ? model->rom_path : "";
}

// The patched image takes precedence while one is set. The pointer refers to the model's own
// buffer and changes with it.
const char* launcher_model_effective_rom_path(const LauncherModel* model) {
  if (!model) return "";
  return model->patched_rom_path[0] ? model->patched_rom_path : model->rom_path;
}

// Each digest kind that the model has must match: a good CRC32 with a failed SHA-256 list gives 0.
// Within one list a single matching entry is enough. With no digest at all the image is not
// verified.
int launcher_model_rom_verified(const LauncherModel* model) {
  if (!model || !model->rom_loaded) return 0;
  const bool sha256 = model->rom_sha256 && model->rom_sha256_count > 0;
  const bool sha1 = model->rom_sha1 && model->rom_sha1_count > 0;
  if (!model->has_rom_crc32 && !sha256 && !sha1) return 0;
  if (model->has_rom_crc32 && !model->crc32_ok) return 0;
  if (sha256 && !model->sha256_ok) return 0;
  if (sha1) return model->sha1_ok ? 1 : 0;
  return 1;
}

const char* launcher_model_rom_reason(const LauncherModel* model) {
  return model && model->rom_loaded ? model->rom_reason : "";
}

// ---------------------------------------------------------------------------------------------
// Discs

int launcher_model_disc_count(const LauncherModel* model) {
  // A missing table gives 0 whatever disc_count says, so loops over this count do not touch a null
  // table.
  return model && model->discs ? model->disc_count : 0;
}

int launcher_model_disc_selected(const LauncherModel* model) {
  const int n = launcher_model_disc_count(model);
  if (n <= 0) return -1;
  // Clamped for reading only; the stored index is not changed.
  return lm_clamp(model->disc_index, 0, n - 1);
}

int launcher_model_disc_number(const LauncherModel* model, int i) {
  if (!valid_disc(model, i)) return 0;
  // An entry without a positive number is counted by position, so index 1 becomes disc 2.
  return model->discs[i].number > 0 ? model->discs[i].number : i + 1;
}

const char* launcher_model_disc_label(LauncherModel* model, int i) {
  if (!valid_disc(model, i)) return "";
  if (!lm_empty(model->discs[i].label)) return model->discs[i].label;
  // The fallback text is built in the model's own buffer for this disc, which is why the model is
  // not const here.
  snprintf(model->disc_labels[i], sizeof model->disc_labels[i], "Disc %d",
           launcher_model_disc_number(model, i));
  return model->disc_labels[i];
}

const char* launcher_model_disc_path(const LauncherModel* model, int i) {
  if (!valid_disc(model, i)) return "";
  // The user's path comes before the table's default, so clearing it brings the default back.
  return model->disc_paths[i][0] ? model->disc_paths[i] : disc_default_path(model, i);
}

const char* launcher_model_disc_suggested_name(const LauncherModel* model, int i) {
  if (!valid_disc(model, i)) return "";
  // Taken from the default path alone, so it names the expected file even after the user has
  // chosen another.
  return lm_file_name(disc_default_path(model, i));
}

int launcher_model_disc_ready(const LauncherModel* model, int i) {
  if (!valid_disc(model, i)) return 0;
  const char* p = launcher_model_disc_path(model, i);
  return *p && lm_file_opens(p) ? 1 : 0;
}

int launcher_model_discs_ready_count(const LauncherModel* model) {
  int n = 0;
  // Opens the file of each disc on every call, so the result follows the disk and is not cached.
  for (int i = 0; i < launcher_model_disc_count(model); ++i) n += launcher_model_disc_ready(model, i);
  return n;
}

void launcher_model_select_disc(LauncherModel* model, int i) {
  if (!valid_disc(model, i) || i == model->disc_index) return;
  // Set before the image, because launcher_model_set_rom derives disc_number from this index. If
  // the disc has no path, the image is unloaded and the index still stays on the disc.
  model->disc_index = i;
  launcher_model_set_rom(model, launcher_model_disc_path(model, i));
}

void launcher_model_set_disc_path(LauncherModel* model, int i, const char* path) {
  if (!valid_disc(model, i)) return;
  char converted[512] = {};
  if (path && ends_with_ci(path, ".sbi")) {
    // The SBI file is converted against this disc's own path, which need not be the selected disc.
    // Any failure leaves the stored path as it was.
    const char* disc = launcher_model_disc_path(model, i);
    if (!*disc || !model->sbi_convert) {
      lm_copy(model->status_text,
              "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    model->status_text[0] = 0;
    if (!model->sbi_convert(disc, path, converted, sizeof converted, model->status_text,
                            sizeof model->status_text))
      return;
    path = converted;
  }
  lm_copy(model->disc_paths[i], path);
  // Only the selected disc is also the current image. The path is read back through the accessor
  // so that an empty one falls back to the default.
  if (i == model->disc_index) launcher_model_set_rom(model, launcher_model_disc_path(model, i));
}

namespace {

// Replaces every "<word><sep><from>" token not followed by a further digit with the target
// number; false when nothing was replaced or the result would not fit.
bool swap_disc_number(const std::string& src, const char* word, const char* sep, int from, int to,
                      std::string& out) {
  char num[16];
  snprintf(num, sizeof num, "%d", from);
  const size_t wl = strlen(word), sl = strlen(sep), nl = strlen(num);
  const size_t tl = wl + sl + nl;
  out.clear();
  bool replaced = false;
  size_t i = 0;
  while (i < src.size()) {
    // The bounds test comes first and guards the character reads below. Only src is lowered, so
    // word must be given in lowercase.
    bool match = i + tl <= src.size();
    for (size_t k = 0; match && k < wl; ++k) match = lower(src[i + k]) == word[k];
    if (match) match = src.compare(i + wl, sl, sep) == 0 && src.compare(i + wl + sl, nl, num) == 0;
    // Keeps disc 1 from matching the start of "Disc 12".
    if (match && i + tl < src.size() && src[i + tl] >= '0' && src[i + tl] <= '9') match = false;
    if (match) {
      // The word and separator are copied from the source, which keeps their case: "Game (Disc
      // 1).cue" becomes "Game (Disc 2).cue".
      out.append(src, i, wl + sl);
      char target[16];
      snprintf(target, sizeof target, "%d", to);
      out += target;
      i += tl;
      replaced = true;
    } else {
      out += src[i++];
    }
    if (out.size() > 511) return false;
  }
  return replaced;
}

}  // namespace

// Finds the remaining discs by name from the first one that opens, and returns how many were
// filled in. Discs that already open are left alone.
int launcher_model_autofill_sibling_discs(LauncherModel* model) {
  if (!model || !model->discs || model->disc_count < 2) return 0;
  int source = -1;
  for (int i = 0; i < model->disc_count && source < 0; ++i)
    if (launcher_model_disc_ready(model, i)) source = i;
  if (source < 0) return 0;
  // Copied, because setting another disc's path below can change the model's path buffers.
  const std::string src = launcher_model_disc_path(model, source);
  const int from = launcher_model_disc_number(model, source);
  int filled = 0;
  static const char* const kWords[] = {"disc", "cd"};
  static const char* const kSeps[] = {" ", ""};
  for (int i = 0; i < model->disc_count; ++i) {
    if (i == source || launcher_model_disc_ready(model, i)) continue;
    const int to = launcher_model_disc_number(model, i);
    // With equal numbers the swap would only give the source's own path again.
    if (to == from) continue;
    bool done = false;
    // Tries the forms "disc 1", "disc1", "cd 1" and "cd1" in turn and takes the first result that
    // opens. Matching folder names are swapped as well, so "/Disc 1/Game Disc 1.cue" leads to
    // "/Disc 2/Game Disc 2.cue".
    for (const char* word : kWords) {
      for (const char* sep : kSeps) {
        std::string candidate;
        if (!swap_disc_number(src, word, sep, from, to, candidate)) continue;
        if (!lm_file_opens(candidate.c_str())) continue;
        launcher_model_set_disc_path(model, i, candidate.c_str());
        ++filled;
        done = true;
        break;
      }
      if (done) break;
    }
  }
  return filled;
}

// ---------------------------------------------------------------------------------------------
// Path files

void lm_persist_cart_rom(LauncherModel* model) {
  if (!model || model->rom_sidecar_skip || model->disc_count > 1 || is_disc_profile(model))
    return;
  if (!model->rom_loaded || !lm_file_opens(model->rom_path)) return;
  const bool sha256 = model->rom_sha256 && model->rom_sha256_count > 0;
  const bool sha1 = model->rom_sha1 && model->rom_sha1_count > 0;
  // Unlike launcher_model_rom_verified, this lets an image pass when the model has no digests.
  // Only a digest that exists and failed stops the write.
  if ((model->has_rom_crc32 && !model->crc32_ok) || (sha256 && !model->sha256_ok) ||
      (sha1 && !model->sha1_ok))
    return;
  std::error_code ec;
  std::string abs = std::filesystem::absolute(model->rom_path, ec).string();
  if (ec || abs.empty()) abs = model->rom_path;
  if (abs.size() > 1023) abs.resize(1023);
  const char* name = lm_empty(model->rom_sidecar) ? "rom.cfg" : model->rom_sidecar;
  char here[1100];
  // Written first relative to the working folder, then beside the executable:
  // lm_try_cached_rom_name looks in the same two places in the same order.
  if (lm_cache_candidate_path(nullptr, name, here, sizeof here))
    lm_write_path_file(here, abs.c_str());
  const std::string exe = lm_exe_dir();
  char there[1100];
  if (lm_cache_candidate_path(exe.c_str(), name, there, sizeof there))
    lm_write_path_file(there, abs.c_str());
}

void lm_persist_setup_sidecars(LauncherModel* model) {
  if (!model) return;
  const char* rom = model->rom_path;
  // When no BIOS is required, an empty value is still written, which replaces a path left by an
  // earlier run.
  const char* bios = model->bios_required ? model->settings.bios_path : "";
  const std::vector<std::string> disc = disc_lines(model, rom);

  auto write_all = [&](const char* folder) {
    lm_write_sidecar_in_dir(folder, "rom.cfg", rom);
    const std::string disc_cfg = sidecar_path(folder, "disc.cfg");
    if (!disc_cfg.empty()) halvern::write_path_lines(disc_cfg, disc);
    lm_write_sidecar_in_dir(folder, "bios.cfg", bios);
  };
  // An empty folder means the working folder. The same three files then go beside the executable
  // and beside the relaunch target, where those are known.
  write_all("");
  const std::string exe = lm_exe_dir();
  if (!exe.empty()) write_all(exe.c_str());
  if (model->relaunch_path[0]) {
    const std::string target = model->relaunch_path;
    const size_t slash = target.find_last_of("/\\");
    if (slash != std::string::npos && slash < 1024) write_all(target.substr(0, slash).c_str());
  }

  if (model->disc_count >= 2 && model->discs && model->persist_discs) {
    // The array holds 8 entries, so a longer table passes only its first 8 discs to the callback.
    const int n = model->disc_count < 8 ? model->disc_count : 8;
    const char* paths[8];
    for (int i = 0; i < n; ++i) paths[i] = launcher_model_disc_path(model, i);
    model->persist_discs(model->user_data, paths, n, bios);
  } else if (model->persist_paths) {
    model->persist_paths(model->user_data, rom, bios);
  }
}

// Returns the first cached path that still opens, looking in the working folder and then beside
// the executable. A missing, unreadable or stale file only moves the search on to the next folder.
int lm_try_cached_rom_name(const char* name, char* out, size_t out_size) {
  if (lm_empty(name) || !out || out_size == 0) return 0;
  const std::string exe = lm_exe_dir();
  const char* folders[2] = {nullptr, exe.c_str()};
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && exe.empty()) break;
    char candidate[1100];
    if (!lm_cache_candidate_path(folders[pass], name, candidate, sizeof candidate)) continue;
    std::string text;
    if (halvern::read_regular_file(candidate, halvern::kMaxConfigFileBytes, text) != halvern::FileRead::Ok) continue;
    // Only the first line counts. Without a line break find returns npos, and the whole text is
    // taken.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Never cut: a line that does not fit is no path to take.
    if (line.empty() || line.size() >= out_size || !lm_file_opens(line.c_str())) continue;
    lm_copy(out, out_size, line.c_str());
    return 1;
  }
  return 0;
}

void launcher_model_commit(LauncherModel* model, LauncherSettings* settings) {
  if (!model) return;
  // The settings are copied out even if the image is not persisted. A null settings pointer skips
  // only the copy.
  if (settings) *settings = model->settings;
  lm_persist_cart_rom(model);
}
