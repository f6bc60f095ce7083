// The first-run setup window (toolchain step, main step with BIOS, media and generate steps)
// and the "Setup progress" modal shown while its background job runs. Every decision is a
// model query; the texts here are not passed through the text lookup.
#include "launcher/pages/launcher_pages_setup.h"

#include <imgui.h>

#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/util/launcher_journal.h"
#include "launcher/model/launcher_model.h"
#include "launcher/mods/launcher_mods.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

#ifndef HALVERN_RETAIL_BIOS_SHA1
// A build may define this beforehand. draw_bios_step shows the first eight characters in lower
// case in its hint for the Game Boy Advance BIOS.
#define HALVERN_RETAIL_BIOS_SHA1 ""
#endif

namespace {

// The popup titles are also the ImGui ids, so opening, drawing and the "is it open" check must all
// use the same string.
const char kPopup[] = "First-run setup";
const char kProgressPopup[] = "Setup progress";
const char kEllipsis[] = "\xE2\x80\xA6";
const char kToolchainRepo[] = "tollund-toolchains";
const char kToolchainPage[] = "https://github.com/tollund/tollund-toolchains";
const char kToolchainReleases[] = "https://github.com/tollund/tollund-toolchains/releases";
const char kRedumperPage[] = "https://github.com/superg/redumper";
// draw_disc_list passes the number of entries as a literal 6, so a pattern added or removed here
// needs that number changed too.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

// The disc advice is kept in three parts because draw_single_media joins them with spaces, while
// draw_disc_list puts blank lines between them in a tooltip.
const char kPsxDiscNote[] =
    "PlayStation games need a .cue + .bin dump, a .chd compressed dump or an official re-release image (.car). "
    "The track count of the dump matters: multitrack discs are usually Redump-formatted dumps.";
const char kPsxDiscNote2[] = "You can make such a dump from your own disc with the redumper tool.";
const char kPsxDiscNote3[] = "A single-track .bin or .iso cannot be converted to multitrack.";

// Substring search that ignores case, trying each start position in turn. A null argument or an
// empty hay gives false; an empty needle matches a hay that has at least one character.
bool ci_contains(const char* hay, const char* needle) {
  if (!hay || !needle) return false;
  const size_t n = std::strlen(needle);
  for (const char* p = hay; *p; ++p) {
    size_t i = 0;
    // The test of p[i] stops the comparison at the end of hay. The casts are needed because
    // tolower has undefined behaviour for negative char values, which bytes above 127 can be.
    while (i < n && p[i] &&
           std::tolower(static_cast<unsigned char>(p[i])) == std::tolower(static_cast<unsigned char>(needle[i])))
      ++i;
    if (i == n) return true;
  }
  return false;
}

// Null and empty are treated alike in these two helpers, so the sentences built from them always
// have a word to insert.
const char* title_of(const LauncherModel* m) { return m->title && *m->title ? m->title : "this game"; }
const char* noun_of(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }
// Asks the system profile, not the platform text that setup_platform_kind reads; the two answers
// are used for different things in draw_single_media.
bool disc_based(const LauncherModel* m) { return m->profile && m->profile->kind == 1; }

// f may hold at most two %s, and a must not be null. A format with a single %s ignores b, and a
// null b prints as nothing. The result is cut at 511 bytes, so long sentences must stay below
// that.
std::string fmt(const char* f, const char* a, const char* b = nullptr) {
  char buf[512];
  std::snprintf(buf, sizeof buf, f, a, b ? b : "");
  return buf;
}

// ImGui adds its normal item spacing around the dummy, so the visible gap is larger than h.
void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Text drawn and recorded in the journal, so tests can read what the window says.
void text(const ImVec4& c, const char* s) {
  // The fixed "%s" keeps a percent sign in s from being read as a format.
  ImGui::TextColored(c, "%s", s);
  launcher_journal_item(s);
}

void wrapped(const ImVec4& c, const char* s) {
  // A wrap position of 0 means the right edge of the window's content area. It is pushed here and
  // popped below, so an outer wrap position is back in force afterwards.
  ImGui::PushTextWrapPos(0);
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextUnformatted(s);
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  launcher_journal_item(s);
}

// The label goes to the journal whole, with any "##" suffix that ImGui uses for the id but does
// not draw. It is recorded for disabled buttons too.
bool button(const char* label, ImVec2 size, bool enabled = true) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  launcher_journal_item(label);
  ImGui::EndDisabled();
  return pressed && enabled;
}

// A text link of our own: opens url (http(s) only) and shows it on hover.
void link(const LauncherTheme& t, const char* label, const char* url) {
  // The hover and click tests below refer to the last ImGui item, which is this text, so no other
  // widget may be put between them.
  ImGui::TextColored(t.accent_alt, "%s", label);
  launcher_journal_item(label);
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    launcher_tooltip(url);
  }
  if (ImGui::IsItemClicked()) launcher_open_url(url);
}

// "OK"/"Needed", then the path or placeholder fitted from the left.
void status_row(const LauncherTheme& t, bool ok, const char* path, const char* placeholder, float width,
                bool path_plain) {
  text(ok ? t.good : t.warn, ok ? "OK" : "Needed");
  ImGui::SameLine();
  const bool has = path && *path;
  char fitted[220];
  elide_left(has ? path : placeholder, width, fitted, sizeof fitted);
  // With path_plain the placeholder gets the normal text colour; otherwise a missing path is shown
  // muted.
  text(has || path_plain ? t.text : t.text_muted, fitted);
  // Leaves the line open on purpose: the caller's Browse button then lands beside the path.
  ImGui::SameLine();
}

// A skipped update puts the step back to its plain install wording. The Back button in
// draw_main_step clears the skip, so the offer can appear again.
bool update_mode(const LauncherModel* m) {
  return m->toolchain_present && m->toolchain_update_available && !m->toolchain_update_skipped;
}

// Checks the form only: a SHA-256 has 256 bits, which is 64 hex digits of 4 bits each. Upper and
// lower case both pass; null or any other length fails.
bool pin_ok(const char* pin) {
  if (!pin || std::strlen(pin) != 64) return false;
  for (const char* p = pin; *p; ++p)
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Job text is drawn in the good colour and status text in the warning colour. An empty text takes
// no room, but the closing gap is always added, to set off the buttons that follow.
void job_lines(const LauncherModel* m, const LauncherTheme& t) {
  if (m->job_text[0]) {
    gap(8);
    wrapped(t.good, m->job_text);
  }
  if (m->status_text[0]) {
    gap(6);
    wrapped(t.warn, m->status_text);
  }
  gap(14);
}

// The install and the update offer share this one layout; upd changes the wording and the colour
// of the version line, and adds the Skip button. draw_setup_wizard_modal shows the step while
// toolchain_step_done is 0.
void draw_toolchain_step(LauncherModel* m, const LauncherTheme& t) {
  const bool upd = update_mode(m);
  text(t.accent, upd ? "Toolchain update" : "Build tools");
  wrapped(t.text_muted,
          fmt(upd ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current install "
                    "for this session, or install from an offline zip."
                  : "%s builds game sources on your machine. Install the portable cmake/clang pack (cmake-clang-v1), "
                    "or provide a matching zip for offline setup.",
              title_of(m))
              .c_str());
  gap(12);
  text(t.text, "1. Portable toolchain");
  wrapped(t.text_muted,
          "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
          "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
          "from the repo below).");
  // One known version is enough to show the line; the unknown one is printed as a dash.
  if (upd || m->toolchain_installed_version[0] || m->toolchain_available_version[0]) {
    gap(4);
    char line[160];
    std::snprintf(line, sizeof line, "Installed: %s   Latest: %s",
                  m->toolchain_installed_version[0] ? m->toolchain_installed_version : "\xE2\x80\x94",
                  m->toolchain_available_version[0] ? m->toolchain_available_version : "\xE2\x80\x94");
    text(upd ? t.warn : t.good, line);
  }
  gap(4);
  text(t.text_muted, "Source / manual download:");
  ImGui::SameLine();
  link(t, kToolchainRepo, kToolchainPage);
  gap(6);
  // ImGui edits a bool while the model keeps an int, so the value is copied in and written back
  // only when the box is clicked. Ticking it also clears the status message, as choosing a zip
  // does below.
  bool download = m->toolchain_download != 0;
  const char* cb = upd ? "Download toolchain update##tc" : "Download latest portable toolchain##tc";
  if (ImGui::Checkbox(cb, &download)) {
    m->toolchain_download = download ? 1 : 0;
    if (download) m->status_text[0] = 0;
  }
  launcher_journal_item(cb);
  // A download is only run when its archive can be checked against a pinned digest.
  if (m->toolchain_download && !pin_ok(m->settings.toolchain_sha256))
    wrapped(t.warn,
            "No pinned SHA-256 for the toolchain download: install the toolchain by hand, or untick the download and "
            "select a toolchain zip.");
  if (!m->toolchain_download) {
    gap(8);
    text(t.text, "Toolchain zip");
    wrapped(t.text_muted,
            "Select a cmake-clang-v1-*.zip archive downloaded from the tollund-toolchains releases.");
    link(t, "Open tollund-toolchains releases", kToolchainReleases);
    gap(4);
    // "OK" here means that a path is stored; the archive is not opened at this point.
    status_row(t, m->toolchain_zip[0] != 0, m->toolchain_zip, "(none selected)", 320, false);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    if (button("Browse zip\xE2\x80\xA6##tc", ImVec2(128, 32))) {
      PickRequest r;
      r.kind = 0;
      r.title = "Select cmake-clang-v1 toolchain zip";
      r.patterns = {"*.zip"};
      r.filter_label = "Toolchain zip archives";
      r.start_folder = m->toolchain_zip;
      // While an embedded picker is open, draw_setup_wizard_modal draws the picker in its own
      // popup in place of the step.
      r.embedded = true;
      // The callback keeps the model pointer, so the model must outlive the picker. A null path
      // leaves the earlier choice as it was.
      r.completion = [m](const char* path) {
        if (!path) return;
        std::snprintf(m->toolchain_zip, sizeof m->toolchain_zip, "%s", path);
        m->status_text[0] = 0;
      };
      ui_pick(m, std::move(r));
    }
    ImGui::PopStyleVar();
  }
  job_lines(m, t);
  const bool can = launcher_model_can_advance_toolchain(m) != 0;
  if (button(upd ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), can)) {
    launcher_model_start_ensure_toolchain(m);
    // A running job is shown in the progress popup, so this one is closed. If the start did not
    // set job_running, the step stays open and can show its status text.
    if (m->job_running) ImGui::CloseCurrentPopup();
  }
  if (!can) launcher_tooltip("Enable automatic download or select a toolchain zip");
  if (upd) {
    ImGui::SameLine();
    if (button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    launcher_tooltip("Keep the installed toolchain for this session.");
  }
  ImGui::SameLine();
  // Only records the request in exit_action; the popup is not closed here.
  if (button("Quit", ImVec2(100, 34))) m->exit_action = 2;
}

// kind comes from setup_platform_kind: 1 and 2 replace the texts set up here, and any other value
// keeps the general ones. draw_main_step calls this only when a BIOS is required.
void draw_bios_step(LauncherModel* m, const LauncherTheme& t, int kind) {
  const char* title = "1. BIOS";
  std::string hint = "Browse for a BIOS image required by this console.";
  const char* placeholder = "(none selected)";
  const char* picker = "Select BIOS file";
  if (kind == 2) {
    title = "1. GBA BIOS (required)";
    const std::string sha = HALVERN_RETAIL_BIOS_SHA1;
    std::string head;
    // Stops at eight characters or at the end of a shorter string: "0123ABCDEF" would give
    // "0123abcd".
    for (size_t i = 0; i < sha.size() && i < 8; ++i) head += static_cast<char>(std::tolower(sha[i]));
    hint = "Browse for your gba_bios.bin dump (16 KB, SHA-1 " + head +
           "\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy Advance). Setup packages do not ship a redistributable "
           "GBA BIOS.";
    picker = "Select GBA BIOS (gba_bios.bin)";
  } else if (kind == 1) {
    title = "1. PlayStation BIOS (optional)";
    hint = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    placeholder = "OpenBIOS";
    picker = "Select PlayStation BIOS (SCPH1001.BIN)";
  }
  text(t.text, title);
  wrapped(t.text_muted, hint.c_str());
  // The mark follows bios_ok and not the path, so a PlayStation setup with no path can show "OK"
  // next to "OpenBIOS".
  status_row(t, m->bios_ok != 0, m->settings.bios_path, placeholder, 300, false);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, picker, true);
  if (kind == 1) {
    ImGui::SameLine();
    // A stored path means a BIOS was browsed for. Going back to OpenBIOS is requested with an
    // empty path, so the button has nothing to do when none is stored.
    const bool chosen = m->settings.bios_path[0] != 0;
    if (button("Use OpenBIOS##setup", ImVec2(128, 32), chosen)) launcher_model_request_bios_path(m, "");
    launcher_tooltip(chosen ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.");
  }
  ImGui::PopStyleVar();
  if (m->bios_status[0])
    wrapped(m->bios_advisory || m->bios_needs_rebuild ? t.warn : t.text_muted, m->bios_status);
  gap(12);
}

// A loaded image whose size label is still "--" counts as missing as well.
bool image_missing(const LauncherModel* m) {
  return !m->rom_loaded || std::strcmp(m->rom_size_label, "--") == 0;
}

// Used when the game has fewer than two discs. num is "2" when the BIOS step comes first and "1"
// otherwise.
void draw_single_media(LauncherModel* m, const LauncherTheme& t, int kind, const char* num) {
  const char* noun = noun_of(m);
  char line[128];
  std::snprintf(line, sizeof line, "%s. %s image", num, noun);
  text(t.text, line);
  if (kind == 1) {
    wrapped(t.text_muted, (std::string(kPsxDiscNote) + " " + kPsxDiscNote2 + " " + kPsxDiscNote3).c_str());
    link(t, "Open redumper", kRedumperPage);
  } else {
    wrapped(t.text_muted, kind == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                          : kind == 3 ? "Select your Super Quorvane ROM (.sfc / .smc)."
                                      : "Select your game ROM file.");
  }
  // For disc systems a loaded image is not enough: verdicts 0 and 3 still show "Needed", while a
  // loaded image with verdict 1 shows "OK".
  const bool needed =
      image_missing(m) || (disc_based(m) && (m->disc_info.verdict == 0 || m->disc_info.verdict == 3));
  status_row(t, !needed, m->rom_path, "(none selected)", 360, true);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  char label[96];
  std::snprintf(label, sizeof label, "Browse %s##setup", noun);
  if (button(label, ImVec2(128, 32))) {
    char title[96];
    std::snprintf(title, sizeof title, kind == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", noun);
    const LauncherSystemProfile* p = m->profile;
    // Without patterns in the profile the picker request gets null and a count of 0, so the three
    // arguments must change together.
    const bool has = p && p->media_pattern_count > 0;
    request_rom_picker(m, title, has ? p->media_patterns : nullptr, has ? p->media_pattern_count : 0,
                       has ? p->media_filter_label : nullptr, true);
  }
  ImGui::PopStyleVar();
  if (disc_based(m)) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
  if (kind == 1 && m->rom_loaded && m->rom_path[0]) {
    const char* dot = std::strrchr(m->rom_path, '.');
    // ci_contains finds a substring, so the length test turns it into an exact match: ".BIN"
    // passes, while ".bin2" contains ".bin" but has five characters. Only the part from the last
    // dot counts, so "track.01.bin" passes as well.
    if (dot && (ci_contains(dot, ".bin") || ci_contains(dot, ".img")) && std::strlen(dot) == 4) {
      const std::string warn =
          fmt("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs are "
              "handled correctly.",
              dot);
      wrapped(t.warn, warn.c_str());
    }
  }
}

// Used from two discs upwards. Both counts are read before the rows are drawn, so they stay the
// same for the whole frame.
void draw_disc_list(LauncherModel* m, const LauncherTheme& t, const char* num) {
  const int count = launcher_model_disc_count(m);
  const int located = launcher_model_discs_ready_count(m);
  char line[96];
  std::snprintf(line, sizeof line, "%s. Disc images (%d)", num, count);
  text(t.text, line);
  std::snprintf(line, sizeof line, "%d of %d located", located, count);
  text(located == count ? t.good : t.warn, line);
  ImGui::SameLine();
  text(t.text_muted, "- all discs are required.");
  ImGui::SameLine();
  text(t.text_muted, "(?)");
  const std::string note = std::string(kPsxDiscNote) + "\n\n" + kPsxDiscNote2 + "\n\n" + kPsxDiscNote3 +
                           " Always point Generate at the .cue when one exists.";
  launcher_tooltip(note.c_str());
  const ImGuiStyle& st = ImGui::GetStyle();
  // Sized so that every row fits, because the child has no scrollbar. With a padding of 8 and rows
  // of 23, three discs give 2 * 8 + 3 * 23 = 85 pixels.
  const float h = 2 * st.WindowPadding.y + ImGui::GetFrameHeightWithSpacing() * count;
  ImGui::BeginChild("##setup_discs", ImVec2(0, h), true, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < count; ++i) {
    // Each row has a button labelled "Browse"; the row index in the id stack keeps ImGui from
    // treating them as one widget.
    ImGui::PushID(i);
    text(t.text, launcher_model_disc_label(m, i));
    ImGui::SameLine();
    // Keeps 100 pixels free for the 88 pixel button and the space before it.
    const float w = ImGui::GetContentRegionAvail().x - 100;
    char fitted[260];
    if (launcher_model_disc_ready(m, i)) {
      const char* path = launcher_model_disc_path(m, i);
      elide_left(path, w, fitted, sizeof fitted);
      text(t.text, fitted);
      // The drawn path may be shortened, so the tooltip carries it in full.
      launcher_tooltip(path);
    } else {
      const char* name = launcher_model_disc_suggested_name(m, i);
      if (name && *name) {
        elide_left(name, w, fitted, sizeof fitted);
        text(t.text_muted, fitted);
        launcher_tooltip(fmt("Look for a file named:\n%s", name).c_str());
      } else {
        text(t.text_muted, "(not selected)");
      }
    }
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - 88;
    // Moves the button to the right edge, but never backwards, where it would cover the text
    // already drawn.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    if (button("Browse", ImVec2(88, 0))) {
      const std::string title = fmt("Select %s (.cue/.bin/.car/.chd)", launcher_model_disc_label(m, i));
      PickRequest r = rom_pick_request(m, title.c_str(), kDiscPatterns, 6,
                                       "Disc image (.cue .bin .img .iso .car .chd)", true);
      // The row index is captured by value, so the path goes to the disc whose button was clicked,
      // whatever the loop does afterwards. A null path changes nothing.
      r.completion = [m, i](const char* path) {
        if (path) launcher_model_set_disc_path(m, i, path);
      };
      ui_pick(m, std::move(r));
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The search needs one located disc to start from and one still missing: with three discs it is
  // off at 0, on at 1 and 2, and off again at 3.
  const bool find_on = located > 0 && located < count;
  if (button("Find other discs", ImVec2(150, 28), find_on)) {
    // Either outcome is written to job_text, which draw_main_step prints through job_lines further
    // down the window.
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      std::snprintf(m->job_text, sizeof m->job_text, "Located %d more disc image(s).", found);
    else
      std::snprintf(m->job_text, sizeof m->job_text, "%s",
                    "No sibling disc images found next to the one you picked -- browse for them.");
  }
  if (located == 0) launcher_tooltip("Pick one disc first, then this looks for the rest.");
}

void draw_generate_step(LauncherModel* m, const LauncherTheme& t, int kind, bool bios) {
  gap(12);
  // Follows the numbering of the earlier steps: BIOS 1, media 2, generate 3, or media 1 and
  // generate 2 without a BIOS step.
  const char* num = bios ? "3" : "2";
  std::string title;
  if (m->setup_step_note && *m->setup_step_note)
    title = fmt("%s. %s", num, m->setup_step_note);
  else
    title = fmt(kind == 1 ? "%s. Generate from disc" : "%s. Convert raw dump (optional)", num);
  text(t.text, title.c_str());
  wrapped(t.text_muted,
          m->setup_disc_note && *m->setup_disc_note ? m->setup_disc_note
          : kind == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                        "local SDK, then verifies digests against the game identity. Always point Generate at the "
                        ".cue when one exists."
                      : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output "
                        "is written next to the game.");
  // The first match wins: the game's own title, then the rebuild wording, which needs both members
  // set, then the wording for the platform.
  const char* label = m->setup_title && *m->setup_title       ? m->setup_title
                      : m->build_after_prepare && m->rebuild ? "Generate & rebuild\xE2\x80\xA6"
                      : kind == 1                            ? "Prepare disc\xE2\x80\xA6"
                                                             : "Convert raw dump\xE2\x80\xA6";
  // Without generate_needs_image the button asks for a file of its own and the callback starts the
  // job. Otherwise the job runs on the image already chosen in the media step, and the button
  // waits for one.
  if (!m->generate_needs_image) {
    if (button(label, ImVec2(240, 32))) {
      PickRequest r;
      r.kind = 0;
      if (kind == 1) {
        r.title = "Select disc (.cue/.bin/.car)";
        r.patterns = {"*.cue", "*.bin", "*.car"};
        r.filter_label = "PlayStation disc (.cue/.bin/.car)";
      } else {
        r.title = "Select raw disc dump to convert";
        r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
        r.filter_label = "Disc dump";
      }
      r.embedded = true;
      r.completion = [m](const char* path) {
        if (path) launcher_model_start_prepare_disc(m, path);
      };
      ui_pick(m, std::move(r));
    }
  } else {
    const bool on = m->rom_loaded && m->rom_path[0] && std::strcmp(m->rom_size_label, "--") != 0;
    if (button(label, ImVec2(240, 32), on)) launcher_model_start_prepare_disc(m, m->rom_path);
    if (!on) launcher_tooltip(fmt("Select a verified %s first", noun_of(m)).c_str());
  }
  // Checked on every draw and not just after a click, so it covers both ways of starting the job.
  if (m->job_running) ImGui::CloseCurrentPopup();
}

// Must be called while the setup popup is being drawn, since CloseCurrentPopup acts on the popup
// in progress. If the model leaves setup_open set, draw_setup_wizard_modal opens the window again.
void finish(LauncherModel* m) {
  launcher_model_finish_setup(m);
  ImGui::CloseCurrentPopup();
}

void draw_main_step(LauncherModel* m, const LauncherTheme& t) {
  const int kind = setup_platform_kind(m->platform);
  // These answers are read once before anything is drawn, so a click in this frame changes the
  // layout from the next frame on.
  const bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
  const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
  const bool bios = m->bios_required != 0;
  std::string explanation;
  const std::string heading = setup_main_heading(m, &explanation);
  text(t.accent, heading.c_str());
  wrapped(t.text_muted, explanation.c_str());
  gap(10);
  if (bios) draw_bios_step(m, t, kind);
  const char* num = bios ? "2" : "1";
  if (launcher_model_disc_count(m) < 2)
    draw_single_media(m, t, kind, num);
  else
    draw_disc_list(m, t, num);
  // A build that only needs its files confirmed has nothing to generate, so the step is left out
  // there.
  if (!confirm && (m->prepare_disc || m->prepare_disc_progress)) draw_generate_step(m, t, kind, bios);
  job_lines(m, t);

  if (m->offers_toolchain) {
    if (button("Back", ImVec2(100, 34))) {
      // Sends the wizard back to draw_toolchain_step on the next frame. Clearing the skip flag
      // brings a skipped update offer back, and clearing both texts keeps old messages from
      // showing there.
      m->toolchain_step_done = 0;
      m->toolchain_update_skipped = 0;
      m->status_text[0] = 0;
      m->job_text[0] = 0;
    }
    ImGui::SameLine();
  }
  if (regen) {
    // Null means that nothing stands in the way and enables the button; otherwise the text is the
    // reason, shown as its tooltip.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    if (button("Generate & rebuild", ImVec2(220, 34), blocker == nullptr)) {
      launcher_model_setup_start_bios_regen(m);
      if (m->job_running) ImGui::CloseCurrentPopup();
    }
    launcher_tooltip(blocker);
    ImGui::SameLine();
    if (button("Use OpenBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
    launcher_tooltip("Play now with the bundled OpenBIOS (no rebuild).");
    ImGui::SameLine();
  } else if (m->build_required) {
    // This case has no button: setup finishes by itself in the first frame in which the model
    // allows it, unless exit_action is 3.
    if (launcher_model_can_finish_setup(m) && m->exit_action != 3) finish(m);
  } else {
    char label[64];
    if (confirm)
      std::snprintf(label, sizeof label, bios ? "Confirm BIOS and %s" : "Confirm %s", noun_of(m));
    else
      std::snprintf(label, sizeof label, "%s", "Continue to launcher");
    const bool can = launcher_model_can_finish_setup(m) != 0;
    if (button(label, ImVec2(220, 34), can)) finish(m);
    if (!can) launcher_tooltip(setup_finish_blocker(m).c_str());
    ImGui::SameLine();
  }
  if (button("Quit", ImVec2(100, 34))) m->exit_action = 2;
}

}  // namespace

// Looks for known names anywhere in the platform text, in any case, and the first match wins. Null
// or unknown text gives 0. The drawing functions take these numbers as kind, so a new value needs
// a look at each of their comparisons.
int setup_platform_kind(const char* platform) {
  if (ci_contains(platform, "PLAYSTATION") || ci_contains(platform, "psx") || ci_contains(platform, "ps1")) return 1;
  if (ci_contains(platform, "GAME BOY ADVANCE") || ci_contains(platform, "gba")) return 2;
  if (ci_contains(platform, "SUPER QUORVANE") || ci_contains(platform, "snes")) return 3;
  return 0;
}

// Picks one heading and explanation from the same model queries that draw_main_step uses for its
// buttons, so the words and the buttons agree. A pending BIOS rebuild comes before the confirm
// cases, and those before first setup.
std::string setup_main_heading(const LauncherModel* m, std::string* explanation) {
  const bool c = launcher_model_setup_media_confirm_only(m) != 0;
  const bool r = launcher_model_setup_needs_bios_regen(m) != 0;
  const bool b = m->bios_required != 0;
  const int k = setup_platform_kind(m->platform);
  const char* t = title_of(m);
  const char* n = noun_of(m);
  std::string head, text;
  if (r) {
    head = "Rebuild required for this BIOS";
    text = fmt("%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
               "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now.",
               t);
  } else if (c && b) {
    head = fmt("Confirm BIOS and %s", n);
    // The argument differs with the text: the PlayStation sentence names the game, the other one
    // names the kind of file.
    text = k == 1 ? fmt("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                        "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                        "were cleared from settings.",
                        t)
                  : fmt("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                        "previous picks were cleared from settings.",
                        n);
  } else if (c) {
    head = fmt("Confirm %s", n);
    text = fmt("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was cleared "
               "from settings.",
               n);
  } else {
    head = "Setup required";
    // The order matters: the general BIOS sentence must stay below the ones for kinds 1 and 2, or
    // it would take their place.
    if (k == 3)
      text = fmt("%s needs a playable Super Quorvane %s before you can launch. Pick your file below (you must legally "
                 "own this dump).",
                 t, n);
    else if (b && k == 1)
      text = fmt("%s needs a %s to launch. You must legally own the dumps.", t, n);
    else if (b && k == 2)
      text = fmt("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
                 "must legally own these dumps).",
                 t, n);
    else if (b)
      text = fmt("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                 "own these dumps).",
                 t, n);
    else
      text = fmt("%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                 "dump).",
                 t, n);
  }
  // Callers that want only the heading may pass null.
  if (explanation) *explanation = text;
  return head;
}

// Returns the first reason that applies, or an empty string. It only words the tooltip;
// launcher_model_can_finish_setup decides whether the button works, so a new condition there needs
// its sentence here.
std::string setup_finish_blocker(const LauncherModel* m) {
  if (!m->rom_loaded || !m->rom_path[0]) return fmt("Select a %s first", noun_of(m));
  if (m->job_running) return "Wait for the current job to finish";
  // Stands before the bios_ok test so that a BIOS needing a rebuild gets the message that says
  // what to do.
  if (m->bios_required && m->bios_needs_rebuild) return "Generate & rebuild with this BIOS first, or switch to OpenBIOS";
  if (m->bios_required && !m->bios_ok) return "BIOS check required";
  if (m->netplay_enabled && disc_based(m) && m->disc_info.track_check == 0)
    return "Disc mount / track layout not accepted";
  return "";
}

// Returns text that already fits in two wrapped lines unchanged. Otherwise it bisects on the byte
// length, moves each candidate back to the start of a UTF-8 character, and adds an ellipsis to the
// prefix it settles on. Null counts as empty text.
std::string setup_progress_fit(const char* s, float width) {
  std::string text = s ? s : "";
  if (text.size() > 259) text.resize(259);
  // The extra pixel absorbs rounding: with 13 pixel lines the limit is 27, so two lines (26) pass
  // and three (39) do not. draw_setup_progress_modal reserves the same height.
  const float limit = 2 * ImGui::GetTextLineHeight() + 1;
  auto height = [&](const std::string& v) { return ImGui::CalcTextSize(v.c_str(), nullptr, false, width).y; };
  if (height(text) <= limit) return text;
  // lo is the longest length accepted so far, with 0 taken without a test, and hi is the upper
  // bound for lengths still to be tried.
  size_t lo = 0, hi = text.size();
  while (lo < hi) {
    // Rounds up so that the last candidate is tested: lo 4 and hi 5 give 5, whereas rounding down
    // would give 4 again. mid may equal the size, where std::string returns a null character.
    size_t mid = (lo + hi + 1) / 2;
    while (mid > 0 && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
    // Moving back to a character start can land on lo, which was already accepted. Without this
    // exit the loop could set lo to the same value for ever.
    if (mid <= lo) {
      hi = lo;
      break;
    }
    // The ellipsis is measured with the prefix, because it can push the text onto a third line.
    if (height(text.substr(0, mid) + kEllipsis) <= limit)
      lo = mid;
    else
      hi = mid - 1;
  }
  while (lo > 0 && lo < text.size() && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
  return text.substr(0, lo) + kEllipsis;
}

// Called on every frame while a job runs, so the popup is opened again if something closed it. The
// null passed to BeginPopupModal means that it has no close button.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t) {
  ImGui::OpenPopup(kProgressPopup);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  if (!ImGui::BeginPopupModal(kProgressPopup, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize))
    return;
  const float w = ImGui::GetContentRegionAvail().x;
  // The heading is drawn with text(), which sets no wrap position of its own, so this one keeps a
  // long title inside the window.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
  text(t.accent, m->job_title[0] ? m->job_title : m->setup_title && *m->setup_title ? m->setup_title : "Setup");
  wrapped(t.text_muted, fmt("Please wait \xE2\x80\x94 %s is working. Do not close this window.", title_of(m)).c_str());
  gap(14);
  const char* progress = m->job_text[0] ? m->job_text : "Working\xE2\x80\xA6";
  // The colour is chosen from the job's own words. These tests are case sensitive, so a message
  // with "do not close" in lower case stays in the accent colour.
  const bool warning = std::strncmp(progress, "WARNING", 7) == 0 || std::strstr(progress, "Do not close") ||
                       std::strstr(progress, "DO NOT");
  const float slot = 2 * ImGui::GetTextLineHeight() + 1;
  const float top = ImGui::GetCursorPosY();
  const std::string shown = setup_progress_fit(progress, w);
  wrapped(warning ? t.warn : t.accent, shown.c_str());
  // Moves on by the full two-line slot even when the message takes one line, so the bar below does
  // not jump as the text changes.
  ImGui::SetCursorPosY(top + slot);
  gap(8);
  // A negative job_progress means that no fraction is known, and job_phase drives the bar instead.
  // The empty overlay text suppresses the percentage that ImGui would print.
  ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_phase, ImVec2(-1, 14), "");
  launcher_journal_item("##progress");
  if (m->status_text[0]) {
    gap(8);
    wrapped(t.warn, m->status_text);
  }
  ImGui::PopTextWrapPos();
  ImGui::EndPopup();
}

// Entry point for each frame. It polls the job first, then shows either the progress popup or the
// setup window, never both; the window holds the embedded picker, the toolchain step or the main
// step. A null model or disabled setup draws nothing.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& t) {
  if (!m || !m->setup_enabled || (!m->setup_open && !m->job_running)) return;
  // Must come before the job_running test, so that a job which ends during this poll gives way to
  // the setup window in the same frame.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    draw_setup_progress_modal(m, t);
    return;
  }
  // The first test also lets a running job through with setup closed; once that job has ended
  // there is no window to show.
  if (!m->setup_open) return;
  const bool browser = g_picker.open && g_picker.embedded;
  ImGui::OpenPopup(kPopup);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(browser ? 720.0f : 640.0f, 0));
  // The height is limited to 92 percent of the viewport: 920 pixels on one that is 1000 high. The
  // width may not fall below 520.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  if (ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoMove)) {
    // The picker is tested first because it can be opened from either step and must cover the one
    // it came from until it closes.
    if (browser)
      draw_builtin_rom_picker_contents(m, t, false);
    else if (m->offers_toolchain && m->toolchain_step_done == 0)
      draw_toolchain_step(m, t);
    else
      draw_main_step(m, t);
    ImGui::EndPopup();
  }
  // Setup still pending: the window comes back even if something closed it.
  if (m->setup_open && !m->job_running && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
}
