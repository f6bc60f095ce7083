// The launcher's online pages and dialogs: mode page, sign-in page, lobby browser with its
// chat, lobby room, host, automatch, match found, report, network settings, join and
// moderation dialogs, the player menu, the identity card, and the netplay footers.
#pragma once
#include "launcher/launcher_netplay_callbacks.h"

struct LauncherModel;
struct LauncherTheme;
struct ImGuiInputTextCallbackData;

// Pages (views 8, 9, 3 and 7).
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_sign_in_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);

bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* text, float width,
                  bool highlighted);
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme, const RecompLauncherCNetplayCallbacks* table,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count,
                         bool user_is_host, float line_height);
void np_copyable_readonly_input(const char* id, const char* text, float width, const LauncherTheme& theme);
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* failure_text,
                     char* edit_text, uint32_t* last_stamp, uint8_t* refocus);
void np_draw_country_flag(const LauncherTheme& theme, const char* code);
// Character filter of the port fields (ImGuiInputTextFlags_CallbackCharFilter): digits only.
int np_port_char_filter(ImGuiInputTextCallbackData* data);
void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id, const char* name,
                    const char* message_id);

// Modals, drawn by the frame every frame after the page, in this order.
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_network_settings_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_join_password_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_join_direct_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_moderation_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme& theme);
// All of the above in the frame's order.
void draw_netplay_modals(LauncherModel* model, const LauncherTheme& theme);

// Frame pieces: the header's name button (views 3 and 8) and the footers of views 3 and 7,
// each drawn in a row of the given width.
void draw_netplay_name_button(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_browser_footer(LauncherModel* model, const LauncherTheme& theme, float width);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, float width);

// The identity card of the dashboard (its row in the panel registry shows it when the game
// offers an identity).
void panel_identity_draw(LauncherModel* model, const LauncherTheme& theme);

// Forgets the per-run state of the pages (the network settings file read, the match-found
// popup flag).
void np_pages_reset();
