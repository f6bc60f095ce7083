// Netplay room: the netplay table, the lobby state and its operations, the netplay pages, the
// lobby's memory-card badge, the UDP port and moderation. It may use the rooms below it
// (utilities to mods).
//
// The netplay operations the launcher's online pages share: the effective name, connecting
// and listing, this machine's addresses, the service's error codes, the blocked-list push,
// joining, hosting, starting and taking a match, and the lobby room's seat moves. Everything
// runs on the UI thread and does nothing unless netplay is usable (enabled with a table).
#pragma once
#include <cstddef>

#include "launcher/model/launcher_netplay_callbacks.h"

struct LauncherModel;

inline constexpr const char* kNpNetworkSettingsPath = "saves/netplay/network settings";

// netplay_enabled and a table.
bool np_usable(const LauncherModel* model);
// The table when netplay is usable, else null.
const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* model);

// Seconds on a monotonic clock; tests put their own clock in (null restores the real one).
double np_now();
void np_set_clock(double (*clock)());

// The account name while signed in (when it has one), else the local player name.
const char* np_effective_name(const LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_refresh_host_ip(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, const RecompLauncherCNetplayCallbacks* table);
void np_push_blocks(LauncherModel* model);
// Forgets what was pushed (process-wide), for tests and a new launcher run.
void np_reset_pushed_blocks();
void np_automatch_queue(LauncherModel* model, const char* queue_id);
void np_join_selected(LauncherModel* model);
void np_try_launch(LauncherModel* model);
void np_save_network_settings(LauncherModel* model);
// Reads the network settings file (when present) and refreshes the address list; 1 when the
// file was read.
int np_load_network_settings(LauncherModel* model, const char* path = kNpNetworkSettingsPath);

// In a lobby: in_lobby, or np_lan_lobby when the slot is missing.
bool np_in_lobby(const LauncherModel* model);
// Start of every frame: the lobby room while in a lobby, back to the browser after leaving.
void np_follow_lobby_view(LauncherModel* model);
// Footer "Leave Lobby".
void np_leave_lobby(LauncherModel* model);
// Lobby settings refresh flag, re-armed whenever the room is entered, left or its settings open.
void np_rearm_lobby_settings();
bool np_lobby_settings_synced();

// Mode page choices. Online goes to the sign-in page when sign-in is offered and not done.
void np_choose_lan(LauncherModel* model);
void np_choose_online(LauncherModel* model);
bool np_sign_in_offered(const LauncherModel* model);
// The online card while a saved sign-in is being checked: disabled for its first 5 s.
struct NpOnlineCard {
  bool enabled;
  bool checking;       // state 1
  bool still_checking; // state 1 for more than 5 s
  const char* text;
};
NpOnlineCard np_online_card(const LauncherModel* model);
// Sign-in page: 1 when sign_in_state reached 2 and the page moved on to the browser.
int np_sign_in_page_poll(LauncherModel* model);
// Seconds the sign-in page has waited for the browser (0 when not waiting); the retry starts
// the sign-in again and restarts that clock.
double np_sign_in_wait_seconds();
void np_sign_in_retry(LauncherModel* model);

// "Player Name" modal.
void np_open_name_modal(LauncherModel* model);
void np_name_modal_cancel(LauncherModel* model);
// Save or Enter: true when the modal closed.
bool np_name_modal_save(LauncherModel* model);
bool np_name_modal_signed_in(const LauncherModel* model);
void np_name_modal_begin_sign_in(LauncherModel* model);
void np_name_modal_sign_out(LauncherModel* model);

// Footer of the lobby browser.
void np_footer_host(LauncherModel* model);
void np_footer_refresh(LauncherModel* model);
// The automatch button: label (with the queued time), whether it is enabled, its tooltip and
// its action.
struct NpAutomatchButton {
  bool supported;
  bool enabled;
  bool queued;
  int waiting;
  char label[64];
  const char* tooltip;
};
NpAutomatchButton np_automatch_button(const LauncherModel* model);
void np_automatch_action(LauncherModel* model);

// Network Settings dialog: Save with a non-empty URL; Cancel reloads it from the service.
void np_network_settings_save(LauncherModel* model);
void np_network_settings_cancel(LauncherModel* model);
// Join Lobby (password) dialog: true when joined and closed.
bool np_join_with_password(LauncherModel* model);
// Join Direct dialog.
bool np_join_direct_enabled(const LauncherModel* model);
bool np_join_direct(LauncherModel* model);

// A non-empty run of digits whose value is 1 to 65535.
bool np_port_text_valid(const char* text);

// "Host Lobby" modal.
bool np_host_can_create(const LauncherModel* model);
// Create: true when the lobby was created and the modal closed; errors go to the create
// error (np_host_create_error) or np_host_error.
bool np_host_create(LauncherModel* model);
const char* np_host_create_error();
void np_host_clear_create_error();
int np_host_player_limit(const LauncherModel* model);
// Picking an address in the host modal's combo.
void np_host_choose_address(LauncherModel* model, int index);

// Host PLAY of the lobby room footer.
int np_auto_input_delay(int max_ping_ms, bool rollback);
int np_auto_input_prediction(int delay);
bool np_lobby_can_play(const LobbySnapshot& snapshot);
void np_host_start_match(LauncherModel* model);

// Lobby settings: the refresh from the service and the two integer fields' commits.
void np_lobby_settings_refresh(LauncherModel* model, bool host);
void np_commit_input_delay(LauncherModel* model, int frames);
void np_commit_input_prediction(LauncherModel* model, int frames);
// Splits np_lan_address at its last ':' (port "7777" without one).
void np_split_lan_address(const char* text, char* address, size_t address_size, char* port, size_t port_size);
// The public address once per lobby ("Unavailable" when the service gives none).
void np_fetch_public_ip(LauncherModel* model);

// Lobby room: may this row be dragged, and what a drop does (messages go to np_status).
bool np_row_draggable(const LauncherModel* model, const LobbySeatView& view, int row, bool user_is_host);
void np_lobby_drop(LauncherModel* model, const LobbySeatView* views, int view_count, int target_view, int target_row,
                   int dragged_slot, bool user_is_host);

// Seat swap asked by another member: auto-declined while the user's decline time runs.
struct NpSwapAsk {
  bool pending;  // show the "Swap seats?" modal
  char name[64];
  int from_slot;
};
NpSwapAsk np_swap_request_poll(LauncherModel* model);
void np_swap_answer(LauncherModel* model, bool accept);
// Seconds left of the decline time (0 when it is over).
double np_swap_decline_left();
void np_reset_swap_decline();

// Report and moderation menu.
struct NpReason {
  const char* key;
  const char* label;
};
inline constexpr NpReason kReasons[] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},    {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};
inline constexpr int kReasonCount = int(sizeof kReasons / sizeof kReasons[0]);
bool np_report_available(const LauncherModel* model, const char* message_id);
void np_report_open_for(LauncherModel* model, const char* message_id, const char* name);
bool np_report_can_send(const LauncherModel* model);
// True when sent and the modal closed.
bool np_report_send(LauncherModel* model);
// Player menu: ignore and block toggles by the moderation level.
void np_toggle_ignore(const char* account_id, const char* name);
void np_toggle_block(const char* account_id, const char* name);

// Chat: sends the trimmed edit text (restored to plain UTF-8 by the caller's restore, when
// given); clears it on success, keeps it and sets np_status to the failure text otherwise.
// True when something was sent.
bool np_chat_send(LauncherModel* model, const ChatPanelIo& io, char* edit, size_t edit_size, const char* failure_text,
                  void (*restore)(const char* text, char* out, size_t size));
