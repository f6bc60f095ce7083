// The table through which the launcher drives a game's netplay service, the records that
// cross it, and the launcher's per-frame view of a lobby. Every slot may be null; user_data
// goes first to every slot; records are zero-filled before a slot fills them and a returned
// text is copied at once.
#pragma once
#include <cstdint>

// Defines the binary contract between launcher and netplay service as a flat table of function
// pointers plus fixed-size records holding plain numbers and text. Lists are read by asking for a
// count and then fetching entries by index into records the caller supplies, while actions travel
// the other way through the setter and request slots. What the lobby slots report is condensed
// into a snapshot, and the seat tables are views over arrays of that kind. A slot is found by its
// position alone, so the order and size of the fields matter as much as their types.
struct LauncherSettings;
struct LauncherModel;

// One person in a lobby, seated or watching. Text sits in fixed arrays, so a name has room for 63
// bytes and its terminator, and the record can be copied without allocating.
struct RecompLauncherCNetplayMember {
  int32_t slot;  // seat index, or for spectators a slot number from the spectator base on
  char name[64];  // empty: the slot is open
  char account_id[40];
  int32_t mods_ready;
  int32_t host;
  // Zero counts as a known latency, and zero is what an untouched record holds. A service that has
  // no measurement must therefore write a negative number itself.
  int32_t latency_ms;  // negative: unknown
  int32_t self;
  int32_t bios_known;
  int32_t has_retail_bios;
  int32_t uses_openbios;
  int32_t spectator;
  int32_t memcard_capable;
  int32_t has_memcard;
  int32_t memcard_offered;
  char country[4];
};

// One row of the lobby list. The same record goes back whole to join_lobby, so its fields have to
// stay intact between listing and joining.
struct RecompLauncherCNetplayLobby {
  // For the "lan:" form, 40 bytes less the prefix, the second colon, a five-digit port and the
  // terminator leave 29 for the host.
  char id[40];  // LAN / Direct IP lobbies: "lan:" host ":" port
  char name[160];
  int32_t players;
  int32_t max_players;
  int32_t locked;
  int32_t latency_ms;
  int32_t kind;  // 1 ZOV-Urar
  char country[4];
  int32_t spectators_allowed;
  int32_t spectator_capacity;
  int32_t spectators;
};

struct RecompLauncherCNetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t self;
};

// One chat line, shared by the lobby chat and the server chat so that a single panel can show
// either.
struct RecompLauncherCNetplayChatLine {
  char sender[64];
  char message_id[40];
  char sender_account_id[40];
  char text[256];
  int32_t self;
  int32_t system;
  // Compare it for inequality only, since the promise is a change and not a rising number. The
  // line count cannot replace it: when an old line drops out as a new one arrives, the count stays
  // level.
  uint32_t stamp;  // changes whenever a new last line arrives
};

struct RecompLauncherCNetplayHostAddress {
  char address[64];
  char label[64];
};

struct RecompLauncherCNetplayQueue {
  char id[48];
  char name[64];
  char description[128];
  char release[48];
  int32_t reserved;
};

struct RecompLauncherCNetplayOpponent {
  char name[64];
  char handle[64];
  char country[4];
  char queue_name[64];
  int32_t latency_ms;
  int32_t decline_seconds;
};

// Opaque to the launcher past its first two fields; copied whole into the settings block.
struct RecompLauncherCNetplayMatchStart {
  // The caller's zero-fill leaves this at 0, so a record that the service never wrote reads as not
  // valid.
  int32_t valid;
  // Seat 0 is a real seat and also the zero-filled value, so this field cannot tell whether the
  // record was filled; a service with no seat to show has to write a negative number.
  int32_t local_seat;  // shown on the controller cards when 0 or more
  // Raw bytes with no alignment of their own. Code that needs wider values from here should copy
  // them out instead of casting the pointer.
  uint8_t service_data[228];
};
// Two 4-byte fields and 228 bytes make 236 with no padding. A field added above must be paid for
// by shrinking service_data, or the copy in the settings block changes size.
static_assert(sizeof(RecompLauncherCNetplayMatchStart) == 236);

// Slots 1 to 111 in order; the reserved ones are declared by the service but never called.
struct RecompLauncherCNetplayCallbacks {
  // Takes position 0, which makes each slot's number its index in units of one pointer.
  void* user_data;
  const char* (*lobby_server_url)(void* user);                                      // 1
  void (*set_lobby_server_url)(void* user, const char* url);                        // 2
  void (*connect)(void* user);                                                      // 3
  int (*is_connected)(void* user);                                                  // 4
  void (*poll)(void* user);                                                         // 5
  void (*set_player_name)(void* user, const char* name);                            // 6
  const char* (*default_player_name)(void* user);                                   // 7
  void (*request_lobby_list)(void* user);                                           // 8
  int (*lobby_count)(void* user);                                                   // 9
  int (*get_lobby)(void* user, int index, RecompLauncherCNetplayLobby* out);        // 10
  // The caller owns the buffer and passes its full size in bytes, so the terminator has to fit
  // within size as well.
  int (*local_address)(void* user, char* buffer, int size);                         // 11
  int (*public_address)(void* user, char* buffer, int size);                        // 12
  // The settings pointer is not const, so the service can write to the launcher's settings during
  // the call. The snapshot has room for eight seats, which bounds the max_players it can show.
  int (*create_lobby)(void* user, const char* name, const char* endpoint, const char* password,
                      LauncherSettings* settings, int lan_only, int max_players);  // 13
  // Takes the lobby record and not a list index, so a list that is refreshed between picking and
  // joining cannot turn the choice into a different lobby.
  int (*join_lobby)(void* user, const RecompLauncherCNetplayLobby* lobby, const char* password,
                    const char* bind_endpoint);                                   // 14
  void (*leave_lobby)(void* user);                                                  // 15
  int (*in_lobby)(void* user);                                                      // 16
  int (*is_host)(void* user);                                                       // 17
  int (*member_count)(void* user);                                                  // 18
  int (*get_member)(void* user, int index, RecompLauncherCNetplayMember* out);      // 19
  int (*move_member)(void* user, int from_slot, int to_slot);                       // 20
  // Holds a position. Without this slot and the next, set_start_flag would move from 23 to 21 and
  // calls would land in the wrong functions.
  void (*reserved_21)(void* user);
  void (*reserved_22)(void* user);
  void (*set_start_flag)(void* user, int flag);                                     // 23
  // Returns only an int; the match record itself is fetched separately through get_match_start.
  int (*start_match)(void* user, LauncherSettings* settings);                       // 24
  int (*match_start_ready)(void* user);                                             // 25
  void (*confirm_match_start)(void* user);                                          // 26
  int (*get_match_start)(void* user, RecompLauncherCNetplayMatchStart* out);        // 27
  int (*host_address)(void* user, int index, RecompLauncherCNetplayHostAddress* out);  // 28
  // Expects a slot number, whereas get_member expects a list index. With an open seat in between
  // the two can differ, so pass the member's slot field.
  void (*kick)(void* user, int slot);                                               // 29
  const char* (*last_error)(void* user);                                            // 30
  void (*clear_last_error)(void* user);                                             // 31
  int (*input_delay)(void* user);                                                   // 32
  void (*set_input_delay)(void* user, int frames);                                  // 33
  int (*room_flag_a)(void* user);                                                   // 34
  void (*reserved_35)(void* user);
  int (*max_seats)(void* user);                                                     // 36
  int (*room_flag_b)(void* user);                                                   // 37
  void (*reserved_38)(void* user);
  int (*rollback_enabled)(void* user);                                              // 39
  void (*set_rollback_enabled)(void* user, int on);                                 // 40
  int (*input_prediction)(void* user);                                              // 41
  void (*set_input_prediction)(void* user, int frames);                             // 42
  int (*multitap_analog)(void* user);                                               // 43
  void (*set_multitap_analog)(void* user, int on);                                  // 44
  int (*is_connecting)(void* user);                                                 // 45
  void (*reserved_46)(void* user);
  void (*reserved_47)(void* user);
  void (*reserved_48)(void* user);
  void (*reserved_49)(void* user);
  void (*reserved_50)(void* user);
  void (*reserved_51)(void* user);
  void (*reserved_52)(void* user);
  int (*psx_link_available)(void* user);                                            // 53
  int (*lobby_kind)(void* user);                                                    // 54
  void (*set_lobby_kind)(void* user, int kind);                                     // 55
  void (*reserved_56)(void* user);
  void (*reserved_57)(void* user);
  void (*reserved_58)(void* user);
  int (*start_flag_query)(void* user);                                              // 59
  void (*reserved_60)(void* user);
  void (*reserved_61)(void* user);
  void (*reserved_62)(void* user);
  void (*reserved_63)(void* user);
  int (*move_self)(void* user, int slot);                                           // 64
  // Opens a two-sided exchange. The asking side follows it with swap_request_state and ends it
  // with acknowledge_swap_result; the asked side sees it through pending_swap_request and replies
  // with answer_swap_request.
  int (*request_swap)(void* user, int slot);                                        // 65
  // Gives its result in two places: the asker's name goes into the caller's buffer of size bytes,
  // and the asker's slot into from_slot.
  int (*pending_swap_request)(void* user, char* name, int size, int* from_slot);    // 66
  void (*answer_swap_request)(void* user, int accept);                              // 67
  int (*swap_request_state)(void* user);                                            // 68
  void (*acknowledge_swap_result)(void* user);                                      // 69
  int (*spectators_allowed)(void* user);                                            // 70
  void (*set_spectators_allowed)(void* user, int on);                               // 71
  int (*has_spectator_table)(void* user);                                           // 72
  int (*spectator_capacity)(void* user);                                            // 73
  void (*reserved_74)(void* user);
  void (*reserved_75)(void* user);
  // Seats and spectators share one run of slot numbers. If the base were 8, the third spectator
  // row would be slot 10, and that is the number the moving and kicking slots would take.
  int (*spectator_base_slot)(void* user, int zero);                                 // 76
  void (*set_memory_card_offer)(void* user, int card_usable, int enable);           // 77
  int (*guest_memory_cards_allowed)(void* user);                                    // 78
  void (*set_guest_memory_cards_allowed)(void* user, int on);                       // 79
  // This slot and the two after it must keep the same signatures as 86 to 88, because ChatPanelIo
  // points at either set.
  int (*lobby_chat_send)(void* user, const char* text);                             // 80
  int (*lobby_chat_count)(void* user);                                              // 81
  int (*lobby_chat_line)(void* user, int index, RecompLauncherCNetplayChatLine* out);  // 82
  int (*host_can_spectate)(void* user);                                             // 83
  int (*online_player_count)(void* user);                                           // 84
  int (*get_online_player)(void* user, int index, RecompLauncherCNetplayOnlinePlayer* out);  // 85
  int (*server_chat_send)(void* user, const char* text);                            // 86
  int (*server_chat_count)(void* user);                                             // 87
  int (*server_chat_line)(void* user, int index, RecompLauncherCNetplayChatLine* out);  // 88
  int (*validate_name)(void* user, const char* text);                               // 89
  int (*sign_in_available)(void* user);                                             // 90
  int (*begin_sign_in)(void* user);                                                 // 91
  int (*sign_in_state)(void* user);                                                 // 92
  const char* (*account_name)(void* user);                                          // 93
  const char* (*account_handle)(void* user);                                        // 94
  const char* (*sign_in_error)(void* user);                                         // 95
  void (*sign_out)(void* user);                                                     // 96
  int (*set_account_name)(void* user, const char* name);                            // 97
  // The array carries no length or end mark, so count must match the number of ids exactly.
  int (*report_messages)(void* user, const char* const* message_ids, int count, const char* reason_key,
                         const char* note);                                        // 98
  void (*set_blocked_accounts)(void* user, const char* ids);                        // 99
  void (*set_netplay_mode)(void* user, int mode);                                   // 100
  int (*automatch_available)(void* user);                                           // 101
  int (*automatch_queue_count)(void* user);                                         // 102
  int (*get_automatch_queue)(void* user, int index, RecompLauncherCNetplayQueue* out);  // 103
  // Takes the id text from the queue record and not its index, so the choice holds if the queue
  // list changes order.
  int (*join_automatch)(void* user, const char* queue_id);                          // 104
  void (*leave_automatch)(void* user);                                              // 105
  int (*automatch_state)(void* user);                                               // 106
  int (*automatch_queued_seconds)(void* user);                                      // 107
  int (*automatch_waiting_count)(void* user);                                       // 108
  int (*get_opponent)(void* user, RecompLauncherCNetplayOpponent* out);             // 109
  void (*answer_match)(void* user, int accept);                                     // 110
  const char* (*matchmaking_message)(void* user);                                   // 111
};
// One user_data and 111 slots make 112 pointers, or 896 bytes where a pointer has 8; slot 80 then
// lies at byte 640. This catches an added or dropped slot, but not two slots that have changed
// places.
static_assert(sizeof(RecompLauncherCNetplayCallbacks) == 112 * sizeof(void*));

// The lobby as the room page and the footer draw it, rebuilt every frame.
struct LobbySnapshot {
  RecompLauncherCNetplayMember seats[8];
  // Needed beside the records because a zeroed record reads as slot 0, which is a real seat.
  uint8_t seat_present[8];
  RecompLauncherCNetplayMember spectators[4];
  uint8_t spectator_present[4];
  // Bounds the rows in use: with a count of 2, entries 2 to 7 of the seat arrays lie outside the
  // lobby.
  int32_t seat_count;          // 2..8
  int32_t spectator_capacity;  // 0..4
  int32_t spectator_base;
  int32_t seated;        // present seats below the seat count
  // The host is left out. With three seated, and both the host and one guest not ready, this is 1.
  int32_t missing_mods;  // of those, guests whose mods are not ready
  uint8_t is_host;
  uint8_t zov_urar;
};

// One lobby table of the room page: seats ("P") or spectator slots ("S").
struct LobbySeatView {
  // Borrowed, as is the present array. The snapshot is rebuilt every frame, so a view should be
  // built anew with it and not kept.
  const RecompLauncherCNetplayMember* members;
  const uint8_t* present;
  // Must not exceed either array: at most 8 over the snapshot's seats and 4 over its spectators.
  int32_t rows;
  int32_t first_slot;  // a row's slot number is first_slot + row
  uint8_t spectator_table;
  const char* label_prefix;
};

// The three slots of one chat (lobby: 80 to 82, server: 86 to 88).
struct ChatPanelIo {
  // Has to come from the same table as the three functions, since it is the first argument to
  // each. Those functions may be null, just as in the table.
  void* user_data;
  int (*send)(void* user, const char* text);
  int (*count)(void* user);
  int (*line)(void* user, int index, RecompLauncherCNetplayChatLine* out);
};

// Fills the snapshot from the service; remembers the lobby's seat count in the model.
void np_lobby_snapshot(LauncherModel* model, const RecompLauncherCNetplayCallbacks* table, LobbySnapshot* snapshot);
