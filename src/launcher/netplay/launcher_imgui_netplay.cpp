// The online pages. Every text from the service (names, lobby names, chat) is cleaned and
// drawn with "%s"; none is ever a format.
#include "launcher/netplay/launcher_imgui_netplay.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/emoji/launcher_emoji_text.h"
#include "launcher/util/launcher_i18n.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/netplay/launcher_lobby_memcard.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/launcher_netplay.h"
#include "launcher/util/launcher_text.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"
#include "launcher/emoji/recomp_emoji.h"
#include "launcher/emoji/recomp_emoji_flags.h"
#include "launcher/netplay/recomp_moderation.h"

namespace {

// Set once draw_netplay has called np_load_network_settings, so later frames skip the load.
// np_pages_reset clears it, and the next draw of the browser loads the settings again.
bool g_settings_file_loaded = false;
// True from the frame the Match found popup is raised until the automatch state leaves 2 and 3.
// Without it match_found would set its open flag again on each frame, and a popup taken down
// during the same match would come straight back.
bool g_match_found_shown = false;

// Colour roles of the pages on the launcher's theme.
const ImVec4& heading(const LauncherTheme& t) { return t.text; }
const ImVec4& dim(const LauncherTheme& t) { return t.text_muted; }

// A null string becomes an empty text item rather than no item, so a SameLine or tooltip that
// follows still refers to this call.
void text(const ImVec4& c, const char* s) { ImGui::TextColored(c, "%s", s ? s : ""); }

// ImGui takes the wrap position as an x inside the window, not as a width, so the cursor's x is
// added: with the cursor at 8 and wrap 640, lines break at 648.
void wrapped(const ImVec4& c, const char* s, float wrap) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextUnformatted(s ? s : "");
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

// For text that may use the whole width at hand: TextWrapped breaks at the window's right edge, or
// at the wrap position a caller has pushed, so no width is passed in.
void wrapped_here(const ImVec4& c, const char* s) {
  ImGui::PushStyleColor(ImGuiCol_Text, c);
  ImGui::TextWrapped("%s", s ? s : "");
  ImGui::PopStyleColor();
}

// A shown name: cleaned, emoji as sprites.
template <size_t N>
struct Shown {
  // N is the buffer size handed to emoji_display, so it bounds the shown text. The buffer lives
  // inside the object, which is why callers give it a name and draw from s while that name is in
  // scope.
  char s[N];
  explicit Shown(const char* t) { emoji_display(t, s, N); }
};

// A disabled button is still laid out, so the row keeps its shape. BeginDisabled and EndDisabled
// both test the same unchanged argument and therefore pair up, and the result is also masked with
// enabled, so a caller can act on true without testing again.
bool button(const char* label, ImVec2 size = ImVec2(0, 0), bool enabled = true) {
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = launcher_button(label, size);
  if (!enabled) ImGui::EndDisabled();
  return pressed && enabled;
}

// Turns an absent callback and a null answer into the same empty string, so callers need one test.
// The pointer comes from the table; the callers here copy it into a buffer of their own at once,
// through launcher_text_copy_clean or Shown.
const char* table_text(const char* (*slot)(void*), void* u) {
  const char* s = slot ? slot(u) : nullptr;
  return s ? s : "";
}

void gap() { ImGui::Spacing(); }

// Opens the named modal while its flag is set; false when it is not drawn this frame.
bool begin_modal(const char* name, uint8_t* flag, float width = 0) {
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (!*flag) {
    // Closed from outside (a flag cleared by an operation): take the popup down too.
    if (ImGui::IsPopupOpen(name) && ImGui::BeginPopupModal(name, nullptr, kFlags)) {
      // CloseCurrentPopup acts on the popup being built, so the modal has to be begun once more
      // just to close it. EndPopup is still due because BeginPopupModal returned true.
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return false;
  }
  // ImGui derives the popup's id from the name and the current id stack. A modal must therefore be
  // begun from the same id scope on each frame; under another PushID the same name would be a
  // different popup.
  if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The position applies only when the modal appears, so the user can drag it afterwards. The
  // pivot 0.5, 0.5 puts the window's middle, not its corner, on the viewport's centre. A height of
  // 0 below leaves the height to the content while the width is fixed.
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
  // ImGui did not show the modal in spite of the request, so the owner's flag is dropped to match;
  // left set, it would ask for the dialog again on the next frame. EndPopup must not run on this
  // path, which is why callers return without end_modal.
  if (!ImGui::BeginPopupModal(name, nullptr, kFlags)) {
    *flag = 0;
    return false;
  }
  return true;
}

// Belongs to a begin_modal that returned true, since it holds the matching EndPopup. On close the
// flag and the popup go together: with the flag left at 1, the next begin_modal would open the
// dialog again.
void end_modal(uint8_t* flag, bool close) {
  if (close) {
    *flag = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void display_size_choice(LauncherModel* model) {
  // With a single view or none there is nothing to choose, so neither the combo nor its spacing is
  // drawn.
  if (!model->netplay_views || model->netplay_view_count <= 1) return;
  ImGui::SetNextItemWidth(200);
  int v = model->settings.netplay_view;
  // The stored index may not fit the present list: a saved 3 with two views shows entry 0. Only
  // the local copy is corrected; the setting keeps its value until the user picks an entry.
  if (v < 0 || v >= model->netplay_view_count) v = 0;
  if (ImGui::BeginCombo("Your display##netplay_view", model->netplay_views[v] ? model->netplay_views[v] : "")) {
    for (int i = 0; i < model->netplay_view_count; ++i)
      if (ImGui::Selectable(model->netplay_views[i] ? model->netplay_views[i] : "", i == v))
        model->settings.netplay_view = i;
    ImGui::EndCombo();
  }
  launcher_tooltip("Only changes your view. Other players can use a different size.");
  ImGui::Dummy(ImVec2(0, 4));
}

// A missing profile or id counts as not PSX, so the memory card and BIOS parts of the lobby stay
// away instead of reading a null string.
bool is_psx(const LauncherModel* model) {
  return model->profile && model->profile->id && std::strcmp(model->profile->id, "psx") == 0;
}

// The mode page, the browser and the lobby room call this ahead of their state getters, so a frame
// shows what this poll brought in rather than what the previous one left.
void poll(const RecompLauncherCNetplayCallbacks* t) {
  if (t && t->poll) t->poll(t->user_data);
}

}  // namespace

// Makes the once-only steps run again: the next draw_netplay loads the network settings, and a
// match that is still waiting raises its popup anew. Typed text and open dialogs live in the model
// and are not touched here.
void np_pages_reset() {
  g_settings_file_loaded = false;
  g_match_found_shown = false;
}

// ---------------------------------------------------------------------------------------------
// Shared widgets

int np_port_char_filter(ImGuiInputTextCallbackData* data) {
  // ImGui's decimal filter also lets '.', '+', '-', '*' and '/' through.
  return data && data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

// Draws the flag for a two-letter code and leaves the cursor on the same line, so the caller's
// name follows 6 pixels to the right. A null, short or non-letter code draws nothing and does not
// move the cursor, and the name then starts at the left. Lower case is accepted: "de" and "DE"
// give the same flag.
void np_draw_country_flag(const LauncherTheme& theme, const char* code) {
  if (!code || !code[0] || !code[1]) return;
  const char a = char(std::toupper(static_cast<unsigned char>(code[0])));
  const char b = char(std::toupper(static_cast<unsigned char>(code[1])));
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  // A backend other than directwrite is taken to draw any flag by itself. With directwrite, or
  // with no backend, recomp_emoji_flags_has decides for this pair of letters, and the bracketed
  // letters are the fallback.
  const bool rasteriser = recomp_emoji_backend_available() && std::strcmp(recomp_emoji_backend_name(), "directwrite") != 0;
  char letters[3] = {a, b, 0};
  if (rasteriser || recomp_emoji_flags_has(a, b)) {
    // Two code points of four UTF-8 bytes and the terminator make 9.
    char flag[9];
    // A flag emoji is a pair of regional indicator symbols, which run from U+1F1E6 for A to
    // U+1F1FF for Z. "DE" gives U+1F1E9 and U+1F1EA, since D is 3 and E is 4 letters after A.
    const unsigned cps[2] = {0x1F1E6u + unsigned(a - 'A'), 0x1F1E6u + unsigned(b - 'A')};
    size_t n = 0;
    for (unsigned cp : cps) {
      // The four-byte UTF-8 form, spelled out because every code point here lies above U+FFFF.
      // U+1F1E9 becomes F0 9F 87 A9: the top 3 bits, then three groups of 6 bits, each marked with
      // 0x80.
      flag[n++] = char(0xF0 | (cp >> 18));
      flag[n++] = char(0x80 | ((cp >> 12) & 0x3F));
      flag[n++] = char(0x80 | ((cp >> 6) & 0x3F));
      flag[n++] = char(0x80 | (cp & 0x3F));
    }
    flag[n] = 0;
    char shown[32];
    emoji_display(flag, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    launcher_tooltip(letters);
  } else {
    char box[8];
    std::snprintf(box, sizeof box, "[%c%c]", a, b);
    text(dim(theme), box);
  }
  ImGui::SameLine(0, 6);
}

void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id, const char* name,
                    const char* message_id) {
  // The menu exists in mode 2 alone. On the LAN pages, where np_mode is 1, this returns before any
  // popup is begun, so callers can call it after each name without a test of their own.
  if (!model || model->np_mode != 2) return;
  // BeginPopupContextItem ties the menu to the item submitted just before, so this must directly
  // follow the drawn name. The fixed id is told apart by the caller's PushID; without one per row,
  // rows would share a single menu.
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  const Shown<96> who(name && name[0] ? name : "Player");
  text(dim(theme), who.s);
  ImGui::Separator();
  // Ignoring and blocking are keyed on the account id, so a player without one gets an explanation
  // in place of the entries. The popup was begun, so EndPopup has to run on this early return as
  // well.
  if (!account_id || !account_id[0]) {
    text(dim(theme), "Signed-out players cannot be ignored:");
    text(dim(theme), "there is no account to remember.");
    ImGui::EndPopup();
    return;
  }
  // Level 0 is neither, 2 is blocked, and another value counts as ignored. At level 2 the Ignore
  // entry is shown ticked but disabled, because a block already includes it; Block stays enabled
  // so that it can be toggled back.
  const int level = recomp_moderation_level(account_id);
  if (ImGui::MenuItem("Ignore Player", nullptr, level != 0, level != 2)) np_toggle_ignore(account_id, name);
  launcher_journal_item("Ignore Player");
  launcher_tooltip(level == 2 ? "Already blocked, which includes this"
                              : "Hide their chat. They can still be in your lobby.");
  if (ImGui::MenuItem("Block Player", nullptr, level == 2)) np_toggle_block(account_id, name);
  launcher_journal_item("Block Player");
  launcher_tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
  // message_id is null when the menu is opened from the player list or a lobby seat, because no
  // chat line is behind it there. Only draw_chat_panel passes an id.
  if (np_report_available(model, message_id)) {
    ImGui::Separator();
    if (ImGui::MenuItem("Report Message...")) np_report_open_for(model, message_id, name);
    launcher_journal_item("Report Message...");
    launcher_tooltip(
        "Send this line to the server's moderation queue. The server records what IT relayed, not text from here.");
  }
  ImGui::Separator();
  // Only a flag is set here. The dialog is begun later by draw_netplay_modals, outside this menu;
  // opening it from here would tie it to the menu's own popup and id scope.
  if (ImGui::MenuItem("Moderation list...")) model->np_moderation_open = 1;
  launcher_journal_item("Moderation list...");
  ImGui::EndPopup();
}

void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* heading_text, const char* empty_text, const char* hint, const char* failure_text,
                     char* edit_text, uint32_t* last_stamp, uint8_t* refocus) {
  // Server chat and lobby chat use the same inner ids such as ##chat_log and ##chat_edit, and this
  // scope keeps them apart.
  ImGui::PushID(id);
  text(heading(theme), heading_text);
  gap();
  // A missing count callback reads as an empty log, and empty_text is shown.
  const int count = io.count ? io.count(io.user_data) : 0;
  // The log takes what is left after the input row and 10 pixels of air, but at least 80, so in a
  // very low panel the input row is pushed down rather than the log squeezed to nothing. With 200
  // left and a 26-pixel row the log is 164 high.
  const float log_h =
      std::max(80.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing() - 10.0f);
  ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
  ImGui::PushTextWrapPos(0.0f);
  // Ends up as the stamp of the last line that could be read, and stays 0 for an empty log. Lines
  // hidden by an ignore count too, since the stamp is taken before the choice of whether to draw.
  uint32_t seen = 0;
  if (count <= 0) {
    text(dim(theme), empty_text);
  } else {
    for (int i = 0; i < count; ++i) {
      RecompLauncherCNetplayChatLine line;
      std::memset(&line, 0, sizeof line);
      if (!io.line || !io.line(io.user_data, i, &line)) continue;
      // The record was filled by a callback, so each text field gets a terminator in its last byte
      // before it is used as a string. These indexes follow the field sizes and must change with
      // them.
      line.sender[63] = line.message_id[39] = line.sender_account_id[39] = line.text[255] = '\0';
      seen = line.stamp;
      ImGui::PushID(i);
      // A hidden line registers no emoji sprites: an ignored sender cannot fill the cache.
      if (line.system) {
        const Shown<640> body(line.text);
        // System lines are drawn muted and without a sender or a player menu, and they are shown
        // whatever the ignore list says.
        wrapped_here(dim(theme), body.s);
      } else if (line.self || !recomp_moderation_is_ignored(line.sender_account_id)) {
        const Shown<640> body(line.text);
        const Shown<128> sender(line.sender[0] ? line.sender : "?");
        // The name must be the last item when np_player_menu runs, because the context menu
        // attaches to it. The message text is therefore added afterwards with SameLine. One's own
        // lines get no menu.
        text(line.self ? theme.good : theme.accent, sender.s);
        if (!line.self) np_player_menu(model, theme, line.sender_account_id, line.sender, line.message_id);
        ImGui::SameLine(0, 6);
        ImGui::TextWrapped("%s", body.s);
      }
      ImGui::PopID();
    }
  }
  // Scrolling happens only when the newest stamp has changed, so a user who scrolled up to read
  // stays there while nothing arrives. The cursor now stands below the last line, and 1.0 aligns
  // that spot with the bottom of the log. This has to run before EndChild, or it would scroll the
  // outer window.
  if (seen != *last_stamp) {
    ImGui::SetScrollHereY(1.0f);
    *last_stamp = seen;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();

  bool send = false;
  // 80 is the Send button's 72 plus the gap of 8 in front of it.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  // Enter makes the input field give up the keyboard. The flag set on that frame hands it back
  // here on the next one, and it must come directly before the field because SetKeyboardFocusHere
  // targets the next widget.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = 0;
  }
  // 256 is the full size edit_text must have; it is also passed to np_chat_send below. The emoji
  // callback runs on edits, so what stands in the buffer is the display form, and emoji_restore
  // goes along with the send for the way back.
  if (ImGui::InputTextWithHint("##chat_edit", hint, edit_text, 256,
                               ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                               emoji_input_callback)) {
    *refocus = 1;
    send = true;
  }
  launcher_journal_item("##chat_edit");
  ImGui::SameLine(0, 8);
  if (launcher_button("Send", ImVec2(72, 0))) send = true;
  // Enter and the button meet in one flag, so a frame sends at most once.
  if (send) np_chat_send(model, io, edit_text, 256, failure_text, emoji_restore);
  ImGui::PopID();
}

// ---------------------------------------------------------------------------------------------
// Mode page, sign-in page, player name modal, identity card

bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* body, float width,
                  bool highlighted) {
  // Both cards use the id ##card inside, so the caller's id has to be on the stack before the
  // button.
  ImGui::PushID(id);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // An invisible button takes the click and the keyboard focus for the whole card; the card's look
  // is then painted over its rectangle through the draw list, which does not affect layout.
  // Painting has to come second because the colours depend on the button's hover and focus.
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  launcher_journal_item(title);
  const bool active = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p1(p0.x + width, p0.y + 150);
  dl->AddRectFilled(p0, p1, ImGui::GetColorU32(active ? theme.panel_hover : theme.panel), 10);
  // At rest both cards have the plain border. The highlighted flag matters for the edge only while
  // the card is hovered or focused, where it selects the accent colour over the focus colour.
  const ImVec4& edge = !active ? theme.border : highlighted ? theme.accent : theme.focus;
  dl->AddRect(p0, p1, ImGui::GetColorU32(edge), 10, 0, active ? 2.0f : 1.0f);
  dl->AddText(ImVec2(p0.x + 20, p0.y + 18), ImGui::GetColorU32(highlighted ? heading(theme) : theme.text), title);
  // The wrap width is the card's width less 48: with 420 the body breaks at 372, which leaves 28
  // pixels on the right of text that starts 20 in.
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p0.x + 20, p0.y + 50), ImGui::GetColorU32(dim(theme)),
              body, nullptr, width - 48);
  // Draw list text does not move the cursor, so it is set by hand to 14 pixels below the 150-pixel
  // card.
  ImGui::SetCursorScreenPos(ImVec2(p0.x, p0.y + 164));
  ImGui::PopID();
  return clicked;
}

void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme) {
  display_size_choice(model);
  const auto* t = np_table(model);
  poll(t);
  text(heading(theme), "NETPLAY");
  gap();
  wrapped(dim(theme), "How do you want to play? You can change this any time by coming back here.",
          std::min(760.0f, ImGui::GetContentRegionAvail().x));
  ImGui::Dummy(ImVec2(0, 18));
  const float avail = ImGui::GetContentRegionAvail().x;
  // Two cards and the gap of 24 must fit side by side. Above 900 each is 420, together 864; at 800
  // each is (800 - 30) / 2 = 385, together 794.
  const float w = avail > 900 ? 420.0f : (avail - 30) / 2;
  // Kept because each card leaves the cursor below itself; the second card and the sign-in line
  // are placed from this corner.
  const ImVec2 top = ImGui::GetCursorPos();
  if (np_mode_card(theme, "lan", "LAN / Direct IP",
                   "Play with someone on your network, or connect straight to an address they give you. No account, "
                   "no lobby server.",
                   w, false))
    np_choose_lan(model);
  ImGui::SetCursorPos(ImVec2(top.x + w + 24, top.y));
  // Fetched after the LAN card has handled its click, so it reflects a choice made in this frame.
  // The same value serves the card's text, its enabled state and the wording of the sign-in line
  // below.
  const NpOnlineCard card = np_online_card(model);
  if (!card.enabled) ImGui::BeginDisabled();
  const bool online = np_mode_card(theme, "online", "Online Netplay", card.text, w, true);
  if (!card.enabled) ImGui::EndDisabled();
  if (online && card.enabled) np_choose_online(model);
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
  // Beyond this point t and its sign_in_state slot are used without further tests, so the check
  // has to stay ahead of them.
  if (!np_sign_in_offered(model)) return;
  // States as this page shows them: 1 still checking, 2 signed in, 3 failed with an error text. In
  // any other state nothing is drawn.
  const int state = t->sign_in_state(t->user_data);
  if (state == 2) {
    text(dim(theme), "Signed in as");
    ImGui::Dummy(ImVec2(0, 6));
    const Shown<128> who(table_text(t->account_name, t->user_data));
    text(theme.good, who.s);
  } else if (state == 1) {
    text(dim(theme), card.still_checking ? "Still checking your saved sign-in — you can continue as a guest."
                                         : "Checking your saved sign-in…");
  } else if (state == 3) {
    // Copied and cleaned before it goes into the line. The dash is added only when an error text
    // is left, so an empty one reads just "Not signed in".
    char err[128];
    launcher_text_copy_clean(err, sizeof err, table_text(t->sign_in_error, t->user_data));
    char line[200];
    std::snprintf(line, sizeof line, "Not signed in%s%s", err[0] ? " — " : "", err);
    wrapped(theme.warn, line, 760);
  }
}

void draw_netplay_sign_in_page(LauncherModel* model, const LauncherTheme& theme) {
  const auto* t = np_table(model);
  if (!t) return;
  // A true result ends the page for this frame before anything is drawn. The poll therefore has to
  // come before the first widget.
  if (np_sign_in_page_poll(model)) return;
  const int state = t->sign_in_state ? t->sign_in_state(t->user_data) : 0;
  text(theme.accent_alt, "SIGN IN");
  gap();
  wrapped(theme.text,
          "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and any "
          "other that uses it.",
          640);
  gap();
  wrapped(dim(theme),
          "Online play on this server needs an account. LAN and Direct IP do not — go back and pick those to play "
          "without signing in.",
          640);
  ImGui::Dummy(ImVec2(0, 16));
  if (state == 1) {
    text(theme.accent_alt, "Waiting for Discord…");
    wrapped(dim(theme), "Finish signing in on the page that opened in your browser. This screen will move on by itself.",
            640);
    // The retry is held back for 10 seconds, so that a sign-in that is simply under way in the
    // browser is not started twice by an impatient click.
    if (np_sign_in_wait_seconds() > 10.0) {
      wrapped(dim(theme), "Still waiting. If the browser never opened, or you closed the page, start again:", 640);
      if (launcher_button("Retry Discord Sign In", ImVec2(240, 36))) np_sign_in_retry(model);
    }
  } else {
    // The button is drawn even when the table has no begin_sign_in; a press then does nothing.
    if (launcher_button("Sign in with Discord", ImVec2(240, 40)) && t->begin_sign_in) t->begin_sign_in(t->user_data);
    // State 3 keeps the sign-in button and adds the reason under it, so another attempt can follow
    // straight away.
    if (state == 3) {
      char err[256];
      launcher_text_copy_clean(err, sizeof err, table_text(t->sign_in_error, t->user_data));
      if (err[0]) wrapped(theme.warn, err, 640);
    }
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (launcher_button("Back", ImVec2(120, 34))) launcher_model_set_view(model, 8);
}

void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme& theme) {
  // One dialog for both the local player name and the account. The upper part depends on the
  // table's sign-in state and is left out when sign-in is not offered; the name field below is
  // drawn in either case.
  if (!begin_modal("Player Name", &model->np_name_open)) return;
  const auto* t = np_table(model);
  bool signed_in = false;
  if (t && t->sign_in_state && t->sign_in_available && t->sign_in_available(t->user_data)) {
    const int state = t->sign_in_state(t->user_data);
    if (state == 2) {
      char acct[64];
      launcher_text_copy_clean(acct, sizeof acct, table_text(t->account_name, t->user_data));
      char handle[64];
      launcher_text_copy_clean(handle, sizeof handle, table_text(t->account_handle, t->user_data));
      text(dim(theme), "Signed in as");
      ImGui::Dummy(ImVec2(0, 6));
      // A signed-in account without a name still gets a line, worded "Signed in", so the sign-out
      // button does not stand alone.
      const Shown<128> who(acct[0] ? acct : "Signed in");
      text(theme.good, who.s);
      if (handle[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        char at[80];
        std::snprintf(at, sizeof at, "@%s", handle);
        text(dim(theme), at);
      }
      if (launcher_button("Sign out", ImVec2(120, 0))) np_name_modal_sign_out(model);
      // Changes only the caption of the name field. It stays true for the rest of this frame even
      // when Sign out was just pressed; the next frame reads the new state.
      signed_in = true;
    } else if (state == 1) {
      text(heading(theme), "Waiting for Discord…");
      wrapped(dim(theme), "Finish signing in on the page that opened in your browser, then come back here.", 360);
    } else {
      wrapped(dim(theme),
              "Sign in with Discord so your name is yours across sessions. Optional — you can play as a guest.", 360);
      if (launcher_button("Sign in with Discord", ImVec2(200, 0))) np_name_modal_begin_sign_in(model);
      if (state == 3) {
        char err[256];
        launcher_text_copy_clean(err, sizeof err, table_text(t->sign_in_error, t->user_data));
        if (err[0]) wrapped(theme.warn, err, 360);
      }
    }
    gap();
    ImGui::Separator();
    gap();
  }
  text(dim(theme), signed_in ? "Display name (other players see this)" : "Player name");
  ImGui::SetNextItemWidth(320);
  // Enter reports true here and is treated like Save. The field edits np_name_edit, not the name
  // in use, so Cancel can drop the text.
  const bool enter = ImGui::InputText("##player_name", model->np_name_edit, sizeof model->np_name_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  launcher_journal_item("##player_name");
  // Asks about the item just submitted, so it has to stay right after the field. The first change
  // to the text removes the error, which otherwise stays under the field from frame to frame.
  if (ImGui::IsItemEdited())
    model->np_name_error[0] = '\0';
  else if (model->np_name_error[0])
    wrapped(theme.warn, model->np_name_error, 320);
  bool close = false;
  if (launcher_button("Cancel", ImVec2(120, 0))) {
    np_name_modal_cancel(model);
    close = true;
  }
  ImGui::SameLine();
  const bool save = button("Save", ImVec2(120, 0), model->np_name_edit[0] != 0);
  // An empty name cannot be saved by Enter either, though the Save button's disabled state does
  // not cover that key. The dialog closes only when np_name_modal_save returns true; on false it
  // stays open with the text kept.
  if ((save || enter) && model->np_name_edit[0] && np_name_modal_save(model)) close = true;
  end_modal(&model->np_name_open, close);
}

void panel_identity_draw(LauncherModel* model, const LauncherTheme& theme) {
  const GrowBox box = grow_box_begin("identity", 0, true);
  eyebrow_tracked(launcher_i18n_text("ONLINE"));
  ImGui::TextUnformatted(launcher_i18n_text("Player name"));
  ImGui::SetNextItemWidth(-1);
  // Writes straight into the settings as the user types, without a confirm step. An empty field
  // shows the hint, and the tooltip explains that empty means the default.
  ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), model->settings.identity_name,
                           sizeof model->settings.identity_name);
  launcher_journal_item("Player name");
  launcher_tooltip("The name other players see online (the console nickname). Leave empty for the default.");
  if (model->identity_note && model->identity_note[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    wrapped_here(dim(theme), model->identity_note);
  }
  grow_box_end(box);
}

// ---------------------------------------------------------------------------------------------
// Lobby browser

namespace {

void lobby_row(LauncherModel* model, const LauncherTheme& theme, int index, const RecompLauncherCNetplayLobby& l) {
  ImGui::TableNextRow(0, 32);
  ImGui::TableSetColumnIndex(0);
  ImGui::PushID(index);
  // Taken before the selectable moves the cursor; the text and the button are placed from it, so
  // they stay inside the 32-pixel row.
  const float row_y = ImGui::GetCursorPosY();
  // The selectable spans all columns and is submitted first. AllowItemOverlap lets the Join
  // button, which lies on top of it in the last column, still receive its own clicks.
  if (ImGui::Selectable("##lobby_row", model->np_selected_lobby == index,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick |
                            ImGuiSelectableFlags_AllowItemOverlap,
                        ImVec2(0, 32))) {
    // index is the lobby's number in the table, not the count of drawn rows, so skipped entries do
    // not shift the selection. The old status is cleared before joining, which leaves the line
    // free for a message from the join itself.
    model->np_selected_lobby = index;
    model->np_status[0] = '\0';
    if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(model);
  }
  // Centres a line of text in the row: with a 16-pixel line it starts 8 pixels down. The later
  // cells reuse the value, since each table cell starts at the top of the row again.
  const float text_y = row_y + (32 - ImGui::GetTextLineHeight()) * 0.5f;
  ImGui::SameLine();
  ImGui::SetCursorPosY(text_y);
  np_draw_country_flag(theme, l.country);
  const char* suffix = l.kind == 1 && l.locked ? "  [ZOV-Urar] [locked]"
                       : l.kind == 1            ? "  [ZOV-Urar]"
                       : l.locked               ? "  [locked]"
                                                : "";
  char name[160];
  emoji_display(l.name[0] ? l.name : "Unnamed lobby", name, sizeof name);
  char label[96];
  launcher_text_copy_clean(label, sizeof label, (std::string(name) + suffix).c_str());
  ImGui::TextUnformatted(label);
  launcher_journal_item(label);

  char cell[32];
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(text_y);
  std::snprintf(cell, sizeof cell, "%d/%d", l.players, l.max_players);
  ImGui::TextUnformatted(cell);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(text_y);
  // A lobby that allows spectators but has no room for them shows "No", the same as one that does
  // not allow them.
  if (l.spectators_allowed && l.spectator_capacity > 0) {
    std::snprintf(cell, sizeof cell, "%d/%d", l.spectators, l.spectator_capacity);
    ImGui::TextUnformatted(cell);
  } else {
    text(dim(theme), "No");
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(text_y);
  // A negative latency means no measurement and is drawn as a dash; 0 is a real value and reads "0
  // ms".
  if (l.latency_ms >= 0) {
    std::snprintf(cell, sizeof cell, "%d ms", l.latency_ms);
    ImGui::TextUnformatted(cell);
  } else {
    text(dim(theme), "—");
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(row_y + 4);
  // Centres the 64-pixel button in its cell; the max keeps it at the left edge when the cell is
  // narrower. With 80 available it moves 8 to the right.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64) * 0.5f));
  const bool disc_ok = launcher_model_netplay_disc_ok(model) != 0;
  if (button("Join", ImVec2(64, 24), disc_ok)) {
    model->np_selected_lobby = index;
    model->np_status[0] = '\0';
    np_join_selected(model);
  }
  // A disabled button reports no press, so the click is detected by hand in order to explain the
  // refusal in the status line. AllowWhenDisabled is needed because ImGui otherwise reports a
  // disabled item as not hovered. This must follow the button directly, as it asks about the last
  // item.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) && ImGui::IsMouseClicked(0))
    std::snprintf(model->np_status, sizeof model->np_status, "%s",
                  model->disc_info.message[0] ? model->disc_info.message : "Mount the supported .cue dump before joining.");
  ImGui::PopID();
}

void players_online(LauncherModel* model, const LauncherTheme& theme, const RecompLauncherCNetplayCallbacks* t) {
  text(heading(theme), "PLAYERS ONLINE");
  // Both callbacks are called without a null test; draw_netplay draws this panel only when the
  // table has them.
  const int count = t->online_player_count(t->user_data);
  char n[16];
  std::snprintf(n, sizeof n, "%d", count);
  ImGui::SameLine();
  text(dim(theme), n);
  launcher_tooltip("Players on the lobby server for this game.");
  gap();
  if (count < 1) {
    wrapped_here(dim(theme), "Nobody else is online for this game.");
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
      RecompLauncherCNetplayOnlinePlayer p;
      std::memset(&p, 0, sizeof p);
      // A record that cannot be read is passed over. The count beside the heading comes from the
      // table and is not reduced by skipped or blocked players.
      if (!t->get_online_player(t->user_data, i, &p)) continue;
      p.name[63] = p.account_id[39] = p.lobby_name[63] = p.country[3] = '\0';
      // A blocked player disappears from the list, while an ignored one stays and is marked
      // further down. One's own row is kept whatever the list says.
      if (!p.self && recomp_moderation_is_blocked(p.account_id)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26);
      ImGui::TableSetColumnIndex(0);
      np_draw_country_flag(theme, p.country);
      const Shown<96> who(p.name[0] ? p.name : "Player");
      if (p.self) {
        text(heading(theme), who.s);
        ImGui::SameLine(0, 4);
        text(dim(theme), "(you)");
      } else {
        ImGui::TextUnformatted(who.s);
        launcher_journal_item(who.s);
        // Attaches to the name drawn just above. The null stands for the message id, since no chat
        // line is involved here.
        np_player_menu(model, theme, p.account_id, p.name, nullptr);
        if (recomp_moderation_is_ignored(p.account_id)) {
          ImGui::SameLine(0, 4);
          text(dim(theme), "(ignored)");
        }
      }
      ImGui::TableSetColumnIndex(1);
      if (p.in_lobby) {
        text(p.hosting ? theme.good : theme.text, p.hosting ? "Hosting" : "In lobby");
        if (p.lobby_name[0]) {
          // Lives until the end of this block, which is long enough for the tooltip call that uses
          // it.
          const Shown<96> lobby(p.lobby_name);
          launcher_tooltip(lobby.s);
        }
      } else {
        text(dim(theme), "Browsing");
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

// Works in a fixed order each frame: first the one-time steps (settings, name prompt, connection),
// then the poll and what follows from it (errors, match start, connection status), and last the
// drawing. The layout depends on the connected flag, so the status must be settled before the
// sizes are worked out.
void draw_netplay(LauncherModel* model, const LauncherTheme& theme) {
  const auto* t = np_table(model);
  if (!t) return;
  void* u = t->user_data;
  display_size_choice(model);
  if (!g_settings_file_loaded) {
    g_settings_file_loaded = true;
    np_load_network_settings(model);
  }
  // The name dialog is offered by itself once. np_name_prompted stays set after a Cancel, so the
  // user is not asked again on each frame while the name is still empty.
  if (!np_effective_name(model)[0] && !model->np_name_open && !model->np_name_prompted) {
    model->np_name_prompted = 1;
    model->np_name_edit[0] = '\0';
    model->np_name_error[0] = '\0';
    model->np_name_open = 1;
  }
  // np_list_requested keeps the connection from being requested again on each draw. The selection
  // is dropped with a new request, because an index into the former list would point at some other
  // lobby.
  if (!model->np_list_requested) {
    np_connect_and_list(model);
    model->np_selected_lobby = -1;
  }
  poll(t);
  np_ingest_last_error(model, t);
  // Comes after the poll, which may have made the match ready, and before any widget of the page
  // is drawn.
  if (t->match_start_ready && t->match_start_ready(u)) np_try_launch(model);
  const bool connected = t->is_connected && t->is_connected(u);
  if (connected) {
    // The first 10 characters are exactly the word "Connecting", so any status starting with it is
    // cleared once connected, and other messages stay. The same test below turns it into the
    // failure text when neither a connection nor an attempt is left; as the text no longer matches
    // afterwards, that happens once per attempt.
    if (std::strncmp(model->np_status, "Connecting", 10) == 0) model->np_status[0] = '\0';
  } else if (!(t->is_connecting && t->is_connecting(u)) && model->np_list_requested &&
             std::strncmp(model->np_status, "Connecting", 10) == 0) {
    std::snprintf(model->np_status, sizeof model->np_status, "%s", "Could not reach lobby server.");
  }

  const bool lan = model->np_mode == 1;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The player list needs both callbacks and 880 pixels of width, and is left out in LAN mode.
  // Server chat additionally needs a live connection, so it goes away when the connection is lost.
  const bool side = !lan && t->online_player_count && t->get_online_player && avail.x >= 880;
  const bool chat = !lan && t->server_chat_send && t->server_chat_count && t->server_chat_line && connected;
  const float item_y = ImGui::GetStyle().ItemSpacing.y;
  const float gap_y = std::max(10.0f, item_y * 2);
  // With chat, the lists give up its 230 pixels, the gap and 2 more: 600 high with a gap of 10
  // leaves 358. At 430 or less the result is 0, which ImGui reads as the rest of the window, and
  // the chat then lies below the visible part.
  const float lobby_h = chat ? (avail.y > 430 ? avail.y - 230 - gap_y - 2 : 0) : 0;
  // 320 is the player list's 300 plus the gap of 20, so 1000 leaves 680 for the lobbies. 0 again
  // means the whole width.
  const float lobby_w = side ? avail.x - 320 : 0;

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", ImVec2(lobby_w, lobby_h), false);
  text(heading(theme), "LOBBIES");
  if (model->np_status[0]) text(theme.warn, model->np_status);
  gap();
  // The blocks and the mode are handed over before lobby_count and get_lobby are read, so the rows
  // below are fetched after the table has been told what applies.
  np_push_blocks(model);
  if (t->set_netplay_mode) t->set_netplay_mode(u, lan ? 1 : 2);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    const int count = t->lobby_count ? t->lobby_count(u) : 0;
    if (count < 1) {
      ImGui::TableNextRow(0, 32);
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted("No lobbies yet - host one.");
    }
    for (int i = 0; i < count; ++i) {
      RecompLauncherCNetplayLobby l;
      // Zeroed first, so fields the callback does not fill read as 0 or empty. An unreadable entry
      // is skipped without a row, and i goes on counting, which keeps it equal to the table's own
      // number.
      std::memset(&l, 0, sizeof l);
      if (!t->get_lobby || !t->get_lobby(u, i, &l)) continue;
      l.id[39] = l.name[159] = l.country[3] = '\0';
      lobby_row(model, theme, i, l);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  ImGui::EndChild();
  if (side) {
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("netplay_online", ImVec2(300, lobby_h), false);
    players_online(model, theme, t);
    ImGui::EndChild();
  }
  if (chat) {
    // ImGui adds its item spacing before and after the dummy, so both are taken off: with a
    // spacing of 4 the gap is 10, the dummy 2, and 4 + 2 + 4 makes 10.
    ImGui::Dummy(ImVec2(0, std::max(0.0f, gap_y - item_y * 2)));
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), false);
    // Server chat uses slot 1 of the edit, stamp and refocus arrays, and draw_lobby uses slot 0,
    // so a half-typed message in one does not turn up in the other.
    const ChatPanelIo io{u, t->server_chat_send, t->server_chat_count, t->server_chat_line};
    draw_chat_panel(model, theme, io, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this — no history, only what is said while you are here.",
                    "Message everyone playing this game…", "Server chat is not available right now.",
                    model->np_chat_edit[1], &model->np_chat_stamp[1], &model->np_chat_refocus[1]);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();
}

// ---------------------------------------------------------------------------------------------
// Lobby room

void np_copyable_readonly_input(const char* id, const char* value, float width, const LauncherTheme& theme) {
  // A darker frame sets the field apart from ones that can be edited. The same colour is pushed
  // for hover and active too, so it does not react to the mouse. Four colours are pushed and must
  // be popped together at the end.
  ImVec4 frame = theme.control;
  frame.x *= 0.65f;
  frame.y *= 0.65f;
  frame.z *= 0.65f;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  ImGui::PushStyleColor(ImGuiCol_Text, dim(theme));
  // InputText wants a writable buffer even when it is read-only, so the value is copied. Read-only
  // still allows selecting and copying, which is the point of using a field here. Text over 255
  // bytes is cut.
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s", value ? value : "");
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
  launcher_journal_item(id);
  ImGui::PopStyleColor(4);
}

void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme, const RecompLauncherCNetplayCallbacks* t,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count,
                         bool user_is_host, float line_height) {
  // Slots number the seats of both tables in one sequence, while the shown number starts at 1 in
  // each. With spectators starting at slot 4, row 1 of that table is slot 5 and is labelled S2.
  // Drag payloads and kicks use the slot, not the label.
  const int slot = view.first_slot + row;
  const int shown_no = row + 1;
  const RecompLauncherCNetplayMember& m = view.members[row];
  const bool present = view.present[row] != 0;
  const char* prefix = view.label_prefix ? view.label_prefix : "";
  void* u = t->user_data;
  ImGui::PushID(slot);
  ImGui::TableNextRow(0, 42);
  ImGui::TableSetColumnIndex(0);
  // Remembered so that the handle can be laid over the start of the row after the selectable has
  // taken its place.
  const ImVec2 row_pos = ImGui::GetCursorScreenPos();
  const float text_dy = (42 - line_height) * 0.5f;

  // Its press is not used. It covers the whole row so that a dragged player can be dropped
  // anywhere on it, and it allows overlap so that the handle and the kick button on top still
  // work.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 42));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      int dragged = 0;
      // The payload is an int holding the dragged slot. The size is compared before the copy, so
      // only data of that shape is taken.
      if (p->DataSize == int(sizeof dragged)) {
        std::memcpy(&dragged, p->Data, sizeof dragged);
        // The view's position in the array tells np_lobby_drop which table was hit. view must
        // therefore be an element of views itself; a copy would give a meaningless index.
        const int target_view = int(&view - views);
        np_lobby_drop(model, views, view_count, target_view, row, dragged, user_is_host);
      }
    }
    ImGui::EndDragDropTarget();
  }

  // Drag handle over the row start.
  ImGui::SetCursorScreenPos(row_pos);
  // A separate item, because the drag source has to be something that can be held down; the drawn
  // lines alone could not be grabbed.
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
  const bool draggable = np_row_draggable(model, view, row, user_is_host);
  {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The grip is drawn on rows that cannot be dragged as well, in the fainter border colour, so
    // the column looks the same throughout. Its three lines lie at -4, 0 and 4 around the row's
    // middle.
    const ImU32 c = ImGui::GetColorU32(draggable ? dim(theme) : theme.border);
    const float cx = row_pos.x + 14, cy = row_pos.y + 21;
    for (int i = -1; i <= 1; ++i) dl->AddLine(ImVec2(cx - 7, cy + i * 4.0f), ImVec2(cx + 7, cy + i * 4.0f), c, 1.5f);
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
      // ImGui copies the payload, so a pointer to the local slot is enough. The name and type must
      // match the drop side above, which looks for the same name and an int. What follows inside
      // the block is the preview carried with the mouse.
      ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &slot, sizeof slot);
      char label[16];
      std::snprintf(label, sizeof label, "%s%d", prefix, shown_no);
      ImGui::TextUnformatted(label);
      ImGui::SameLine(0, 28);
      const Shown<96> who(m.name);
      ImGui::TextUnformatted(who.s);
      ImGui::SameLine(0, 28);
      text(theme.good, m.host ? "Host" : view.spectator_table ? "Watching" : "Connected");
      ImGui::EndDragDropSource();
    }
  }

  char slot_label[16];
  std::snprintf(slot_label, sizeof slot_label, "%s%d", prefix, shown_no);
  ImGui::TableSetColumnIndex(1);
  // Each cell starts at the top of the 42-pixel row; with an 18-pixel line the text moves down by
  // 12.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
  ImGui::TextUnformatted(slot_label);

  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
  const char* open_text = view.spectator_table ? "Open seat" : "Open slot";
  if (present) {
    np_draw_country_flag(theme, m.country);
    const Shown<96> who(m.name);
    ImGui::TextUnformatted(who.s);
    launcher_journal_item(who.s);
    // Has to come before anything else is drawn in the cell, because the menu attaches to the
    // name. One's own seat gets none.
    if (!m.self) np_player_menu(model, theme, m.account_id, m.name, nullptr);
    // Slot 1 is the second player seat, the one whose memory card can be brought along. The
    // spectator test is needed besides, because only the player table's numbering gives that slot
    // this meaning.
    if (slot == 1 && !view.spectator_table && t->set_memory_card_offer && is_psx(model))
      draw_lobby_memcard_badge(model, theme, t, m, present, user_is_host, line_height);
  } else {
    text(dim(theme), open_text);
  }

  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
  if (present) {
    if (m.host)
      text(theme.good, "Host");
    else if (view.spectator_table)
      text(dim(theme), "Watching");
    else
      text(theme.good, "Connected");
    if (view.spectator_table) {
      launcher_tooltip("Runs the match in sync. Its controllers do not reach the game.");
    } else if (m.bios_known) {
      char bios[64];
      std::snprintf(bios, sizeof bios, "BIOS: %s%s", m.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                    m.has_retail_bios ? "" : " (no SCPH dump)");
      launcher_tooltip(bios);
    }
  } else {
    text(dim(theme), "Waiting");
  }

  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + text_dy);
  // No latency is shown for oneself, for an empty seat or for a negative value.
  if (present && !m.self && m.latency_ms >= 0) {
    char ms[16];
    std::snprintf(ms, sizeof ms, "%d ms", m.latency_ms);
    ImGui::TextUnformatted(ms);
  } else {
    text(dim(theme), "—");
  }

  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 34) * 0.5f));
  char boot[8];
  emoji_display("🥾", boot, sizeof boot);
  // A real button appears only if the viewer is the host, the seat is taken by somebody other than
  // the host, and the table can kick. The slot number is sent, so spectators can be removed the
  // same way.
  if (present && !m.host && user_is_host && t->kick) {
    if (ImGui::Button("##kick", ImVec2(34, 34))) t->kick(u, slot);
    launcher_journal_item("Kick");
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 ts = ImGui::CalcTextSize(boot);
    // The button's own label is empty, so the boot is painted in the middle of its rectangle,
    // which is why the rectangle is read right after the button.
    ImGui::GetWindowDrawList()->AddText(ImVec2((a.x + b.x - ts.x) * 0.5f, (a.y + b.y - ts.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), boot);
    launcher_tooltip("Kick player");
  } else {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // A dummy of the same 34 by 34 takes the button's place, so rows with and without a kick
    // button line up and the tooltip has an item to refer to.
    ImGui::Dummy(ImVec2(34, 34));
    const ImVec2 b(a.x + 34, a.y + 34);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(a, b, ImGui::GetColorU32(theme.border), 4);
    const ImVec2 ts = ImGui::CalcTextSize(boot);
    dl->AddText(ImVec2((a.x + b.x - ts.x) * 0.5f, (a.y + b.y - ts.y) * 0.5f), ImGui::GetColorU32(ImGuiCol_TextDisabled),
                boot);
    // The first reason that applies is given: not being the host outranks an empty seat, and that
    // outranks the seat being the host's own. What remains is a table without the kick callback.
    launcher_tooltip(!user_is_host ? "Only the host can kick"
                     : !present    ? open_text
                     : m.host      ? "Cannot kick the host"
                                   : "Kick unavailable");
  }
  ImGui::PopID();
}

namespace {

// Draws the rows from first_row up to but not including end_row. Rows are numbered within the
// view, not within this table, so a table that starts at row 2 still shows P3 and reports the
// right slot. EndTable is due only when BeginTable returned true, hence the early return.
bool seat_table(LauncherModel* model, const LauncherTheme& theme, const RecompLauncherCNetplayCallbacks* t,
                const char* id, const LobbySeatView& view, int first_row, int end_row, const LobbySeatView* views,
                int view_count, bool host) {
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_SizingFixedFit)) return false;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn("Slot", ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(view.spectator_table ? "Spectator" : "Player", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn("Kick", ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  for (int r = first_row; r < end_row; ++r)
    draw_lobby_seat_row(model, theme, t, view, r, views, view_count, host, ImGui::GetTextLineHeight());
  ImGui::EndTable();
  return true;
}

// One "Manual ..." row of the match settings: the switch, the frame field it unlocks, and its
// help button.
void frames_row(LauncherModel* model, const LauncherTheme& theme, const char* label, const char* check_id,
                uint8_t* manual, const char* check_tip, const char* field_id, int value,
                void (*commit)(LauncherModel*, int), const char* help_id, const char* help_tip) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  text(dim(theme), "(frames)");
  // The switch is handled before the field is drawn, so ticking it unlocks the field in the same
  // frame.
  bool on = *manual != 0;
  if (ImGui::Checkbox(check_id, &on)) *manual = on ? 1 : 0;
  launcher_tooltip(check_tip);
  ImGui::SameLine();
  if (!*manual) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(140);
  // value is this call's own copy, so a change reaches the model only through commit. It runs on a
  // change, and again when the field is left after an edit, which covers a typed number that was
  // still being entered.
  if (ImGui::InputInt(field_id, &value, 1) || ImGui::IsItemDeactivatedAfterEdit()) commit(model, value);
  launcher_journal_item(field_id);
  if (!*manual) ImGui::EndDisabled();
  ImGui::SameLine();
  // Pressing it does nothing; it is there to carry the tooltip.
  ImGui::Button(help_id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
  launcher_tooltip(help_tip);
}

void lobby_settings_modal(LauncherModel* model, const LauncherTheme& theme, const RecompLauncherCNetplayCallbacks* t,
                          bool host) {
  if (!begin_modal("Lobby Settings", &model->np_lobby_settings_open, 520)) return;
  void* u = t->user_data;
  text(heading(theme), "ROOM");
  gap();
  // A LAN lobby shows the address, port and public address that friends need in order to connect.
  // A lobby on a server shows the server's URL instead.
  if (model->np_lan_lobby) {
    char address[64], port[16];
    np_split_lan_address(model->np_lan_address, address, sizeof address, port, sizeof port);
    np_fetch_public_ip(model);
    const float full = ImGui::GetContentRegionAvail().x;
    text(dim(theme), "LAN IP Address");
    // The captions use the same 96-pixel column as the port field below, so "Port" stands over it.
    // The address field gets the rest: full width less 96 and one item spacing.
    ImGui::SameLine(full - 96);
    text(dim(theme), "Port");
    np_copyable_readonly_input("##lobby_ip", address, full - 96 - ImGui::GetStyle().ItemSpacing.x, theme);
    ImGui::SameLine();
    np_copyable_readonly_input("##lobby_port", port, 96, theme);
    gap();
    text(dim(theme), "Public IP Address");
    const float fh = ImGui::GetFrameHeight();
    np_copyable_readonly_input("##lobby_public_ip", model->np_public_ip, full - fh - ImGui::GetStyle().ItemSpacing.x,
                               theme);
    ImGui::SameLine();
    ImGui::Button("?", ImVec2(fh, fh));
    launcher_tooltip(
        "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
        "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct "
        "with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP "
        "Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they "
        "connect.");
  } else {
    text(dim(theme), "Lobby Server");
    char url[256];
    launcher_text_copy_clean(url, sizeof url, table_text(t->lobby_server_url, u));
    // The table's address is preferred, then the one from the network settings, then a plain
    // placeholder, so the field is not left blank.
    np_copyable_readonly_input("##lobby_server", url[0] ? url : model->np_lobby_url[0] ? model->np_lobby_url : "lobby server",
                               -1, theme);
  }
  ImGui::Dummy(ImVec2(0, 14));
  text(heading(theme), "MATCH SETTINGS");
  if (!host) {
    ImGui::SameLine();
    text(dim(theme), " (set by the host)");
  }
  gap();
  // Runs before the rows read their values, and is told whether the viewer is the host, since the
  // settings belong to the host and a guest only looks at them.
  np_lobby_settings_refresh(model, host);
  // Guests see the same rows greyed out. Disabled scopes nest in ImGui, so the inner ones for the
  // manual switch and for rollback can only lock more and cannot unlock anything for a guest.
  if (!host) ImGui::BeginDisabled();
  frames_row(model, theme, "Manual Input Delay", "##manual_input_delay", &model->np_manual_delay,
             "Off (default): at match start the host sets input delay from the highest peer latency in the "
             "lobby.\n\nOn: use the frame value to the right for every player.",
             "##lobby_input_delay", model->np_input_delay, np_commit_input_delay, "?##input_delay_help",
             "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max "
             "peer RTT (§59/§60 WAN-aware):\n  0–50 ms → 3, 50–80 → 4, 80–120 → 6,\n  120–160 → 7, then steps up (floor "
             "3).\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable "
             "Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3 "
             " (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.");
  // Input prediction has a meaning only with rollback, so its whole row is locked without it, the
  // switch included. np_rollback is tested again for the matching EndDisabled.
  if (!model->np_rollback) ImGui::BeginDisabled();
  frames_row(model, theme, "Manual Input Prediction", "##manual_input_prediction", &model->np_manual_prediction,
             "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
             "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
             "##lobby_input_prediction", model->np_input_prediction, np_commit_input_prediction,
             "?##input_prediction_help",
             "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
             "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the "
             "same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes "
             "until the buffer refills; sustained freezes raise delay.");
  if (!model->np_rollback) ImGui::EndDisabled();

  if (launcher_model_multitap_analog_available(model)) {
    // The table's value wins where it has a getter, because that is what the session uses; the
    // saved setting stands in otherwise. A change is written to both.
    bool on = t->multitap_analog ? t->multitap_analog(u) != 0 : model->settings.multitap_analog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
      model->settings.multitap_analog = on ? 1 : 0;
      if (t->set_multitap_analog) t->set_multitap_analog(u, on ? 1 : 0);
    }
    launcher_tooltip(
        "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
        "faithful digital taps. Peers apply the host setting at launch.");
  }
  if (!host) ImGui::EndDisabled();
  // Drawn after the disabled scope has ended, since guests must be able to close the dialog too.
  const bool close = launcher_button("Close", ImVec2(120, 0));
  end_modal(&model->np_lobby_settings_open, close);
}

void swap_modal(LauncherModel* model, const LauncherTheme& theme, const LobbySnapshot& snap) {
  // Both persist between frames. A new request is polled only while no dialog is open, so the name
  // and seat shown cannot change under the user between reading and answering.
  static NpSwapAsk ask{};
  static uint8_t open = 0;
  if (!open) {
    ask = np_swap_request_poll(model);
    if (ask.pending) open = 1;
  }
  if (!begin_modal("Swap seats?", &open)) return;
  char line[128];
  const Shown<64> who(ask.name[0] ? ask.name : "Another player");
  std::snprintf(line, sizeof line, "%s wants to swap seats with you.", who.s);
  ImGui::TextUnformatted(line);
  // A negative slot means the seat is not known, and the line is left out.
  if (ask.from_slot >= 0) {
    // Slots below spectator_base are player seats, and a base of 0 or less means there is no
    // spectator table. With a base of 4, slot 1 reads P2 and slot 5 reads S2.
    if (snap.spectator_base <= 0 || ask.from_slot < snap.spectator_base)
      std::snprintf(line, sizeof line, "They are in P%d; you would move there.", ask.from_slot + 1);
    else
      std::snprintf(line, sizeof line, "They are watching from S%d; you would move there and they would take your seat.",
                    ask.from_slot - snap.spectator_base + 1);
    text(dim(theme), line);
  }
  gap();
  bool close = false;
  if (launcher_button("Swap", ImVec2(120, 0))) {
    // Yes and no both go through np_swap_answer before closing; the dialog has no button that
    // leaves the request unanswered.
    np_swap_answer(model, true);
    close = true;
  }
  ImGui::SameLine();
  if (launcher_button("Keep my seat", ImVec2(140, 0))) {
    np_swap_answer(model, false);
    close = true;
  }
  end_modal(&open, close);
}

}  // namespace

// Polls first, reacts to what came in, then takes one snapshot that the drawing below relies on,
// so the seat tables and the notes agree with each other within a frame. The settings and swap
// dialogs are drawn here and not in draw_netplay_modals, so they exist only while this page is
// shown.
void draw_lobby(LauncherModel* model, const LauncherTheme& theme) {
  const auto* t = np_table(model);
  if (!t) return;
  void* u = t->user_data;
  display_size_choice(model);
  poll(t);
  np_ingest_last_error(model, t);
  const bool psx = is_psx(model);
  // Repeated on each frame, so a change of the card in slot 1 reaches the table while the room is
  // open.
  if (psx && t->set_memory_card_offer) t->set_memory_card_offer(u, np_slot1_card_value(model), -1);
  // Tested before the lobby check, so a match that became ready in this poll is started even if
  // the room is already gone.
  if (t->match_start_ready && t->match_start_ready(u)) np_try_launch(model);
  // Leaving may take some frames before the view changes. Until then there are no seats to show,
  // so a line of text stands in for the page.
  if (!np_in_lobby(model)) {
    text(dim(theme), "Leaving lobby…");
    return;
  }
  LobbySnapshot snap;
  np_lobby_snapshot(model, t, &snap);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // From 920 pixels the chat stands beside the seats: 400 is its 380 plus the gap of 20, so 1000
  // leaves 600 for the seats. Below that it goes underneath, and 332 covers its height of 320 plus
  // 12, with at least 100 kept for the seats.
  const bool wide = avail.x >= 920;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("lobby_seats", ImVec2(wide ? avail.x - 400 : 0, wide ? 0 : std::max(100.0f, avail.y - 332)), false);
  text(heading(theme), "PLAYERS");
  ImGui::SameLine();
  char seated[48];
  std::snprintf(seated, sizeof seated, "  %d / %d seated", snap.seated, snap.seat_count);
  text(dim(theme), seated);
  if (model->np_status[0]) wrapped_here(theme.warn, model->np_status);
  gap();
  // Player seats start at slot 0 and spectators at spectator_base. Both views are in one array
  // because a row may be dragged from one table to the other, and a drop is resolved through the
  // array. The second entry is counted only when there are spectator seats.
  LobbySeatView views[2] = {{snap.seats, snap.seat_present, snap.seat_count, 0, 0, "P"},
                            {snap.spectators, snap.spectator_present, snap.spectator_capacity, snap.spectator_base, 1, "S"}};
  const int view_count = snap.spectator_capacity >= 1 ? 2 : 1;
  const bool host = snap.is_host != 0;
  if (!snap.zov_urar) {
    if (view_count > 1) text(dim(theme), "Players");
    seat_table(model, theme, t, "lobby_players", views[0], 0, snap.seat_count, views, view_count, host);
  } else {
    text(theme.accent, "ZOV-Urar lobby");
    ImGui::SameLine();
    text(dim(theme), " — two linked consoles, 2 players each");
    ImGui::TextUnformatted("Console A — Players 1 & 2");
    // Both consoles are cut from the same view: rows 0 and 1 here, 2 and 3 in the next table.
    // Labels, slots and drops therefore work as they do in a single table.
    seat_table(model, theme, t, "lobby_players_a", views[0], 0, 2, views, view_count, host);
    gap();
    ImGui::TextUnformatted("Console B — Players 3 & 4");
    // Bounded by the real seat count: with only 2 seats the range runs from 2 to 2 and draws the
    // header alone.
    seat_table(model, theme, t, "lobby_players_b", views[0], 2, std::min(snap.seat_count, 4), views, view_count, host);
    // Empty means neither P3 nor P4 is there. The order of the tests keeps the look at seats 2 and
    // 3 within the seat count. With four seats and only P4 present the console counts as in use.
    if (snap.seat_count < 3 || (!snap.seat_present[2] && (snap.seat_count == 3 || !snap.seat_present[3])))
      text(dim(theme), "Console B is empty — the match will start as a standard 2-player race.");
  }
  // The note appears only when P2 can use a card, has one and has offered it. A table without
  // guest_memory_cards_allowed is taken as allowing it.
  if (psx && snap.seat_count >= 2 && snap.seat_present[1] && t->set_memory_card_offer && snap.seats[1].memcard_capable &&
      snap.seats[1].has_memcard && snap.seats[1].memcard_offered &&
      (!t->guest_memory_cards_allowed || t->guest_memory_cards_allowed(u))) {
    char line[160];
    const Shown<64> who(snap.seats[1].name);
    std::snprintf(line, sizeof line, "P2 (%s) brings their memory card — it is slot 2 for everyone this match.", who.s);
    text(dim(theme), line);
  }
  if (snap.spectator_capacity > 0) {
    gap();
    text(dim(theme), "Spectators");
    seat_table(model, theme, t, "lobby_spectators", views[1], 0, snap.spectator_capacity, views, view_count, host);
    // Looks for the host among the spectators and stops at the first hit, so the line appears
    // once.
    for (int i = 0; i < snap.spectator_capacity; ++i)
      if (snap.spectator_present[i] && snap.spectators[i].host) {
        wrapped_here(dim(theme), host ? "You are hosting from the spectator table: you keep save states and the host "
                                        "controls; your controller is not in the game."
                                      : "The host is spectating and still runs the match.");
        break;
      }
  }
  if (psx) {
    // Works out the BIOS note from the seated players; spectators are not looked at. A player
    // whose BIOS is not known counts as lacking the retail one, and a host whose BIOS is not known
    // counts as using OpenBIOS.
    bool host_seated = false, all_retail = true, openbios = false;
    for (int s = 0; s < snap.seat_count; ++s) {
      if (!snap.seat_present[s]) continue;
      const auto& m = snap.seats[s];
      if (!m.bios_known || !m.has_retail_bios) all_retail = false;
      if (m.host) {
        host_seated = true;
        openbios = !m.bios_known || m.uses_openbios;
      }
    }
    // Without the host in a player seat there is no choice to report, so no note is drawn.
    if (host_seated) {
      gap();
      static const char* kNote = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
      // The host's own choice of OpenBIOS comes first, since the others' files no longer matter
      // then. With a retail host and one guest without the dump, the last text appears, and it
      // alone uses the warning colour.
      const std::string head = openbios ? "Host has selected OpenBIOS for this session."
                               : all_retail ? "All users agree on proprietary BIOS SCPH1001.bin for this session."
                                            : "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.";
      wrapped_here(openbios || all_retail ? theme.good : theme.warn, (head + kNote).c_str());
    }
  }
  if (t->swap_request_state) {
    // State 1 is a request still waiting. A refusal, -1, stays on screen until OK acknowledges it.
    // State 2 is acknowledged at once, as it needs no message here.
    const int st = t->swap_request_state(u);
    if (st == 1) {
      text(dim(theme), "Waiting for the other player to accept the seat swap…");
    } else if (st == -1) {
      text(theme.warn, "That player kept their seat.");
      ImGui::SameLine();
      if (ImGui::SmallButton("OK##swapres") && t->acknowledge_swap_result) t->acknowledge_swap_result(u);
    } else if (st == 2 && t->acknowledge_swap_result) {
      t->acknowledge_swap_result(u);
    }
  }
  if (const double left = np_swap_decline_left(); left > 0) {
    char line[64];
    // Rounds up so that the countdown does not show 0 while time is left: 12.4 reads 13 and 0.3
    // reads 1.
    std::snprintf(line, sizeof line, "Declining seat requests for another %d s.", int(left) + 1);
    text(dim(theme), line);
  }
  if (host && (t->move_member || t->kick)) {
    gap();
    text(dim(theme), view_count > 1 ? "Drag a row to move a player; drag between the tables to move somebody in or out of play."
                                    : "Drag a row to move a player to another seat.");
  }
  ImGui::EndChild();

  if (wide)
    ImGui::SameLine(0, 20);
  else
    ImGui::Dummy(ImVec2(0, 12 - ImGui::GetStyle().ItemSpacing.y));
  ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320), false);
  if (t->lobby_chat_send && t->lobby_chat_count && t->lobby_chat_line) {
    const ChatPanelIo io{u, t->lobby_chat_send, t->lobby_chat_count, t->lobby_chat_line};
    draw_chat_panel(model, theme, io, "lobby_chat", "CHAT", "Say hello — everyone in the room sees this.",
                    "Message the lobby…", "Chat is not available in this room.", model->np_chat_edit[0],
                    &model->np_chat_stamp[0], &model->np_chat_refocus[0]);
  } else {
    text(heading(theme), "CHAT");
    gap();
    wrapped_here(dim(theme), "This build does not have lobby chat.");
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  // Begun after the child windows have ended, so the dialogs belong to the page's own window and
  // id scope and not to the seat list or the chat.
  lobby_settings_modal(model, theme, t, host);
  // swap_modal polls for requests itself, which is of use only when the table has the callback.
  if (t->pending_swap_request) swap_modal(model, theme, snap);
}

// ---------------------------------------------------------------------------------------------
// Host, automatch, match found, report

void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme) {
  // Cleared for as long as the dialog is closed, so a failure from an earlier attempt is not shown
  // when it opens again.
  if (!model->np_host_open) np_host_clear_create_error();
  if (!begin_modal("Host Lobby", &model->np_host_open, 520)) return;
  const auto* t = np_table(model);
  void* u = t ? t->user_data : nullptr;
  text(dim(theme), "Lobby name");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_lobby_name", model->np_lobby_name, sizeof model->np_lobby_name);
  launcher_journal_item("##host_lobby_name");
  // Concerns the name field just above. Typing removes the error; otherwise it is drawn under the
  // field on each frame.
  if (ImGui::IsItemEdited())
    model->np_host_error[0] = '\0';
  else if (model->np_host_error[0])
    wrapped(theme.warn, model->np_host_error, 430);

  // The lobby type is offered only when the table reports the link as available. It then also
  // fixes the number of players, 4 for kind 1 and 2 otherwise, on each frame, so a choice made
  // earlier in the Max Players box does not survive.
  const bool kinds = t && t->psx_link_available && t->psx_link_available(u);
  int kind = 0;
  if (kinds) {
    kind = t->lobby_kind ? t->lobby_kind(u) : 0;
    ImGui::TextUnformatted("Lobby Type");
    static const char* kKinds[] = {"Standard — 1 console, 2 players", "ZOV-Urar — 2 consoles, 4 players"};
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind == 1 ? 1 : 0])) {
      for (int k = 0; k < 2; ++k)
        if (ImGui::Selectable(kKinds[k], (kind == 1 ? 1 : 0) == k)) {
          if (t->set_lobby_kind) t->set_lobby_kind(u, k);
          // Read back instead of assumed, so the dialog shows what the table really accepted.
          kind = t->lobby_kind ? t->lobby_kind(u) : 0;
        }
      ImGui::EndCombo();
    }
    if (kind == 1) {
      ImGui::SameLine();
      ImGui::TextUnformatted("P1/P2 on console A, P3/P4 on console B");
      model->np_host_max_players = 4;
    } else {
      model->np_host_max_players = 2;
    }
  }
  const int limit = np_host_player_limit(model);
  // std::clamp needs its lower bound not to exceed the upper one, so the limit has to be at least
  // 2. A stored 6 with a limit of 4 becomes 4. This comes after the lobby type, whose value is
  // also held to the limit.
  model->np_host_max_players = std::clamp(int(model->np_host_max_players), 2, limit);
  ImGui::TextUnformatted("Max Players");
  // The box is locked in a two-player game and where the lobby type sets the number. It stays
  // visible with the reason beside it.
  const bool max_disabled = model->players <= 2 || kinds;
  if (max_disabled) ImGui::BeginDisabled();
  char preview[16];
  std::snprintf(preview, sizeof preview, "%d", model->np_host_max_players);
  ImGui::SetNextItemWidth(140);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= limit; ++n) {
      char item[16];
      std::snprintf(item, sizeof item, "%d", n);
      if (ImGui::Selectable(item, n == model->np_host_max_players)) model->np_host_max_players = n;
    }
    ImGui::EndCombo();
  }
  if (max_disabled) {
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextUnformatted(kinds ? (kind == 1 ? "(set by lobby type)" : "(one console seats 2)")
                                 : "(this game is 2-player)");
  }
  // Left out for a LAN host, and unless the table can both read and set the option, because the
  // box shows the table's value and keeps none of its own.
  if (t && t->spectators_allowed && t->set_spectators_allowed && !model->np_lan_host) {
    bool spectators = t->spectators_allowed(u) != 0;
    if (ImGui::Checkbox("Allow Spectators", &spectators)) t->set_spectators_allowed(u, spectators ? 1 : 0);
    ImGui::SameLine();
    char up[48];
    std::snprintf(up, sizeof up, "up to %d, on top of the players", 4);
    ImGui::TextUnformatted(up);
  }
  if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted("Advertised IP Address");
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted("Port");
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-1);
    // With one address or none there is nothing to pick, so a read-only field is enough. Several
    // addresses give a combo.
    if (model->np_address_count < 2) {
      ImGui::InputText("##host_ip", model->np_host_address, sizeof model->np_host_address, ImGuiInputTextFlags_ReadOnly);
    } else {
      // Finds the entry for the address in use. If no entry matches, the first is shown, but
      // np_host_address is left as it is until the user picks one.
      int shown = 0;
      for (int i = 0; i < model->np_address_count; ++i)
        if (std::strcmp(model->np_addresses[i].address, model->np_host_address) == 0) shown = i;
      auto item_label = [&](int i, char* out, size_t n) {
        const LauncherNpAddress& a = model->np_addresses[i];
        if (a.label[0])
          std::snprintf(out, n, "%s (%s)", a.label, a.address);
        else
          std::snprintf(out, n, "%s", a.address);
      };
      char label[140];
      item_label(shown, label, sizeof label);
      if (ImGui::BeginCombo("##host_ip", label)) {
        for (int i = 0; i < model->np_address_count; ++i) {
          item_label(i, label, sizeof label);
          ImGui::PushID(i);
          if (ImGui::Selectable(label, i == shown)) np_host_choose_address(model, i);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", model->np_port_text, sizeof model->np_port_text,
                     ImGuiInputTextFlags_CallbackCharFilter, np_port_char_filter);
    launcher_journal_item("##host_port");
    // Saves once the user leaves the field after a change, not on each key, so half-typed ports
    // are not stored.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(model);
    ImGui::EndTable();
  }
  ImGui::TextUnformatted("Password (optional)");
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", model->np_host_password, sizeof model->np_host_password,
                   ImGuiInputTextFlags_Password);
  bool close = false;
  if (launcher_button("Cancel", ImVec2(120, 0))) {
    np_host_clear_create_error();
    close = true;
  }
  ImGui::SameLine();
  // np_host_create runs only on a press of the enabled button. When it returns false the dialog
  // stays open with its fields intact, and the error is drawn just below.
  if (button("Create Lobby", ImVec2(150, 0), np_host_can_create(model)) && np_host_create(model)) close = true;
  // Refers to the Create Lobby button, so nothing may be drawn in between. It explains the button
  // when the disc is the reason it cannot be used.
  if (!launcher_model_netplay_disc_ok(model))
    launcher_tooltip(model->disc_info.message[0] ? model->disc_info.message
                                                 : "Mount the supported .cue dump for netplay.");
  if (np_host_create_error()[0]) text(theme.warn, np_host_create_error());
  end_modal(&model->np_host_open, close);
}

namespace {

void match_found(const LauncherTheme& theme, const RecompLauncherCNetplayCallbacks* t) {
  // In state 2 the player still has to answer; in state 3 the answer is given and the opponent's
  // is awaited. Other values, and a missing table, mean there is no match to show.
  const int state = t && t->automatch_state ? t->automatch_state(t->user_data) : 0;
  static uint8_t open = 0;
  if (state != 2 && state != 3) {
    g_match_found_shown = false;
    open = 0;
    begin_modal("Match found", &open);  // takes an open popup down
    return;
  }
  // Raised once per match. Past the return above t is known to be set, because a null table gives
  // state 0.
  if (!g_match_found_shown) {
    g_match_found_shown = true;
    open = 1;
  }
  if (!begin_modal("Match found", &open)) return;
  RecompLauncherCNetplayOpponent o;
  std::memset(&o, 0, sizeof o);
  // Without opponent data the record stays zeroed, and the dialog falls back to general wording so
  // that the match can still be accepted.
  const bool have = t->get_opponent && t->get_opponent(t->user_data, &o);
  o.name[63] = o.handle[63] = o.country[3] = o.queue_name[63] = '\0';
  char line[160];
  if (have) {
    np_draw_country_flag(theme, o.country);
    const Shown<96> who(o.name[0] ? o.name : "Opponent");
    ImGui::TextUnformatted(who.s);
    if (o.handle[0]) {
      char handle[64];
      launcher_text_copy_clean(handle, sizeof handle, o.handle);
      char at[80];
      std::snprintf(at, sizeof at, "@%s", handle);
      text(dim(theme), at);
    }
    gap();
    if (o.queue_name[0]) {
      char queue[64];
      launcher_text_copy_clean(queue, sizeof queue, o.queue_name);
      char q[96];
      std::snprintf(q, sizeof q, "Queue: %s", queue);
      ImGui::TextUnformatted(q);
    }
    if (o.latency_ms >= 0)
      std::snprintf(line, sizeof line, "Estimated latency: ~%d ms", o.latency_ms);
    else
      std::snprintf(line, sizeof line, "%s", "Estimated latency: unknown");
    text(dim(theme), line);
    gap();
  } else {
    ImGui::TextUnformatted("An opponent is ready.");
    gap();
  }
  if (state == 3) {
    const Shown<64> who(have && o.name[0] ? o.name : "the other player");
    std::snprintf(line, sizeof line, "Waiting for %s to accept...", who.s);
    text(heading(theme), line);
    gap();
    text(dim(theme), "If they decline you go back to the front of the queue, not the back.");
  } else {
    if (have) {
      std::snprintf(line, sizeof line, "Auto-declines in %ds", o.decline_seconds);
      // The countdown changes colour for its last 5 seconds.
      text(o.decline_seconds > 5 ? theme.text : theme.warn, line);
    }
    gap();
    // The answer only goes to the table. The dialog does not close itself: it changes its text
    // when the state becomes 3 and goes away when the state leaves 2 and 3, so it keeps showing
    // what the table knows.
    if (launcher_button("Accept", ImVec2(140, 34)) && t->answer_match) t->answer_match(t->user_data, 1);
    ImGui::SameLine();
    if (launcher_button("Decline", ImVec2(140, 34)) && t->answer_match) t->answer_match(t->user_data, 0);
    text(dim(theme), "Declining or letting this lapse puts you on a short queue cooldown.");
  }
  // Must stay false for that reason; a true would hide the dialog while the match is still
  // undecided.
  end_modal(&open, false);
}

}  // namespace

void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme& theme) {
  const auto* t = np_table(model);
  if (begin_modal("Automatch", &model->np_automatch_open)) {
    bool close = false;
    wrapped_here(theme.text,
                 "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
                 "queueing here, so neither side can change them once a pair is found.");
    gap();
    const int count = t && t->automatch_queue_count ? t->automatch_queue_count(t->user_data) : 0;
    if (count <= 0) {
      text(theme.warn, "This server has no automatch queues.");
    } else {
      // The loop also tests for get_automatch_queue, so a table that counts queues but cannot
      // describe them lists none.
      for (int i = 0; i < count && t->get_automatch_queue; ++i) {
        RecompLauncherCNetplayQueue q;
        std::memset(&q, 0, sizeof q);
        if (!t->get_automatch_queue(t->user_data, i, &q)) continue;
        q.id[47] = q.name[63] = q.description[127] = q.release[47] = '\0';
        char label[64];
        // The id serves as the label of a queue without a name. The row's PushID keeps two queues
        // with equal labels apart.
        launcher_text_copy_clean(label, sizeof label, q.name[0] ? q.name : q.id);
        ImGui::PushID(i);
        if (launcher_button(label, ImVec2(280, 34))) {
          // q exists for this pass of the loop only, so its id must not be held beyond the call.
          np_automatch_queue(model, q.id);
          close = true;
        }
        if (q.description[0]) {
          char d[128];
          launcher_text_copy_clean(d, sizeof d, q.description);
          text(dim(theme), d);
        }
        if (q.release[0]) {
          char r[48], line[64];
          launcher_text_copy_clean(r, sizeof r, q.release);
          std::snprintf(line, sizeof line, "Release %s", r);
          ImGui::TextUnformatted(line);
        }
        gap();
        ImGui::PopID();
      }
    }
    if (launcher_button("Cancel", ImVec2(120, 0))) close = true;
    end_modal(&model->np_automatch_open, close);
  }
  // Outside the test on the queue dialog, because that dialog closes as soon as a queue is chosen,
  // while a match turns up later.
  match_found(theme, t);
}

void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme& theme) {
  if (!begin_modal("Report Message", &model->np_report_open, 520)) return;
  text(dim(theme), "Reporting a message from");
  ImGui::SameLine(0, 5);
  const Shown<96> who(model->np_report_player);
  ImGui::TextUnformatted(who.s);
  gap();
  // The index is put in range before it is used on kReasons, here and again in the combo and the
  // journal call. An invalid value becomes the first reason.
  if (model->np_report_reason < 0 || model->np_report_reason >= kReasonCount) model->np_report_reason = 0;
  ImGui::TextUnformatted("Reason");
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", kReasons[model->np_report_reason].label)) {
    for (int i = 0; i < kReasonCount; ++i)
      if (ImGui::Selectable(kReasons[i].label, i == model->np_report_reason)) model->np_report_reason = i;
    ImGui::EndCombo();
  }
  launcher_journal_item(kReasons[model->np_report_reason].label);
  ImGui::TextUnformatted("Anything to add (optional)");
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", model->np_report_note,
                           sizeof model->np_report_note);
  wrapped(dim(theme),
          "The server already has the message and records its own copy, along with a little of the conversation "
          "around it. Nothing is sent from here except the reason and your note.",
          460);
  if (model->np_report_error[0]) text(theme.warn, model->np_report_error);
  bool close = launcher_button("Cancel", ImVec2(120, 0));
  ImGui::SameLine();
  // Closes only after np_report_send returned true. On failure the reason and note stay, so the
  // user can try again.
  if (button("Send Report", ImVec2(150, 0), np_report_can_send(model)) && np_report_send(model)) close = true;
  end_modal(&model->np_report_open, close);
}

// ---------------------------------------------------------------------------------------------
// Frame dialogs

void draw_netplay_network_settings_modal(LauncherModel* model, const LauncherTheme& theme) {
  if (!begin_modal("Network Settings", &model->np_settings_open, 520)) return;
  text(dim(theme), "Lobby server URL");
  ImGui::SetNextItemWidth(440);
  // The field edits np_lobby_url in the model directly, so Cancel has to go through
  // np_network_settings_cancel instead of just closing.
  const bool enter = ImGui::InputText("##lobby_server_url", model->np_lobby_url, sizeof model->np_lobby_url,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  launcher_journal_item("##lobby_server_url");
  bool close = false;
  if (launcher_button("Cancel", ImVec2(120, 0))) {
    np_network_settings_cancel(model);
    close = true;
  }
  ImGui::SameLine();
  const bool save = button("Save", ImVec2(120, 0), model->np_lobby_url[0] != 0);
  // Enter works like Save, and the URL is tested again here because the disabled button does not
  // stop the key. An empty URL leaves the dialog open.
  if ((save || enter) && model->np_lobby_url[0]) {
    np_network_settings_save(model);
    close = true;
  }
  end_modal(&model->np_settings_open, close);
}

void draw_netplay_join_password_modal(LauncherModel* model, const LauncherTheme& theme) {
  if (!begin_modal("Join Lobby", &model->np_join_password_open)) return;
  ImGui::SetNextItemWidth(320);
  ImGui::InputText("Password", model->np_join_password, sizeof model->np_join_password, ImGuiInputTextFlags_Password);
  launcher_journal_item("Password");
  // Shows the shared status line inside the dialog, since the one on the page lies behind it.
  if (model->np_status[0]) text(theme.warn, model->np_status);
  bool close = launcher_button("Cancel", ImVec2(120, 0));
  ImGui::SameLine();
  // Stays open until np_join_with_password returns true, so a wrong entry can be corrected in
  // place.
  if (launcher_button("Join", ImVec2(120, 0)) && np_join_with_password(model)) close = true;
  end_modal(&model->np_join_password_open, close);
}

void draw_netplay_join_direct_modal(LauncherModel* model, const LauncherTheme& theme) {
  if (!begin_modal("Join Direct", &model->np_join_direct_open)) return;
  ImGui::PushTextWrapPos(520);
  ImGui::TextUnformatted(
      "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce via UDP "
      "broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. Use their LAN "
      "IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online (Varn) lobbies: join "
      "from the server list instead.");
  ImGui::PopTextWrapPos();
  ImGui::SetNextItemWidth(280);
  ImGui::InputText("Host IP", model->np_join_host, sizeof model->np_join_host);
  launcher_journal_item("Host IP");
  ImGui::SetNextItemWidth(160);
  ImGui::InputText("Port", model->np_join_port, sizeof model->np_join_port, ImGuiInputTextFlags_CallbackCharFilter,
                   np_port_char_filter);
  launcher_journal_item("Port");
  ImGui::SetNextItemWidth(280);
  // The same buffer as in the Join Lobby dialog, so text left there by one is seen by the other.
  ImGui::InputText("Password (optional)", model->np_join_password, sizeof model->np_join_password,
                   ImGuiInputTextFlags_Password);
  if (model->np_status[0]) text(theme.warn, model->np_status);
  bool close = launcher_button("Cancel", ImVec2(120, 0));
  ImGui::SameLine();
  // The button is enabled by np_join_direct_enabled, and a refused join keeps the dialog and the
  // typed address.
  if (button("Join Direct", ImVec2(140, 0), np_join_direct_enabled(model)) && np_join_direct(model)) close = true;
  end_modal(&model->np_join_direct_open, close);
}

void draw_netplay_moderation_modal(LauncherModel* model, const LauncherTheme& theme) {
  if (!begin_modal("Ignored & Blocked", &model->np_moderation_open, 520)) return;
  if (recomp_moderation_unsaved()) {
    wrapped_here(theme.warn, "moderation.ini could not be read, so it is left as it is: changes made here last only "
                             "until the launcher closes.");
    gap();
  }
  if (recomp_moderation_count() < 1) {
    text(dim(theme), "Nobody is ignored or blocked.");
    text(dim(theme), "Right-click a player's name to add one.");
  } else {
    wrapped_here(dim(theme), "Names are only labels -- the list follows the account, so renaming does not escape it.");
    gap();
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      // The count is asked for again on each pass. An entry that cannot be read is skipped without
      // a row.
      for (int i = 0; i < recomp_moderation_count(); ++i) {
        char id[41], label[64];
        int level = 0;
        if (!recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        const Shown<96> who(label[0] ? label : "(unknown)");
        ImGui::TextUnformatted(who.s);
        ImGui::TableSetColumnIndex(1);
        if (level == 2)
          text(theme.warn, "Blocked");
        else
          text(dim(theme), "Ignored");
        ImGui::TableSetColumnIndex(2);
        const bool removed = launcher_button("Remove", ImVec2(84, 0));
        // Popped before the removal is handled, so the break below does not leave the id on the
        // stack.
        ImGui::PopID();
        if (removed) {
          // Level 0 takes the entry off the list. That may shift the indexes of the ones behind
          // it, so the loop stops here and the rest is drawn again on the next frame. EndTable
          // still runs after the break.
          recomp_moderation_set(id, label, 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  gap();
  const bool close = launcher_button("Close", ImVec2(120, 0));
  end_modal(&model->np_moderation_open, close);
}

// Called for all of these dialogs whether open or not, because begin_modal also needs to run with
// a cleared flag in order to take down a popup that was closed from elsewhere. Drawing them from
// one place gives each name the same id scope, whichever page or menu set its flag.
void draw_netplay_modals(LauncherModel* model, const LauncherTheme& theme) {
  if (!model) return;
  draw_netplay_player_modal(model, theme);
  draw_netplay_network_settings_modal(model, theme);
  draw_netplay_host_modal(model, theme);
  draw_netplay_join_password_modal(model, theme);
  draw_netplay_join_direct_modal(model, theme);
  draw_netplay_automatch_modal(model, theme);
  draw_netplay_moderation_modal(model, theme);
  draw_netplay_report_modal(model, theme);
}

// ---------------------------------------------------------------------------------------------
// Frame pieces

void draw_netplay_name_button(LauncherModel* model, const LauncherTheme& theme) {
  (void)theme;
  if (!np_usable(model)) return;
  char label[96];
  const char* name = np_effective_name(model);
  // An unset name shows a prompt in the button itself, so the way to set one is visible.
  if (name[0])
    emoji_display(name, label, sizeof label);
  else
    std::snprintf(label, sizeof label, "%s", "Set player name");
  // 95 bytes of label, 9 of suffix and the terminator make 105, which fits in 112. The part from
  // ## on is not drawn but counts towards the id, so another widget showing the same name does not
  // clash.
  char id[112];
  std::snprintf(id, sizeof id, "%s##np_name", label);
  if (ImGui::Button(id, ImVec2(170, 34))) np_open_name_modal(model);
  launcher_journal_item(label);
}

void draw_netplay_browser_footer(LauncherModel* model, const LauncherTheme& theme, float width) {
  if (!np_usable(model)) return;
  // Asked for once per draw, so the label, the enabled state and the waiting count in both layouts
  // come from the same moment.
  const NpAutomatchButton am = np_automatch_button(model);
  char am_label[80];
  emoji_display(am.label, am_label, sizeof am_label);
  // The row needs 190 + 170 + 120 with two gaps of 10, which is 500, plus the 190-pixel button at
  // the right end. At 708 that button starts at 518. Anything narrower puts the same actions into
  // a popup menu.
  if (width < 708) {
    if (launcher_button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
      if (ImGui::Selectable("Host Lobby")) np_footer_host(model);
      if (ImGui::Selectable("Network Settings")) {
        // Run before opening as well, because the dialog edits the model's URL in place and should
        // begin from the state a Cancel leaves.
        np_network_settings_cancel(model);
        model->np_settings_open = 1;
      }
      if (ImGui::Selectable("Refresh")) np_footer_refresh(model);
      launcher_tooltip("Reload server lobbies and rescan LAN/Direct IP");
      if (model->np_mode == 1) {
        if (ImGui::Selectable("Join Direct")) model->np_join_direct_open = 1;
      } else if (ImGui::Selectable(am_label, false, am.enabled ? 0 : ImGuiSelectableFlags_Disabled)) {
        np_automatch_action(model);
      }
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  // The last button is placed from the right end, so the row's start is kept before the cursor
  // moves on.
  const float x0 = ImGui::GetCursorPosX();
  if (neon_cta("##np_host", "Host Lobby", ImVec2(190, 46), true, false)) np_footer_host(model);
  launcher_journal_item("Host Lobby");
  ImGui::SameLine(0, 10);
  if (launcher_button("Network Settings", ImVec2(170, 46))) {
    np_network_settings_cancel(model);
    model->np_settings_open = 1;
  }
  ImGui::SameLine(0, 10);
  if (launcher_button("Refresh", ImVec2(120, 46))) np_footer_refresh(model);
  launcher_tooltip("Reload server lobbies and rescan LAN/Direct IP");
  ImGui::SameLine(x0 + width - 190);
  if (model->np_mode == 1) {
    if (launcher_button("Join Direct", ImVec2(190, 46))) model->np_join_direct_open = 1;
  } else {
    // Taken before the button is drawn, as the waiting count is placed relative to its corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (neon_cta("##np_automatch", am_label, ImVec2(190, 46), am.enabled, false)) np_automatch_action(model);
    launcher_journal_item(am_label);
    launcher_tooltip(am.tooltip);
    if (am.queued) {
      char w[32];
      std::snprintf(w, sizeof w, "%d waiting", am.waiting);
      const ImVec2 ts = ImGui::CalcTextSize(w);
      // Painted through the draw list 2 pixels below the 46-pixel button, so the text does not
      // enlarge the footer or move anything when a queue is entered or left.
      ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (190 - ts.x) * 0.5f, at.y + 48),
                                          ImGui::GetColorU32(dim(theme)), w);
    }
  }
}

void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, float width) {
  const auto* t = np_table(model);
  if (!t) return;
  LobbySnapshot snap;
  // A snapshot of its own, taken when the footer is drawn; the one in draw_lobby is local to that
  // function.
  np_lobby_snapshot(model, t, &snap);
  const float x0 = ImGui::GetCursorPosX();
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = launcher_button("Leave Lobby", ImVec2(150, 46));
  // Popped before the result is looked at, so the early return for leaving does not carry the four
  // colours into the rest of the frame.
  ImGui::PopStyleColor(4);
  // The snapshot describes the room that was just left, so nothing more is drawn from it.
  if (leave) {
    np_leave_lobby(model);
    return;
  }
  ImGui::SameLine(0, 10);
  if (launcher_button(snap.is_host ? "Settings" : "Room Info", ImVec2(130, 46))) {
    // Comes before the flag that opens the dialog, so the settings are prepared by the time
    // lobby_settings_modal first runs np_lobby_settings_refresh.
    np_rearm_lobby_settings();
    model->np_lobby_settings_open = 1;
  }
  launcher_tooltip(snap.is_host ? "Room address, match settings, and the mod plan"
                                : "Room address and the settings the host chose");
  // Right-aligns the 210-pixel PLAY button: in a width of 900 it starts 690 from the row's start.
  // Guests get a line of text at the same place, lowered to the middle of the 46-pixel buttons.
  ImGui::SameLine(x0 + width - 210);
  if (!snap.is_host) {
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y + (46 - ImGui::GetTextLineHeight()) * 0.5f);
    text(dim(theme), "Waiting for the host to start…");
    return;
  }
  const bool can = np_lobby_can_play(snap);
  if (neon_cta("##lobby_play", "PLAY", ImVec2(210, 46), can, true)) np_host_start_match(model);
  launcher_journal_item("PLAY");
  // Explains why PLAY is not available. Fewer than two seated players is named first; with two or
  // more, the mods are given as the reason.
  if (!can)
    launcher_tooltip(snap.seated < 2 ? "Waiting for another player to join"
                                     : "Waiting for every player to install this lobby's mods");
}
