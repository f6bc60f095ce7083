// Netplay operations over the game's service table. Texts from the service are copied at once
// with control characters removed and are only ever arguments of "%s".
#include "launcher/netplay/launcher_netplay.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_io.h"
#include "launcher/model/launcher_mod_callbacks.h"
#include "launcher/mods/launcher_mod_visibility.h"
#include "launcher/model/launcher_model.h"
#include "launcher/util/launcher_text.h"
#include "launcher/netplay/launcher_udp_port.h"
#include "launcher/netplay/recomp_moderation.h"

namespace {

// Our own texts and ones already cleaned; never a format.
template <size_t N>
void put(char (&out)[N], const char* text) {
  // N is deduced from the destination array, so the capacity follows the field's type and a plain
  // pointer does not compile here.
  launcher_text_copy_clean(out, N, text);
}
// Runs the same copy as put. The second name marks the call sites whose text comes from outside,
// such as service replies, address records and the settings file.
template <size_t N>
void put_clean(char (&out)[N], const char* text) {
  launcher_text_copy_clean(out, N, text);
}

// A null text counts as no match; prefix must not be null. strncmp stops at the terminator, so a
// text shorter than the prefix is handled too.
bool starts_with(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Seconds on the steady clock, which does not jump when the system time is changed. The zero point
// is arbitrary, so only differences between two readings mean anything.
double real_clock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// The timers below are all measured through this pointer, so np_set_clock can replace time for the
// whole unit.
double (*g_clock)() = real_clock;

// Pushed blocked-accounts text of this connection (process-wide).
std::string g_pushed_blocks;
// Kept apart from the text because an empty block list is a valid push: an empty g_pushed_blocks
// alone could not tell "sent empty" from "nothing sent yet".
bool g_blocks_pushed = false;
// True once np_lobby_settings_refresh has read the service's values; while it is true the host's
// copy in the model is no longer overwritten.
bool g_lobby_settings_synced = false;
// Clock time until which incoming swap requests are declined without asking; 0 means no such
// period.
double g_swap_decline_until = 0;
// Start of the running saved sign-in check, with 0 meaning that none is being timed.
// g_sign_in_waiting_since uses the same convention for the sign-in page.
double g_sign_in_check_since = 0;
double g_sign_in_waiting_since = 0;
// Holds failures of np_host_create other than a refused lobby name, which goes to
// model->np_host_error instead.
char g_host_create_error[160];

// Keeps the game's player count within 2 to 8: a count of 1 gives 2, and 12 gives 8. The model
// must not be null.
int clamp_players(const LauncherModel* model) { return std::clamp(int(model->players), 2, 8); }

// A text slot read at once; empty when the slot is missing.
const char* text_of(const char* (*slot)(void*), void* user) {
  // A slot that exists may still return null; both cases become an empty string, so callers can
  // copy the result without a check.
  const char* t = slot ? slot(user) : nullptr;
  return t ? t : "";
}

}  // namespace

bool np_usable(const LauncherModel* model) { return model && model->netplay_enabled && model->netplay; }

// Folds three conditions (a model, netplay enabled, a table) into one pointer test. A non-null
// table still has optional slots, so each slot is tested before it is called.
const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* model) {
  return np_usable(model) ? model->netplay : nullptr;
}

double np_now() { return g_clock(); }
// Null restores the steady clock. Start times already stored are not converted, so they are
// compared with the new clock from then on.
void np_set_clock(double (*clock)()) { g_clock = clock ? clock : real_clock; }

// Prefers the account name while signed in and falls back to the saved player name; the result may
// be empty. It points either at a static buffer that the next call overwrites or into the model,
// so copy it to keep it.
const char* np_effective_name(const LauncherModel* model) {
  if (!model) return "";
  if (const auto* t = np_table(model)) {
    if (t->sign_in_state && t->sign_in_state(t->user_data) == 2 && t->account_name) {
      // The service's text is only read here, never kept.
      static char account[64];
      put_clean(account, t->account_name(t->user_data));
      // An account name that is empty after cleaning falls through to the saved name.
      if (account[0]) return account;
    }
  }
  return model->settings.netplay_player_name;
}

// Can be called repeatedly: it connects only when no connection exists or is under way, but asks
// for the lobby list each time.
void np_connect_and_list(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return;
  void* u = t->user_data;
  // The name is set before connect, so the service already has it when the connection starts.
  if (t->set_player_name && model->settings.netplay_player_name[0])
    t->set_player_name(u, model->settings.netplay_player_name);
  // Both states are read before connect is called, so the status text below describes the link as
  // it was on entry.
  const bool connected = t->is_connected && t->is_connected(u);
  const bool connecting = t->is_connecting && t->is_connecting(u);
  if (!connecting && !connected && t->connect) t->connect(u);
  if (t->request_lobby_list) t->request_lobby_list(u);
  model->np_list_requested = 1;
  if (!connected) put(model->np_status, "Connecting to lobby server…");
}

// Rebuilds the address list from nothing, then selects one entry as both the shown and the
// preferred address. The earlier choice is matched by text, because an index may point at another
// address after the rebuild.
void np_refresh_host_ip(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return;
  void* u = t->user_data;
  model->np_address_count = 0;
  std::memset(model->np_addresses, 0, sizeof model->np_addresses);
  auto add = [&](const char* address, const char* label) {
    // Empty addresses and those beyond the eighth are dropped without a message.
    if (!address[0] || model->np_address_count >= 8) return;
    // The same address may be reported twice; the first one keeps its place and its label.
    for (int i = 0; i < model->np_address_count; ++i)
      if (std::strcmp(model->np_addresses[i].address, address) == 0) return;
    LauncherNpAddress& a = model->np_addresses[model->np_address_count++];
    put_clean(a.address, address);
    put_clean(a.label, label);
  };
  if (t->host_address) {
    // Indices are probed in order and the first refusal ends the list, so the count need not be
    // known beforehand.
    for (int i = 0; i < 8; ++i) {
      RecompLauncherCNetplayHostAddress rec;
      std::memset(&rec, 0, sizeof rec);
      if (!t->host_address(u, i, &rec)) break;
      // The service fills these arrays, so the last byte is forced to a terminator before they are
      // read as strings.
      rec.address[63] = rec.label[63] = '\0';
      char address[64];
      put_clean(address, rec.address);
      add(address, rec.label);
    }
  }
  // Asked only when the indexed list gave nothing usable, so a single local address is never added
  // beside better labelled ones.
  if (model->np_address_count == 0 && t->local_address) {
    char buf[64] = {};
    if (t->local_address(u, buf, sizeof buf)) {
      buf[63] = '\0';
      char address[64];
      put_clean(address, buf);
      add(address, "Local network");
    }
  }
  // np_preferred_ip is left alone here, so a later refresh can pick the same address again once it
  // returns. np_host_can_create refuses the "Unavailable" text.
  if (model->np_address_count == 0) {
    put(model->np_host_address, "Unavailable");
    return;
  }
  // The saved preference wins over the address now shown. With entries A and B and a preference of
  // B, entry 1 is chosen; with a preference of C nothing matches, entry 0 is chosen and A replaces
  // C as the preference.
  const char* wanted = model->np_preferred_ip[0] ? model->np_preferred_ip : model->np_host_address;
  int chosen = 0;
  for (int i = 0; i < model->np_address_count; ++i)
    if (std::strcmp(model->np_addresses[i].address, wanted) == 0) {
      chosen = i;
      break;
    }
  char address[64];
  put(address, model->np_addresses[chosen].address);
  put(model->np_host_address, address);
  put(model->np_preferred_ip, address);
}

// Takes one pending error code from the service, turns it into a status text or reopens the window
// that can correct it, and then clears it.
void np_ingest_last_error(LauncherModel* model, const RecompLauncherCNetplayCallbacks* table) {
  if (!model || !table || !table->last_error) return;
  void* u = table->user_data;
  char code[96];
  // Copied into a local first, so the later calls into the service cannot change the code while it
  // is being compared.
  put_clean(code, table->last_error(u));
  // No pending error: the current status line stays as it is.
  if (!code[0]) return;
  // Codes missing from this table are still shown, as "Lobby error: " followed by the code. The
  // three codes that need more than a status text are handled before the lookup.
  static const struct {
    const char* code;
    const char* text;
  } kTexts[] = {
      {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "Need two players before starting."},
      {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
      {"relay_unavailable",
       "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
      {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "Only the host can start the match."},
      {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy brantlow main."},
      {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "Game version does not match the lobby."},
      {"game_mismatch", "This lobby is for a different game."},
      {"peer_needs_mods",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
  };
  // The refused name is erased so that it is not sent again by np_connect_and_list, and the name
  // window opens to ask for another.
  if (std::strcmp(code, "name_rejected") == 0) {
    model->settings.netplay_player_name[0] = '\0';
    put(model->np_name_error, "That name can't be used. Please pick another one.");
    model->np_name_open = 1;
    model->np_name_prompted = 1;
  } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
    // The host window is opened again with the error in it, since the lobby name is edited there.
    model->np_host_open = 1;
    put(model->np_host_error, "That lobby name can't be used. Please rename the lobby.");
  } else if (std::strcmp(code, "cooldown") == 0) {
    char message[128];
    put_clean(message, text_of(table->matchmaking_message, u));
    std::snprintf(model->np_status, sizeof model->np_status, "Matchmaking: %s",
                  message[0] ? message : "Cooldown For Declining");
  } else {
    const char* text = nullptr;
    for (const auto& e : kTexts)
      if (std::strcmp(code, e.code) == 0) text = e.text;
    if (text)
      put(model->np_status, text);
    else
      std::snprintf(model->np_status, sizeof model->np_status, "Lobby error: %s", code);
  }
  // Cleared last, after the text is in place; a code left pending would be reported again by the
  // next call.
  if (table->clear_last_error) table->clear_last_error(u);
}

// Sends the list only while connected and only when it differs from the last one sent, so it can
// be called often. Edits made offline go out with the first call after connecting.
void np_push_blocks(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t || !t->set_blocked_accounts) return;
  void* u = t->user_data;
  // Sized from the list itself: 512 ids of 40 characters need about 20 KiB, and a cut list
  // would let the matchmaker pair the user with players they blocked.
  std::string text(size_t(recomp_moderation_blocked_list(nullptr, 0)) + 1, '\0');
  // The first call measured the text and one character was added for the terminator. Trimming to
  // the returned length removes that padding, which would otherwise make the comparison with
  // g_pushed_blocks fail.
  text.resize(recomp_moderation_blocked_list(text.data(), text.size()));
  if (t->is_connected && t->is_connected(u)) {
    if (g_blocks_pushed && g_pushed_blocks == text) return;
    g_pushed_blocks = text;
    g_blocks_pushed = true;
    t->set_blocked_accounts(u, text.c_str());
  } else {
    // What was sent belonged to the lost connection, so it is forgotten and the next connection
    // gets the full list again, even if it did not change.
    g_blocks_pushed = false;
    g_pushed_blocks.clear();
  }
}

// After this, the next np_push_blocks on a live connection sends the list even when it is
// unchanged.
void np_reset_pushed_blocks() {
  g_blocks_pushed = false;
  g_pushed_blocks.clear();
}

// A null id is passed as an empty string, the value np_automatch_action uses when there is no
// choice of queues to show.
void np_automatch_queue(LauncherModel* model, const char* queue_id) {
  const auto* t = np_table(model);
  if (!t || !t->join_automatch) return;
  void* u = t->user_data;
  if (t->join_automatch(u, queue_id ? queue_id : "") == 0) {
    model->np_status[0] = '\0';
    return;
  }
  char message[160];
  // The service's own reason is preferred; the general text appears only when it gives none.
  put_clean(message, text_of(t->matchmaking_message, u));
  put(model->np_status, message[0] ? message : "Could not join the automatch queue.");
}

namespace {

// After a successful join: the LAN flag and address from the lobby id, the remembered seats.
void joined(LauncherModel* model, const RecompLauncherCNetplayLobby& lobby) {
  // The four characters of the prefix are skipped: an id of "lan:HOST:7777" leaves "HOST:7777" as
  // the LAN address.
  if (starts_with(lobby.id, "lan:")) {
    model->np_lan_lobby = 1;
    put_clean(model->np_lan_address, lobby.id + 4);
  } else {
    model->np_lan_lobby = 0;
    model->np_lan_address[0] = '\0';
  }
  // A lobby that reports 0 or 1 players has no usable size, so the game's own count is used: 0
  // reported with a 4-player game gives 4 seats.
  model->np_seats = lobby.max_players > 1 ? lobby.max_players : clamp_players(model);
}

// Reads the lobby at the selected index afresh from the service. The record is zeroed first, so a
// failed read leaves an empty record and not old data.
bool read_selected_lobby(LauncherModel* model, RecompLauncherCNetplayLobby* lobby) {
  const auto* t = np_table(model);
  std::memset(lobby, 0, sizeof *lobby);
  if (!t || !t->get_lobby || !t->get_lobby(t->user_data, model->np_selected_lobby, lobby)) return false;
  // The id and the name are later used as C strings, so both are terminated whatever the service
  // wrote.
  lobby->id[sizeof lobby->id - 1] = '\0';
  lobby->name[sizeof lobby->name - 1] = '\0';
  return true;
}

}  // namespace

// Joins an open lobby directly and hands a locked one to the password window. The switch to the
// room page is left to np_follow_lobby_view.
void np_join_selected(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return;
  if (model->np_selected_lobby < 0) {
    put(model->np_status, "Select a lobby from the server list.");
    return;
  }
  RecompLauncherCNetplayLobby lobby;
  if (!read_selected_lobby(model, &lobby)) {
    put(model->np_status, "Selected lobby is no longer available.");
    return;
  }
  // No join is tried without a password. The old password is wiped and np_join_with_password
  // continues from the window.
  if (lobby.locked) {
    model->np_join_password[0] = '\0';
    model->np_join_password_open = 1;
    return;
  }
  if (!t->join_lobby) return;
  char bind[64];
  // The local UDP endpoint must be ready before the join, because it is passed to the service as
  // part of the call.
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    put(model->np_status, "No free UDP port near 7778. Try again.");
    return;
  }
  const int rc = t->join_lobby(t->user_data, &lobby, "", bind);
  // The join result -3 means that nothing answered at a LAN or direct address, which deserves a
  // different hint from a refusal.
  if (rc == -3) {
    put(model->np_status, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    return;
  }
  if (rc != 0) {
    put(model->np_status, "Could not join lobby.");
    return;
  }
  joined(model, lobby);
}

// Turns the service's start record into a launch. Without a valid record it does nothing, so it
// may be called before the match is ready.
void np_try_launch(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t || !t->get_match_start) return;
  void* u = t->user_data;
  RecompLauncherCNetplayMatchStart start;
  std::memset(&start, 0, sizeof start);
  if (!t->get_match_start(u, &start) || start.valid == 0) return;
  const RecompLauncherCModCallbacks* mods = model->mods;
  // Mods are applied before the start is confirmed. If that fails, nothing is confirmed, no exit
  // is requested and the user sees the reason.
  if (mods && mods->apply_for_netplay && !mods->apply_for_netplay(mods->user_data, launcher_model_rom_path(model))) {
    launcher_mod_failure_status(mods, model->mod_status, sizeof model->mod_status);
    put(model->np_status, (std::string("Cannot start: ") + model->mod_status).c_str());
    return;
  }
  // The settings carry the record as raw bytes, so a size difference has to stop the build;
  // otherwise the copy would cut it short or overrun.
  static_assert(sizeof start == sizeof model->settings.netplay_match_start);
  std::memcpy(model->settings.netplay_match_start, &start, sizeof start);
  // Confirmed only after the record is stored. exit_action comes last, so each early return above
  // leaves it unchanged.
  if (t->confirm_match_start) t->confirm_match_start(u);
  model->exit_action = 1;
}

void np_save_network_settings(LauncherModel* model) {
  if (!model) return;
  // The error_code overload does not throw. An existing directory is no error, and a real failure
  // shows up as a failed write below.
  std::error_code ec;
  std::filesystem::create_directories("saves/netplay", ec);
  // One key=value pair per line, the form np_load_network_settings reads back. Keys must stay the
  // same in both functions.
  std::string text;
  text += "lobby_url=";
  text += model->np_lobby_url;
  text += "\npreferred_ip=";
  text += model->np_preferred_ip[0] ? model->np_preferred_ip : model->np_host_address;
  text += "\npreferred_port=";
  text += model->np_port_text;
  text += "\n";
  // A failure is silent: the settings are only a convenience for the next run.
  (void)halvern::write_file_atomic(kNpNetworkSettingsPath, text.data(), text.size());
}

// Returns 1 only when the file was read. The host addresses are refreshed in either case, so the
// model is usable without a settings file.
int np_load_network_settings(LauncherModel* model, const char* path) {
  if (!model) return 0;
  std::string data;
  const bool read =
      halvern::read_regular_file(path ? path : "", halvern::kMaxConfigFileBytes, data) == halvern::FileRead::Ok;
  if (read) {
    size_t pos = 0;
    while (pos < data.size()) {
      size_t end = pos;
      while (end < data.size() && data[end] != '\n') ++end;
      // At most 319 characters of a line are kept. The position still moves past the whole line,
      // so the rest of a long one is not taken for a new entry.
      std::string line = data.substr(pos, std::min<size_t>(end - pos, 319));
      pos = end + 1;
      // Removes the carriage return of files saved with Windows line ends, which would otherwise
      // become part of the value.
      if (const size_t cr = line.find('\r'); cr != std::string::npos) line.resize(cr);
      // Split at the first equals sign, so a URL that contains further ones stays whole.
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      // An empty value keeps what the model already has, such as a default URL.
      if (value.empty()) continue;
      if (key == "lobby_url") {
        put_clean(model->np_lobby_url, value.c_str());
      } else if (key == "preferred_ip") {
        // Both fields are set, so np_refresh_host_ip at the end looks for this address and keeps
        // it if the machine still has it.
        put_clean(model->np_host_address, value.c_str());
        put_clean(model->np_preferred_ip, value.c_str());
      } else if (key == "preferred_port") {
        put_clean(model->np_port_text, value.c_str());
      }
    }
    const auto* t = np_table(model);
    if (t && model->np_lobby_url[0] && t->set_lobby_server_url) t->set_lobby_server_url(t->user_data, model->np_lobby_url);
  }
  // Must follow the parsing: before it, the saved preference would not be known and the first
  // address would be selected.
  np_refresh_host_ip(model);
  return read ? 1 : 0;
}

// The service's answer wins when it can give one; the LAN flag only stands in for a missing
// in_lobby slot.
bool np_in_lobby(const LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return false;
  if (t->in_lobby) return t->in_lobby(t->user_data) != 0;
  return model->np_lan_lobby != 0;
}

// Keeps the page in step with the lobby state. It acts only on a change, so repeated calls while
// nothing changes do not reset the page or its settings.
void np_follow_lobby_view(LauncherModel* model) {
  if (!np_usable(model)) return;
  const bool in = np_in_lobby(model);
  if (in && model->view != 7) {
    launcher_model_set_view(model, 7);
    // A new room has its own settings, so even a host reads them once again.
    g_lobby_settings_synced = false;
    model->np_public_ip_fetched = 0;  // each lobby asks for the public address again
  } else if (!in && model->view == 7) {
    // Reached when the lobby ended without np_leave_lobby, for example because the host closed it.
    // The room's leftovers are cleared before the list page, view 3, is shown.
    model->np_lan_lobby = 0;
    model->np_lobby_settings_open = 0;
    model->np_public_ip_fetched = 0;
    g_lobby_settings_synced = false;
    launcher_model_set_view(model, 3);
    model->np_list_requested = 0;
  }
}

// Leaves on the user's request and changes the page at once. If the service still reports a lobby
// afterwards, np_follow_lobby_view goes back to view 7. The settings flag needs no reset here
// because entering a room clears it.
void np_leave_lobby(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return;
  model->np_lan_lobby = 0;
  model->np_lobby_settings_open = 0;
  model->np_seats = 0;
  model->np_public_ip_fetched = 0;
  if (t->leave_lobby) t->leave_lobby(t->user_data);
  launcher_model_set_view(model, 3);
  model->np_list_requested = 0;
}

void np_rearm_lobby_settings() { g_lobby_settings_synced = false; }
bool np_lobby_settings_synced() { return g_lobby_settings_synced; }

// Mode 1 is LAN and mode 2 is online. No connection is started here; marking the list as not
// requested lets the page ask for it anew.
void np_choose_lan(LauncherModel* model) {
  if (!model) return;
  model->np_mode = 1;
  model->np_list_requested = 0;
  model->np_status[0] = '\0';
  launcher_model_set_view(model, 3);
}

namespace {
// Sets only the mode, the text and the page. The connection itself is made by np_connect_and_list.
void go_online(LauncherModel* model) {
  model->np_mode = 2;
  model->np_list_requested = 0;
  put(model->np_status, "Connecting to lobby server…");
  launcher_model_set_view(model, 3);
}
}  // namespace

// A true result also proves that the table, sign_in_state and begin_sign_in exist, so callers may
// then use model->netplay without testing them again.
bool np_sign_in_offered(const LauncherModel* model) {
  const auto* t = np_table(model);
  return t && t->sign_in_state && t->begin_sign_in && t->sign_in_available && t->sign_in_available(t->user_data);
}

void np_choose_online(LauncherModel* model) {
  if (!model) return;
  if (!np_sign_in_offered(model)) {
    go_online(model);
    return;
  }
  const auto* t = model->netplay;
  // State 2 is signed in. Any other state leads to view 9, the sign-in page, which
  // np_sign_in_page_poll leaves once the sign-in succeeds.
  if (t->sign_in_state(t->user_data) == 2)
    go_online(model);
  else
    launcher_model_set_view(model, 9);
}

NpOnlineCard np_online_card(const LauncherModel* model) {
  static const char* kGuest =
      "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
  static const char* kSignIn =
      "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
  NpOnlineCard card{true, false, false, kSignIn};
  if (!np_sign_in_offered(model)) {
    // Stops the timer whenever no check is running, so a later check gets its full five seconds.
    g_sign_in_check_since = 0;
    card.text = kGuest;
    return card;
  }
  const auto* t = model->netplay;
  if (t->sign_in_state(t->user_data) != 1) {
    g_sign_in_check_since = 0;
    return card;
  }
  const double now = np_now();
  if (g_sign_in_check_since == 0) g_sign_in_check_since = now;
  card.checking = true;
  // The card is blocked for at most five seconds. With a check begun at 100.0 it is disabled at
  // 104.9; at 105.0 it can be clicked again with still_checking set, so a check that hangs does
  // not lock the user out.
  if (now - g_sign_in_check_since < 5.0) {
    card.enabled = false;
    card.text = "Checking your saved sign-in…";
  } else {
    card.still_checking = true;
  }
  return card;
}

// Drives the sign-in page and returns 1 on the call that finds the user signed in and switches to
// the online list; otherwise 0.
int np_sign_in_page_poll(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return 0;
  // Polled before the state is read, so a sign-in completed by this poll is noticed in the same
  // call.
  if (t->poll) t->poll(t->user_data);
  const int state = t->sign_in_state ? t->sign_in_state(t->user_data) : 0;
  if (state == 2) {
    model->np_mode = 2;
    model->np_list_requested = 0;
    put(model->np_status, "Connecting to lobby server…");
    launcher_model_set_view(model, 3);
    g_sign_in_waiting_since = 0;
    return 1;
  }
  if (state == 1) {
    // Set only on the first poll that finds a sign-in in progress; setting it each time would hold
    // the waiting time at zero.
    if (g_sign_in_waiting_since == 0) g_sign_in_waiting_since = np_now();
  } else {
    g_sign_in_waiting_since = 0;
  }
  return 0;
}

double np_sign_in_wait_seconds() { return g_sign_in_waiting_since == 0 ? 0 : np_now() - g_sign_in_waiting_since; }

// Restarts the waiting time for the new attempt. If the attempt does not get under way, the next
// np_sign_in_page_poll sets the time back to 0.
void np_sign_in_retry(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t || !t->begin_sign_in) return;
  t->begin_sign_in(t->user_data);
  g_sign_in_waiting_since = np_now();
}

void np_open_name_modal(LauncherModel* model) {
  if (!model) return;
  put(model->np_name_edit, np_effective_name(model));
  model->np_name_error[0] = '\0';
  model->np_name_open = 1;
}

// Drops what was typed and closes the window. A user who still has no name cannot stay in netplay,
// so that case also returns to view 0 and clears the prompted flag.
void np_name_modal_cancel(LauncherModel* model) {
  if (!model) return;
  put(model->np_name_edit, np_effective_name(model));
  model->np_name_error[0] = '\0';
  if (model->np_name_edit[0]) {
    model->np_name_open = 0;
  } else {
    model->np_name_open = 0;
    model->np_name_prompted = 0;
    launcher_model_set_view(model, 0);
  }
}

// Stricter than the test in np_effective_name: the server must also offer sign-in at the moment.
bool np_name_modal_signed_in(const LauncherModel* model) {
  const auto* t = np_table(model);
  return t && t->sign_in_state && t->sign_in_available && t->sign_in_available(t->user_data) &&
         t->sign_in_state(t->user_data) == 2;
}

// Saves to the account when signed in, otherwise to the local settings. On a refusal the window
// stays open with the error and neither name in the model changes.
bool np_name_modal_save(LauncherModel* model) {
  if (!model || !model->np_name_edit[0]) return false;
  const auto* t = np_table(model);
  void* u = t ? t->user_data : nullptr;
  // A non-zero result means that the name is refused. Without a validator any non-empty name
  // passes this step.
  if (t && t->validate_name && t->validate_name(u, model->np_name_edit)) {
    put(model->np_name_error, "That name can't be used. Please pick another one.");
    return false;
  }
  if (np_name_modal_signed_in(model)) {
    // The account keeps the name here; the saved guest name in the settings is not replaced.
    if (t->set_account_name && t->set_account_name(u, model->np_name_edit)) {
      put(model->np_name_error, "That name can't be used. Please pick another one.");
      return false;
    }
    if (t->set_player_name) t->set_player_name(u, model->np_name_edit);
  } else {
    // Built from the old name before it is overwritten, since it is needed to recognise an
    // untouched default lobby name.
    char old_default[96];
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", model->settings.netplay_player_name);
    char text[64];
    put(text, model->np_name_edit);
    put(model->settings.netplay_player_name, text);
    // A lobby name the user chose is kept. On a change from Ann to Bob, "Ann's Lobby" or an empty
    // name becomes "Bob's Lobby", while "Friday Room" stays.
    if (!(model->np_lobby_name[0] && std::strcmp(model->np_lobby_name, old_default) != 0))
      std::snprintf(model->np_lobby_name, sizeof model->np_lobby_name, "%s's Lobby", np_effective_name(model));
    if (t && t->set_player_name) t->set_player_name(u, model->settings.netplay_player_name);
  }
  model->np_name_open = 0;
  model->np_name_error[0] = '\0';
  return true;
}

// Zero means that the sign-in has started, not that it is complete, so the window stays open and
// only the error text is updated.
void np_name_modal_begin_sign_in(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t || !t->begin_sign_in) return;
  if (t->begin_sign_in(t->user_data) != 0) {
    char err[128];
    put_clean(err, text_of(t->sign_in_error, t->user_data));
    put(model->np_name_error, err[0] ? err : "Could not start the sign-in.");
  } else {
    model->np_name_error[0] = '\0';
  }
}

void np_name_modal_sign_out(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t || !t->sign_out) return;
  t->sign_out(t->user_data);
  model->np_name_error[0] = '\0';
}

// Checks the disc and then the name before it opens the host window. A failed check ends the call,
// so the user has to choose hosting again once it is settled.
void np_footer_host(LauncherModel* model) {
  if (!np_usable(model)) return;
  if (!launcher_model_netplay_disc_ok(model)) {
    put(model->np_status, model->disc_info.message[0] ? model->disc_info.message
                                                      : "Mount the supported .cue dump before hosting.");
    return;
  }
  if (!np_effective_name(model)[0]) {
    model->np_name_edit[0] = '\0';
    model->np_name_error[0] = '\0';
    model->np_name_open = 1;
    return;
  }
  model->np_lan_host = model->np_mode == 1 ? 1 : 0;
  // A LAN lobby needs no lobby server, so none is contacted in mode 1.
  if (model->np_mode != 1) np_connect_and_list(model);
  np_refresh_host_ip(model);
  if (!model->np_lobby_name[0])
    std::snprintf(model->np_lobby_name, sizeof model->np_lobby_name, "%s's Lobby", np_effective_name(model));
  // A password from an earlier lobby must not carry over unnoticed into the new one.
  model->np_host_password[0] = '\0';
  model->np_host_open = 1;
}

void np_footer_refresh(LauncherModel* model) {
  if (!np_usable(model)) return;
  np_connect_and_list(model);
  // The selection is an index into the list; after a refresh the same index could name a different
  // lobby.
  model->np_selected_lobby = -1;
}

// Three things decide the button: whether the build has the slot, whether the server offers the
// feature, and the queue state (1 is queued, 2 and 3 are an offer waiting for an answer).
NpAutomatchButton np_automatch_button(const LauncherModel* model) {
  NpAutomatchButton b{};
  const auto* t = np_table(model);
  b.supported = t && t->automatch_available;
  const bool offered = b.supported && t->automatch_available(t->user_data);
  const int state = t && t->automatch_state ? t->automatch_state(t->user_data) : 0;
  b.queued = state == 1;
  const bool offer_waiting = state == 2 || state == 3;
  b.waiting = t && t->automatch_waiting_count ? t->automatch_waiting_count(t->user_data) : 0;
  if (b.queued) {
    // A negative time is shown as zero. 125 seconds become "2:05".
    const int secs = std::max(0, t->automatch_queued_seconds ? t->automatch_queued_seconds(t->user_data) : 0);
    std::snprintf(b.label, sizeof b.label, "⚡ %s %d:%02d", "Queued", secs / 60, secs % 60);
  } else {
    std::snprintf(b.label, sizeof b.label, "⚡ %s", "Automatch");
  }
  // Stays enabled while queued, because the same button then leaves the queue.
  b.enabled = offered && !offer_waiting;
  if (!b.supported)
    b.tooltip = "This build has no automatch support yet";
  else if (!offered)
    b.tooltip = "This lobby server does not offer automatch";
  else if (offer_waiting)
    b.tooltip = "Answer the match offer to continue";
  else if (b.queued)
    b.tooltip = b.waiting > 0 ? "Others are waiting in this queue - click to leave"
                              : "Nobody else is waiting yet - click to leave";
  else
    b.tooltip = "Queue for a match against anyone else waiting";
  return b;
}

// Leaves the queue if queued, opens the picker if there is more than one queue, and otherwise
// joins with an empty id.
void np_automatch_action(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return;
  void* u = t->user_data;
  if (t->automatch_state && t->automatch_state(u) == 1) {
    if (t->leave_automatch) t->leave_automatch(u);
  } else if (t->automatch_queue_count && t->automatch_queue_count(u) > 1) {
    model->np_automatch_open = 1;
  } else {
    np_automatch_queue(model, "");
  }
}

// An empty URL is not accepted and leaves the window open. The service gets the new URL before
// np_connect_and_list, so a connection opened there uses it.
void np_network_settings_save(LauncherModel* model) {
  if (!model || !model->np_lobby_url[0]) return;
  const auto* t = np_table(model);
  if (t && t->set_lobby_server_url) t->set_lobby_server_url(t->user_data, model->np_lobby_url);
  np_save_network_settings(model);
  np_connect_and_list(model);
  model->np_settings_open = 0;
}

void np_network_settings_cancel(LauncherModel* model) {
  if (!model) return;
  const auto* t = np_table(model);
  // The edit field is the model's URL itself, so cancelling restores it from the service's value.
  put_clean(model->np_lobby_url, t ? text_of(t->lobby_server_url, t->user_data) : "");
  model->np_settings_open = 0;
}

bool np_join_with_password(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t || !t->join_lobby) return false;
  RecompLauncherCNetplayLobby lobby;
  // Read again and not remembered from the click, since the list may have changed while the window
  // was open.
  if (!read_selected_lobby(model, &lobby)) return false;
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    put(model->np_status, "No free UDP port near 7778. Try again.");
    return false;
  }
  const int rc = t->join_lobby(t->user_data, &lobby, model->np_join_password, bind);
  if (rc == 0) {
    joined(model, lobby);
    model->np_join_password_open = 0;
    model->np_status[0] = '\0';
    return true;
  }
  // On failure the window and the typed password stay, so the user can correct it. The result -2
  // stands for a wrong password.
  put(model->np_status, rc == -2   ? "Incorrect password."
                        : rc == -3 ? "No LAN/Direct IP lobby at that address."
                                   : "Could not join lobby.");
  return false;
}

// Accepts digits only, with a value from 1 to 65535. The limit is tested after each digit, so a
// very long text ends early and value cannot overflow: "65536" fails at its last digit, while "0"
// passes the loop and fails at the end.
bool np_port_text_valid(const char* text) {
  if (!text || !text[0]) return false;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > 65535) return false;
  }
  return value >= 1;
}

bool np_join_direct_enabled(const LauncherModel* model) {
  return model && model->np_join_host[0] && np_port_text_valid(model->np_join_port);
}

bool np_join_direct(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t || !t->join_lobby || !np_join_direct_enabled(model)) return false;
  RecompLauncherCNetplayLobby lobby;
  // There is no listed lobby to read, so the record is empty except for the id. A "lan:" id
  // carries the address and port in the form that joined() also recognises.
  std::memset(&lobby, 0, sizeof lobby);
  char id[96];
  std::snprintf(id, sizeof id, "lan:%s:%s", model->np_join_host, model->np_join_port);
  put(lobby.id, id);
  char bind[64];
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
    put(model->np_status, "No free UDP port near 7778. Try again.");
    return false;
  }
  const int rc = t->join_lobby(t->user_data, &lobby, model->np_join_password, bind);
  if (rc == 0) {
    model->np_lan_lobby = 1;
    std::snprintf(model->np_lan_address, sizeof model->np_lan_address, "%s:%s", model->np_join_host,
                  model->np_join_port);
    // The made-up record has no player count, so the seats come from the game's own number.
    model->np_seats = clamp_players(model);
    model->np_status[0] = '\0';
    model->np_join_direct_open = 0;
    return true;
  }
  put(model->np_status,
      rc == -2   ? "Incorrect password."
      : rc == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and "
                   "the firewall allows the game port."
                 : "Could not join (lobby full, already started, or game/version mismatch).");
  return false;
}

int np_host_player_limit(const LauncherModel* model) {
  if (!model || model->players < 2) return 2;
  return std::min(int(model->players), 8);
}

bool np_host_can_create(const LauncherModel* model) {
  if (!model || !np_port_text_valid(model->np_port_text)) return false;
  // These two texts are placeholders in the address field, not addresses that guests could reach.
  if (!model->np_host_address[0] || std::strcmp(model->np_host_address, "Unavailable") == 0 ||
      std::strcmp(model->np_host_address, "Detecting...") == 0)
    return false;
  return launcher_model_netplay_disc_ok(model) != 0;
}

const char* np_host_create_error() { return g_host_create_error; }
void np_host_clear_create_error() { g_host_create_error[0] = '\0'; }

// Creates the lobby in a fixed order: name and disc checks, endpoint, free port, settings,
// creation, then saving what was really used. Each failure returns false with the host window
// still open.
bool np_host_create(LauncherModel* model) {
  if (!model) return false;
  const auto* t = np_table(model);
  void* u = t ? t->user_data : nullptr;
  if (t && t->validate_name && model->np_lobby_name[0] && t->validate_name(u, model->np_lobby_name)) {
    put(model->np_host_error, "That lobby name can't be used. Please rename the lobby.");
    return false;
  }
  if (!launcher_model_netplay_disc_ok(model)) {
    put(g_host_create_error, model->disc_info.message[0] ? model->disc_info.message : "Disc TOC not valid for netplay.");
    return false;
  }
  if (!t || !t->create_lobby) return false;
  const bool lan = model->np_lan_host != 0;
  if (!lan) np_connect_and_list(model);
  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", model->np_host_address[0] ? model->np_host_address : "127.0.0.1",
                model->np_port_text[0] ? model->np_port_text : "7777");
  const int port = launcher_endpoint_port(endpoint);
  const char* port_text = model->np_port_text;
  if (!lan) {
    // Online, a busy port is replaced by a free one and the endpoint is rewritten to match. On a
    // LAN the port is kept or refused, because guests who join directly type it themselves.
    const int free_port = launcher_udp_find_free_port(port, 32);
    if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      std::snprintf(g_host_create_error, sizeof g_host_create_error, "No free UDP port near %s. Try again.", port_text);
      return false;
    }
  } else if (!launcher_udp_port_available(port)) {
    std::snprintf(g_host_create_error, sizeof g_host_create_error,
                  "Port %s is already in use. Choose a different port for this LAN lobby.", port_text);
    return false;
  }
  const char* name = model->np_lobby_name[0] ? model->np_lobby_name : "Netplay Lobby";
  // Limited by the game and by the minimum of two: 0 gives 2, and 6 in a 4-player game gives 4.
  // The result is written back so the window shows the real number.
  int max_players = model->np_host_max_players <= 1 ? 2 : model->np_host_max_players;
  max_players = std::min(max_players, clamp_players(model));
  model->np_host_max_players = max_players;
  // Rollback, prediction and delay are handed over before create_lobby, so the room starts with
  // them.
  if (t->set_rollback_enabled) t->set_rollback_enabled(u, model->np_rollback ? 1 : 0);
  if (t->set_input_prediction) t->set_input_prediction(u, model->np_input_prediction);
  if (t->set_input_delay) t->set_input_delay(u, model->np_input_delay);
  const int rc =
      t->create_lobby(u, name, endpoint, model->np_host_password, &model->settings, lan ? 1 : 0, max_players);
  // The port was free when tested but could be taken by the time the lobby opens; -4 reports that
  // case.
  if (rc == -4) {
    std::snprintf(g_host_create_error, sizeof g_host_create_error,
                  lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
                      : "No free UDP port near %s. Try again.",
                  port_text);
    return false;
  }
  if (rc != 0) {
    put(g_host_create_error, "Could not create lobby.");
    return false;
  }
  // Takes the port from the endpoint, not from the typed text: if 7777 was typed and 7779 used,
  // the field now shows 7779 and that value is saved.
  const char* colon = std::strrchr(endpoint, ':');
  put(model->np_port_text, colon ? colon + 1 : "");
  put(model->np_lan_address, endpoint);
  put(model->np_preferred_ip, model->np_host_address);
  np_save_network_settings(model);
  model->np_seats = max_players;
  g_host_create_error[0] = '\0';
  // Without a live server connection the room is treated as a LAN lobby, even if online hosting
  // was chosen.
  if (lan || !t->is_connected || !t->is_connected(u)) model->np_lan_lobby = 1;
  model->np_host_open = 0;
  return true;
}

void np_host_choose_address(LauncherModel* model, int index) {
  // The index comes from the list on screen, which may have shrunk since; an index outside it
  // changes nothing.
  if (!model || index < 0 || index >= model->np_address_count) return;
  char address[64];
  put(address, model->np_addresses[index].address);
  put(model->np_host_address, address);
  put(model->np_preferred_ip, address);
  np_save_network_settings(model);
}

// Without rollback the ping is divided by 33, rounded up, and 3 is added: 100 ms gives 4 + 3 = 7.
// An unknown ping gives 4, and the result stops at 20. With rollback, fixed steps from 3 to 10
// apply.
int np_auto_input_delay(int max_ping_ms, bool rollback) {
  if (!rollback) {
    if (max_ping_ms <= 0) return 4;
    return std::min((max_ping_ms + 32) / 33 + 3, 20);
  }
  if (max_ping_ms < 50) return 3;
  if (max_ping_ms < 80) return 4;
  if (max_ping_ms < 120) return 6;
  if (max_ping_ms < 160) return 7;
  if (max_ping_ms < 200) return 8;
  // This step includes its upper bound, unlike those above: 259 ms gives 9 and 260 ms gives 10.
  if (max_ping_ms <= 259) return 9;
  return 10;
}

// Four frames above the delay, within 6 to 16: a delay of 3 gives 7, a delay of 1 counts as 2 and
// gives 6, and 20 is cut to 16.
int np_auto_input_prediction(int delay) { return std::min(std::max(delay, 2) + 4, 16); }

bool np_lobby_can_play(const LobbySnapshot& s) { return s.seated >= 2 && s.missing_mods == 0; }

void np_host_start_match(LauncherModel* model) {
  const auto* t = np_table(model);
  if (!t) return;
  void* u = t->user_data;
  if (t->set_rollback_enabled) t->set_rollback_enabled(u, model->np_rollback ? 1 : 0);
  int max_ping = 0;
  const int members = t->member_count ? t->member_count(u) : 0;
  for (int i = 0; i < members && t->get_member; ++i) {
    RecompLauncherCNetplayMember m;
    std::memset(&m, 0, sizeof m);
    // The slowest seated player decides, since the delay must suit everyone who plays. Spectators
    // do not count.
    if (t->get_member(u, i, &m) && !m.spectator) max_ping = std::max(max_ping, int(m.latency_ms));
  }
  // A delay set by hand is not touched.
  if (!model->np_manual_delay && t->set_input_delay) {
    model->np_input_delay = np_auto_input_delay(max_ping, model->np_rollback);
    t->set_input_delay(u, model->np_input_delay);
  }
  // Follows the delay because it is derived from it. With rollback and a worst ping of 100 ms, the
  // delay becomes 6 and the prediction 10.
  if (model->np_rollback && !model->np_manual_prediction && t->set_input_prediction) {
    model->np_input_prediction = np_auto_input_prediction(model->np_input_delay);
    t->set_input_prediction(u, model->np_input_prediction);
  }
  if (t->set_start_flag) t->set_start_flag(u, t->start_flag_query ? (t->start_flag_query(u) == 0 ? 1 : 0) : 1);
  if (!t->start_match || t->start_match(u, &model->settings) != 0) {
    put(model->np_status, "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  model->np_status[0] = '\0';
  // The start record may be there at once; otherwise the status says so and a later np_try_launch
  // takes it up.
  if (t->match_start_ready && t->match_start_ready(u))
    np_try_launch(model);
  else
    put(model->np_status, "Starting match…");
}

void np_lobby_settings_refresh(LauncherModel* model, bool host) {
  const auto* t = np_table(model);
  if (!t) return;
  // A guest follows the service on each call. The host reads once per room, so later reads do not
  // undo changes being made in the settings window.
  if (host && g_lobby_settings_synced) return;
  void* u = t->user_data;
  // The same ranges as in the two commit functions, so a value from the service cannot fall
  // outside what can be set here.
  if (t->input_delay) model->np_input_delay = std::clamp(t->input_delay(u), 2, 20);
  if (t->input_prediction) model->np_input_prediction = std::clamp(t->input_prediction(u), 2, 16);
  if (t->rollback_enabled) model->np_rollback = t->rollback_enabled(u) ? 1 : 0;
  if (!model->np_lan_lobby) {
    // Asked as the service expects; no page reads the answers.
    if (t->room_flag_a) (void)t->room_flag_a(u);
    if (t->room_flag_b) (void)t->room_flag_b(u);
  }
  g_lobby_settings_synced = true;
}

void np_commit_input_delay(LauncherModel* model, int frames) {
  if (!model) return;
  // The clamped value is both kept and sent, so the page and the service agree: 500 becomes 20.
  // Without a table it is still kept in the model.
  model->np_input_delay = std::clamp(frames, 2, 20);
  const auto* t = np_table(model);
  if (t && t->set_input_delay) t->set_input_delay(t->user_data, model->np_input_delay);
}

void np_commit_input_prediction(LauncherModel* model, int frames) {
  if (!model) return;
  model->np_input_prediction = std::clamp(frames, 2, 16);
  const auto* t = np_table(model);
  if (t && t->set_input_prediction) t->set_input_prediction(t->user_data, model->np_input_prediction);
}

// Splits at the last colon: "HOST:7800" gives "HOST" and "7800". Without a colon the whole text is
// the address and the port is 7777. At most 63 and 15 characters are written, and an output of
// size 0 is not touched.
void np_split_lan_address(const char* text, char* address, size_t address_size, char* port, size_t port_size) {
  const std::string s = text ? text : "";
  const size_t colon = s.rfind(':');
  const std::string a = colon == std::string::npos ? s : s.substr(0, colon);
  const std::string p = colon == std::string::npos ? "7777" : s.substr(colon + 1);
  if (address_size) std::snprintf(address, std::min<size_t>(address_size, 64), "%s", a.c_str());
  if (port_size) std::snprintf(port, std::min<size_t>(port_size, 16), "%s", p.c_str());
}

// Asks once per room. A failure counts as an answer too and stays "Unavailable" until entering or
// leaving a room clears the flag, so a page can call this repeatedly without repeating the
// request.
void np_fetch_public_ip(LauncherModel* model) {
  if (!model || model->np_public_ip_fetched) return;
  const auto* t = np_table(model);
  char buf[64] = {};
  if (t && t->public_address && t->public_address(t->user_data, buf, sizeof buf)) buf[63] = '\0';
  else buf[0] = '\0';
  put_clean(model->np_public_ip, buf);
  if (!model->np_public_ip[0]) put(model->np_public_ip, "Unavailable");
  model->np_public_ip_fetched = 1;
}

bool np_row_draggable(const LauncherModel* model, const LobbySeatView& view, int row, bool user_is_host) {
  const auto* t = np_table(model);
  if (!t || row < 0 || row >= view.rows || !view.present[row]) return false;
  // A host may drag anyone who is present; others may drag only their own row, and only if the
  // service can move or swap it.
  if (user_is_host && t->move_member) return true;
  return view.members[row].self && (t->move_self || t->request_swap);
}

// Resolves a drop in one of three ways: the host moves a member directly, the user asks the
// occupant to swap, or the user moves to an empty seat. The lists on screen are not changed here;
// they follow the service.
void np_lobby_drop(LauncherModel* model, const LobbySeatView* views, int view_count, int target_view, int target_row,
                   int dragged_slot, bool user_is_host) {
  const auto* t = np_table(model);
  if (!t || !views || target_view < 0 || target_view >= view_count) return;
  void* u = t->user_data;
  const LobbySeatView& tv = views[target_view];
  if (target_row < 0 || target_row >= tv.rows) return;
  // Seats are numbered across all tables: row 2 of a table whose first slot is 8 is slot 10, shown
  // to the user as 3 with that table's prefix.
  const int target_slot = tv.first_slot + target_row;
  const int shown = target_row + 1;
  const char* prefix = tv.label_prefix ? tv.label_prefix : "";

  const LobbySeatView* from = nullptr;
  const RecompLauncherCNetplayMember* dragged = nullptr;
  for (int v = 0; v < view_count && !dragged; ++v) {
    // The dragged slot may belong to any table, so its offset is tried against each one until it
    // falls within the rows.
    const int row = dragged_slot - views[v].first_slot;
    if (row >= 0 && row < views[v].rows) {
      from = &views[v];
      dragged = &views[v].members[row];
    }
  }
  if (!dragged || dragged_slot == target_slot) return;

  const bool target_present = tv.present[target_row] != 0;
  const RecompLauncherCNetplayMember& target = tv.members[target_row];
  const bool can_spectate = t->host_can_spectate && t->host_can_spectate(u);
  // Member names come from peers: cleaned before they reach the status line.
  char dragged_name[64], target_name[64];
  put_clean(dragged_name, dragged->name);
  put_clean(target_name, target.name);
  // Calls move_member without a test, so each use below checks the slot first.
  auto move = [&] {
    if (t->move_member(u, dragged_slot, target_slot) != 0)
      std::snprintf(model->np_status, sizeof model->np_status, "Could not move %s to %s%d.", dragged_name, prefix,
                    shown);
  };

  // Another person's row can be moved only by the host; for anyone else the drop is ignored.
  if (!dragged->self) {
    if (user_is_host && t->move_member) move();
    return;
  }
  // The host's own move into or out of the spectator table can decide whether the match can run,
  // so it depends on host_can_spectate.
  if (user_is_host && (from->spectator_table || tv.spectator_table)) {
    if (can_spectate && t->move_member) {
      move();
      return;
    }
    // Only the way into the spectator table is refused here. A host coming back to a player seat
    // continues with the request path below.
    if (tv.spectator_table && !can_spectate) {
      std::snprintf(model->np_status, sizeof model->np_status, "%s",
                    "This room cannot run the match with the host in the spectator table.");
      return;
    }
  } else if (!user_is_host && from->spectator_table && target_present && target.host && !can_spectate) {
    std::snprintf(model->np_status, sizeof model->np_status, "%s",
                  "This room cannot run the match with the host in the spectator table.");
    return;
  }

  // Request path.
  if (target_present) {
    // This only asks. The occupant sees the request through np_swap_request_poll, and the seats
    // change if they agree.
    if (t->request_swap) {
      if (t->request_swap(u, target_slot) != 0)
        std::snprintf(model->np_status, sizeof model->np_status, "Could not ask %s to swap seats.", target_name);
    } else if (from->spectator_table || tv.spectator_table) {
      std::snprintf(model->np_status, sizeof model->np_status, "%s%d is taken.", prefix, shown);
    }
    return;
  }
  // An empty seat needs nobody's consent, but the move can still be refused.
  if (!t->move_self || t->move_self(u, target_slot) != 0)
    std::snprintf(model->np_status, sizeof model->np_status, "Could not move to %s%d (seat refused by the host).",
                  prefix, shown);
}

NpSwapAsk np_swap_request_poll(LauncherModel* model) {
  NpSwapAsk ask{};
  // Minus one marks "no seat", since slot 0 is a real seat.
  ask.from_slot = -1;
  const auto* t = np_table(model);
  if (!t || !t->pending_swap_request) return ask;
  char name[64] = {};
  int slot = -1;
  if (!t->pending_swap_request(t->user_data, name, sizeof name, &slot)) return ask;
  name[63] = '\0';
  // During the quiet period the request is answered with no on the user's behalf, so the asking
  // player is not left waiting and no window appears.
  if (np_now() < g_swap_decline_until) {
    if (t->answer_swap_request) t->answer_swap_request(t->user_data, 0);
    return ask;
  }
  ask.pending = true;
  launcher_text_copy_clean(ask.name, sizeof ask.name, name);
  ask.from_slot = slot;
  return ask;
}

void np_swap_answer(LauncherModel* model, bool accept) {
  const auto* t = np_table(model);
  if (!t) return;
  if (t->answer_swap_request) t->answer_swap_request(t->user_data, accept ? 1 : 0);
  // A refusal starts 30 seconds in which further requests, from anyone, are declined. Accepting
  // does not start or end that period.
  if (!accept) g_swap_decline_until = np_now() + 30.0;
}

double np_swap_decline_left() { return std::max(0.0, g_swap_decline_until - np_now()); }
void np_reset_swap_decline() { g_swap_decline_until = 0; }

bool np_report_available(const LauncherModel* model, const char* message_id) {
  const auto* t = np_table(model);
  return t && message_id && message_id[0] && t->report_messages;
}

// Starts each report clean: reason, note and error of an earlier one are cleared, so they cannot
// be sent with the wrong message. An empty name is shown as "Player".
void np_report_open_for(LauncherModel* model, const char* message_id, const char* name) {
  if (!model) return;
  put_clean(model->np_report_message_id, message_id);
  put_clean(model->np_report_player, name && name[0] ? name : "Player");
  model->np_report_reason = 0;
  model->np_report_note[0] = '\0';
  model->np_report_error[0] = '\0';
  model->np_report_open = 1;
}

bool np_report_can_send(const LauncherModel* model) {
  const auto* t = np_table(model);
  return t && t->report_messages && model->np_report_message_id[0];
}

bool np_report_send(LauncherModel* model) {
  if (!np_report_can_send(model)) return false;
  const auto* t = model->netplay;
  // The reason indexes kReasons directly below, so a value outside the table falls back to the
  // first entry.
  if (model->np_report_reason < 0 || model->np_report_reason >= kReasonCount) model->np_report_reason = 0;
  const char* ids[1] = {model->np_report_message_id};
  if (t->report_messages(t->user_data, ids, 1, kReasons[model->np_report_reason].key, model->np_report_note) == 0) {
    model->np_report_open = 0;
    put(model->np_status, "Report sent to the moderation queue.");
    return true;
  }
  // The window stays open with the reason and note intact, so the user can send again.
  put(model->np_report_error, "Could not send the report. Are you still connected?");
  return false;
}

// Switches between level 0 (none) and 1 (ignored). A blocked account, level 2, is left as it is,
// because ignoring it would weaken the block.
void np_toggle_ignore(const char* account_id, const char* name) {
  if (!account_id || !account_id[0]) return;
  const int level = recomp_moderation_level(account_id);
  if (level == 2) return;
  recomp_moderation_set(account_id, name ? name : "", level == 0 ? 1 : 0);
}

// Levels 0 and 1 both become 2, and 2 becomes 0, so unblocking does not bring back an earlier
// ignore. np_push_blocks passes the changed list on.
void np_toggle_block(const char* account_id, const char* name) {
  if (!account_id || !account_id[0]) return;
  const int level = recomp_moderation_level(account_id);
  recomp_moderation_set(account_id, name ? name : "", level == 2 ? 0 : 2);
}

// Trims the text, converts it through restore if given, and sends it. Trailing blanks are removed
// from the edit buffer itself, while leading ones are only skipped, so they remain if sending
// fails.
bool np_chat_send(LauncherModel* model, const ChatPanelIo& io, char* edit, size_t edit_size, const char* failure_text,
                  void (*restore)(const char* text, char* out, size_t size)) {
  if (!model || !edit || edit_size == 0) return false;
  size_t len = std::strlen(edit);
  while (len > 0 && (edit[len - 1] == ' ' || edit[len - 1] == '\t')) edit[--len] = '\0';
  const char* start = edit;
  while (*start == ' ' || *start == '\t') ++start;
  // A text of nothing but blanks is not sent and is not reported as a failure.
  if (!*start) return false;
  char plain[1024];
  if (restore)
    restore(start, plain, sizeof plain);
  else
    std::snprintf(plain, sizeof plain, "%s", start);
  if (!io.send) return false;
  if (io.send(io.user_data, plain) == 0) {
    // Cleared only after the send was accepted; on failure the user keeps the text and sees the
    // caller's failure message.
    edit[0] = '\0';
    return true;
  }
  put(model->np_status, failure_text);
  return false;
}
