// Netplay flows against a fake service: the view transitions, the name modal, hosting with
// its ports, the host's PLAY with the automatic delay, the lobby room's drops and seat swaps,
// reports and the player menu, chat sending.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "launcher_netplay/fake_netplay.h"

namespace online_test {
namespace {

using Flows = NetplayTest;

TEST_F(Flows, ModePageAndSignInTransitions) {
  // The views by number, as these tests use them: 8 is the page where LAN or online is chosen, 9
  // the sign-in page, 3 the lobby browser, 7 the lobby room and 0 is outside netplay. np_mode is 1
  // for LAN and 2 for online.
  model->view = 8;
  np_choose_lan(model.get());
  EXPECT_EQ(model->view, 3);
  EXPECT_EQ(model->np_mode, 1);
  EXPECT_STREQ(model->np_status, "");

  model->view = 8;
  np_choose_online(model.get());  // no sign-in offered: straight to the browser
  EXPECT_EQ(model->view, 3);
  EXPECT_EQ(model->np_mode, 2);
  EXPECT_STREQ(model->np_status, "Connecting to lobby server…");
  EXPECT_STREQ(np_online_card(model.get()).text,
               "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.");

  fake.sign_in_available = 1;
  model->view = 8;
  // Cleared so that the 2 checked after the sign-in comes from this pass and not from the one
  // above.
  model->np_mode = 0;
  np_choose_online(model.get());
  EXPECT_EQ(model->view, 9);
  // The poll returns 0 and keeps the page while nobody is signed in. It returns 1 and moves on to
  // the browser once the service reports state 2.
  EXPECT_EQ(np_sign_in_page_poll(model.get()), 0);
  EXPECT_EQ(model->view, 9);
  EXPECT_EQ(np_sign_in_wait_seconds(), 0.0);  // signed out: not waiting
  fake.sign_in_state = 1;
  // The first poll that sees state 1 starts the wait clock, so the 11 seconds added next are
  // measured from here. Without this call the wait would have no start before the jump.
  np_sign_in_page_poll(model.get());
  g_test_now += 11;
  np_sign_in_page_poll(model.get());
  EXPECT_NEAR(np_sign_in_wait_seconds(), 11.0, 1e-9);
  // A retry asks the service to begin again and also restarts the clock, so the wait falls from 11
  // back to 0.
  np_sign_in_retry(model.get());
  EXPECT_EQ(fake.count("begin_sign_in"), 1);
  EXPECT_EQ(np_sign_in_wait_seconds(), 0.0);
  fake.sign_in_state = 2;
  EXPECT_EQ(np_sign_in_page_poll(model.get()), 1);
  EXPECT_EQ(model->view, 3);
  EXPECT_EQ(model->np_mode, 2);
  // Sign-in is still offered, but the user is already signed in, so the choice skips view 9.
  model->view = 8;
  np_choose_online(model.get());
  EXPECT_EQ(model->view, 3);
}

TEST_F(Flows, OnlineCardIsDisabledForTheFirstFiveSecondsOfACheck) {
  fake.sign_in_available = 1;
  fake.sign_in_state = 1;
  // This call is the first to see the check running and so sets its start. At 4.9 s the card is
  // still disabled; at 4.9 + 1.2 = 6.1 s it is past the limit of 5 and can be used, though
  // still_checking stays set.
  NpOnlineCard card = np_online_card(model.get());
  EXPECT_FALSE(card.enabled);
  EXPECT_STREQ(card.text, "Checking your saved sign-in…");
  g_test_now += 4.9;
  EXPECT_FALSE(np_online_card(model.get()).enabled);
  g_test_now += 1.2;
  card = np_online_card(model.get());
  EXPECT_TRUE(card.enabled);
  EXPECT_TRUE(card.still_checking);
  EXPECT_STREQ(card.text,
               "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.");
  // Any other state resets the check; a new check starts its 5 s again.
  fake.sign_in_state = 0;
  // The card has to be asked while the state is 0, because that call is what drops the old start
  // time. The next check then begins at zero and disables the card again.
  EXPECT_TRUE(np_online_card(model.get()).enabled);
  fake.sign_in_state = 1;
  EXPECT_FALSE(np_online_card(model.get()).enabled);
}

TEST_F(Flows, FollowingTheLobbyWithTheView) {
  model->view = 3;
  model->np_list_requested = 1;
  fake.in_lobby = 1;
  // Taking the settings over as the host marks them as synced. Entering a lobby must clear that
  // mark, or the host would keep the values of the lobby before.
  np_lobby_settings_refresh(model.get(), true);
  ASSERT_TRUE(np_lobby_settings_synced());
  np_follow_lobby_view(model.get());
  EXPECT_EQ(model->view, 7);
  EXPECT_FALSE(np_lobby_settings_synced());
  EXPECT_FALSE(model->np_list_requested);  // leaving view 3

  // Both flags are set by hand so that the way out of the lobby has something to clear. An open
  // settings window or a LAN flag left over would otherwise carry into the next lobby.
  model->np_lobby_settings_open = 1;
  model->np_lan_lobby = 1;
  fake.in_lobby = 0;
  np_follow_lobby_view(model.get());
  EXPECT_EQ(model->view, 3);
  EXPECT_FALSE(model->np_lan_lobby);
  EXPECT_FALSE(model->np_lobby_settings_open);

  // Without in_lobby the LAN flag stands in.
  table.in_lobby = nullptr;
  // With the in_lobby slot null the launcher cannot ask the service, so its own flag alone has to
  // bring the view to 7.
  model->np_lan_lobby = 1;
  np_follow_lobby_view(model.get());
  EXPECT_EQ(model->view, 7);

  model->np_seats = 4;
  // Leaving does not wait for the next np_follow_lobby_view: the call itself tells the service,
  // returns to the browser and clears the seats and the LAN flag.
  np_leave_lobby(model.get());
  EXPECT_EQ(fake.count("leave"), 1);
  EXPECT_EQ(model->view, 3);
  EXPECT_EQ(model->np_seats, 0);
  EXPECT_FALSE(model->np_lan_lobby);
}

TEST_F(Flows, PlayerNameModal) {
  // Cancel with an empty effective name leaves netplay.
  model->view = 3;
  // The player has no name yet at this point. Cancelling therefore cannot go back to the browser
  // and ends at view 0, and the prompted flag is cleared so that the question can come up again.
  np_open_name_modal(model.get());
  EXPECT_TRUE(model->np_name_open);
  model->np_name_prompted = 1;
  np_name_modal_cancel(model.get());
  EXPECT_FALSE(model->np_name_open);
  EXPECT_FALSE(model->np_name_prompted);
  EXPECT_EQ(model->view, 0);

  // A lobby name that follows the old default follows the new name.
  name("Ann");
  // This is exactly the default made from the old name "Ann", so saving "Bea" turns it into "Bea's
  // Lobby". The comparison needs the old name, so it has to be made before the setting is
  // overwritten.
  std::snprintf(model->np_lobby_name, sizeof model->np_lobby_name, "Ann's Lobby");
  std::snprintf(model->np_name_edit, sizeof model->np_name_edit, "Bea");
  model->np_name_open = 1;
  EXPECT_TRUE(np_name_modal_save(model.get()));
  EXPECT_STREQ(model->settings.netplay_player_name, "Bea");
  EXPECT_STREQ(model->np_lobby_name, "Bea's Lobby");
  EXPECT_EQ(fake.count("set_name Bea"), 1);
  EXPECT_FALSE(model->np_name_open);

  // A typed lobby name stays.
  std::snprintf(model->np_lobby_name, sizeof model->np_lobby_name, "Friday games");
  std::snprintf(model->np_name_edit, sizeof model->np_name_edit, "Cal");
  // "Friday games" differs from the default "Bea's Lobby", so it counts as typed by the user and
  // survives the change to "Cal".
  EXPECT_TRUE(np_name_modal_save(model.get()));
  EXPECT_STREQ(model->np_lobby_name, "Friday games");

  // A rejected name keeps the modal open.
  fake.validate_rc = 1;
  model->np_name_open = 1;
  std::snprintf(model->np_name_edit, sizeof model->np_name_edit, "Rude");
  EXPECT_FALSE(np_name_modal_save(model.get()));
  EXPECT_TRUE(model->np_name_open);
  EXPECT_STREQ(model->np_name_error, "That name can't be used. Please pick another one.");
  // The refusal comes before anything is stored: the setting still holds the last accepted name.
  EXPECT_STREQ(model->settings.netplay_player_name, "Cal");

  // Signed in: the account name is set; its refusal keeps the modal.
  fake.validate_rc = 0;
  fake.sign_in_available = 1;
  fake.sign_in_state = 2;
  fake.set_account_rc = 1;
  // The edit field still holds "Rude" from the step before, now accepted by the validation. Only
  // the account call refuses it here.
  EXPECT_FALSE(np_name_modal_save(model.get()));
  fake.set_account_rc = 0;
  EXPECT_TRUE(np_name_modal_save(model.get()));
  // Both the refused and the accepted attempt are logged, hence 2. The local player name stays
  // "Cal", because a signed-in user changes the account's name instead.
  EXPECT_EQ(fake.count("set_account Rude"), 2);
  EXPECT_STREQ(model->settings.netplay_player_name, "Cal");

  // Starting the sign-in: a refusal shows the service's reason or the fallback.
  fake.begin_sign_in_rc = 1;
  // No reason has been set in the fake yet, so the fallback text appears. Once sign_in_error holds
  // something, that text is shown in its place.
  np_name_modal_begin_sign_in(model.get());
  EXPECT_STREQ(model->np_name_error, "Could not start the sign-in.");
  fake.sign_in_error = "Browser missing";
  np_name_modal_begin_sign_in(model.get());
  EXPECT_STREQ(model->np_name_error, "Browser missing");
}

TEST_F(Flows, FooterHostOpensTheRightModal) {
  model->np_mode = 2;
  // Without a player name the button asks for one first and does not open the host window.
  np_footer_host(model.get());
  EXPECT_TRUE(model->np_name_open);
  EXPECT_FALSE(model->np_host_open);

  name("Ann");
  model->np_name_open = 0;
  // With no address list the host address must come from local_address. The old password is put in
  // to show that opening the window empties it.
  fake.addresses.clear();
  fake.local_address = "10.0.0.4";
  std::snprintf(model->np_host_password, sizeof model->np_host_password, "old");
  np_footer_host(model.get());
  EXPECT_TRUE(model->np_host_open);
  EXPECT_FALSE(model->np_lan_host);
  EXPECT_EQ(fake.count("list"), 1);
  EXPECT_STREQ(model->np_lobby_name, "Ann's Lobby");
  EXPECT_STREQ(model->np_host_password, "");
  EXPECT_STREQ(model->np_host_address, "10.0.0.4");

  model->np_mode = 1;
  // The log still holds the "list" call of the online pass, so it is cleared before checking that
  // LAN hosting makes none.
  fake.calls.clear();
  np_footer_host(model.get());
  EXPECT_TRUE(model->np_lan_host);
  EXPECT_EQ(fake.count("list"), 0);
}

// Holds UDP ports on 0.0.0.0 for the test's length.
struct PortHold {
  std::vector<int> fds;
  // Returns false when the port cannot be bound and closes the socket at once, so fds holds only
  // sockets that really keep a port. Binding to INADDR_ANY covers all local IPv4 addresses.
  bool hold(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // The order matters: a failed socket call gives a negative descriptor, and the check before
    // bind keeps it from being used. The same check guards the close.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    fds.push_back(fd);
    return true;
  }
  ~PortHold() {
    for (int fd : fds) ::close(fd);
  }
};

// A run of free UDP ports from a high start, so the test does not meet other programs.
int free_run(int length) {
  // Each start is tried with its own probe, whose destructor frees the ports before the next try
  // and also before a successful return. The run is therefore only found, not reserved, and the
  // caller has to hold what it needs. The result is -1 when no start below 60000 works.
  for (int start = 46000; start < 60000; start += 97) {
    PortHold probe;
    bool ok = true;
    for (int p = start; p < start + length && ok; ++p) ok = probe.hold(p);
    if (ok) return start;
  }
  return -1;
}

TEST_F(Flows, HostCreateButtonNeedsAPortAndAnAddress) {
  model->profile = &kSystemProfileGba;
  std::snprintf(model->np_host_address, sizeof model->np_host_address, "10.0.0.4");
  // "70000" lies above the largest UDP port, 65535, which is itself accepted. "77a7" shows that
  // the whole text must be a number, not just its beginning.
  const struct {
    const char* port;
    bool ok;
  } ports[] = {{"7777", true}, {"0", false}, {"70000", false}, {"77a7", false}, {"", false}, {"65535", true}};
  for (const auto& c : ports) {
    std::snprintf(model->np_port_text, sizeof model->np_port_text, "%s", c.port);
    EXPECT_EQ(np_host_can_create(model.get()), c.ok) << c.port;
  }
  // Back to a valid port, so that only the address can disable the button below. "Unavailable" and
  // "Detecting..." are texts the field may show while it holds no real address.
  std::snprintf(model->np_port_text, sizeof model->np_port_text, "7777");
  for (const char* address : {"", "Unavailable", "Detecting..."}) {
    std::snprintf(model->np_host_address, sizeof model->np_host_address, "%s", address);
    EXPECT_FALSE(np_host_can_create(model.get())) << address;
  }
}

TEST_F(Flows, HostCreateOnlineMovesToAFreePort) {
  model->profile = &kSystemProfileGba;
  // The game allows 4 players and the window asks for 9, so the lobby must be created with max=4
  // and the field is brought down to 4 as well.
  model->players = 4;
  model->np_host_max_players = 9;
  const int start = free_run(4);
  ASSERT_GT(start, 0);
  PortHold held;
  // Three of the four free ports are taken. With a start of 46000, ports 46000 to 46002 are busy
  // and the lobby has to end up on 46003, in the endpoint and in the port field alike.
  for (int p = start; p < start + 3; ++p) ASSERT_TRUE(held.hold(p));
  std::snprintf(model->np_host_address, sizeof model->np_host_address, "10.0.0.4");
  std::snprintf(model->np_port_text, sizeof model->np_port_text, "%d", start);
  std::snprintf(model->np_lobby_name, sizeof model->np_lobby_name, "Room");
  std::snprintf(model->np_host_password, sizeof model->np_host_password, "pw");
  model->np_rollback = 1;
  model->np_input_prediction = 10;
  model->np_input_delay = 6;
  model->np_host_open = 1;
  ASSERT_TRUE(np_host_create(model.get())) << np_host_create_error();
  const std::string endpoint = "10.0.0.4:" + std::to_string(start + 3);
  EXPECT_EQ(fake.count("create Room " + endpoint + " pw lan=0 max=4"), 1) << fake.joined();
  // The match settings reach the service before the lobby is made.
  const std::string calls = fake.joined();
  // Both texts are searched in one joined log, so a smaller position means an earlier call. If the
  // settings were not sent, find would give npos, the largest value, and the check would fail too.
  EXPECT_LT(calls.find("rollback 1;prediction 10;delay 6;"), calls.find("create"));
  EXPECT_STREQ(model->np_port_text, std::to_string(start + 3).c_str());
  EXPECT_STREQ(model->np_lan_address, endpoint.c_str());
  EXPECT_EQ(model->np_seats, 4);
  EXPECT_EQ(model->np_host_max_players, 4);
  EXPECT_TRUE(model->np_lan_lobby);  // the service reports no connection
  EXPECT_FALSE(model->np_host_open);
}

TEST_F(Flows, HostCreateErrors) {
  model->profile = &kSystemProfileGba;
  const int start = free_run(1);
  ASSERT_GT(start, 0);
  std::snprintf(model->np_host_address, sizeof model->np_host_address, "10.0.0.4");
  std::snprintf(model->np_port_text, sizeof model->np_port_text, "%d", start);
  model->np_host_open = 1;
  {
    // The port is held only inside this block. After it the port is free again, so the errors that
    // follow come from the service's return code and not from the launcher's own port check.
    PortHold held;
    ASSERT_TRUE(held.hold(start));
    // A LAN host gets an error for a busy port, where an online host is moved to a higher one as
    // in the test above.
    model->np_lan_host = 1;
    EXPECT_FALSE(np_host_create(model.get()));
    EXPECT_EQ(std::string(np_host_create_error()),
              "Port " + std::to_string(start) + " is already in use. Choose a different port for this LAN lobby.");
  }
  // Here the port is free but the service answers -4, which for a LAN lobby reads the same as a
  // port found busy beforehand. For an online lobby the same code gives the text about no free
  // port nearby, and another code such as 5 gives the general one.
  fake.create_rc = -4;
  EXPECT_FALSE(np_host_create(model.get()));
  EXPECT_EQ(std::string(np_host_create_error()),
            "Port " + std::to_string(start) + " is already in use. Choose a different port for this LAN lobby.");
  model->np_lan_host = 0;
  EXPECT_FALSE(np_host_create(model.get()));
  EXPECT_EQ(std::string(np_host_create_error()), "No free UDP port near " + std::to_string(start) + ". Try again.");
  fake.create_rc = 5;
  EXPECT_FALSE(np_host_create(model.get()));
  EXPECT_STREQ(np_host_create_error(), "Could not create lobby.");
  // The window stays open after each of these failures, so the user can change the port or the
  // name and try again.
  EXPECT_TRUE(model->np_host_open);

  fake.validate_rc = 1;
  std::snprintf(model->np_lobby_name, sizeof model->np_lobby_name, "Bad");
  EXPECT_FALSE(np_host_create(model.get()));
  EXPECT_STREQ(model->np_host_error, "That lobby name can't be used. Please rename the lobby.");

  // Unnamed lobbies get the default name; a connected online lobby is not a LAN lobby.
  fake.validate_rc = 0;
  fake.create_rc = 0;
  fake.connected = 1;
  // No player name is set in this test, so the default is "Netplay Lobby" rather than somebody's
  // lobby. Only the start of the call is compared, since the port may have moved.
  model->np_lobby_name[0] = '\0';
  EXPECT_TRUE(np_host_create(model.get()));
  EXPECT_EQ(fake.calls.back().rfind("create Netplay Lobby 10.0.0.4:", 0), 0u) << fake.calls.back();
  EXPECT_FALSE(model->np_lan_lobby);
  EXPECT_STREQ(np_host_create_error(), "");
}

TEST(NetplayDelay, AutomaticDelayAndPrediction) {
  // Pairs such as 49 and 50, 79 and 80, 259 and 260 sit on both sides of a step, so a shifted
  // limit is noticed. A negative ping counts like 0, and without rollback a ping of 1000 gives 20,
  // the same top value np_commit_input_delay allows.
  const struct {
    int ping;
    bool rollback;
    int delay;
  } cases[] = {{100, false, 7}, {0, false, 4},   {-5, false, 4}, {1, false, 4},   {1000, false, 20},
               {100, true, 6},  {0, true, 3},    {49, true, 3},  {50, true, 4},   {79, true, 4},
               {80, true, 6},   {120, true, 7},  {160, true, 8}, {200, true, 9},  {259, true, 9},
               {260, true, 10}};
  for (const auto& c : cases) EXPECT_EQ(np_auto_input_delay(c.ping, c.rollback), c.delay) << c.ping << c.rollback;
  // A delay of 6 gives a prediction of 10. The two ends, 0 and 20, give 6 and 16, and 16 is also
  // the upper limit in np_commit_input_prediction.
  EXPECT_EQ(np_auto_input_prediction(6), 10);
  EXPECT_EQ(np_auto_input_prediction(0), 6);
  EXPECT_EQ(np_auto_input_prediction(20), 16);
}

TEST_F(Flows, HostPlayPicksTheDelayFromTheSlowestPlayer) {
  // The last number is the ping. Far's 100 with rollback gives a delay of 6, and that gives a
  // prediction of 10. The watcher's 400 must not count, as it would push the delay higher.
  fake.members = {member(0, "Me", 1, 1, 0, 0), member(1, "Far", 0, 0, 0, 100), member(4, "Watcher", 0, 0, 1, 400)};
  model->np_rollback = 1;
  np_host_start_match(model.get());
  // The whole log is compared, so the order is part of the check: the settings and the start flag
  // have to reach the service before the start itself.
  EXPECT_EQ(fake.joined(), "rollback 1;delay 6;prediction 10;start_flag 1;start;");
  EXPECT_STREQ(model->np_status, "Starting match…");
  EXPECT_EQ(model->np_input_delay, 6);

  fake.calls.clear();
  // Without rollback the same ping of 100 gives 7, and no prediction is sent. With
  // start_flag_query at 1 the flag is logged as 0 instead of 1, and it stays so for the starts
  // below.
  model->np_rollback = 0;
  fake.start_flag_query = 1;
  np_host_start_match(model.get());
  EXPECT_EQ(fake.joined(), "rollback 0;delay 7;start_flag 0;start;");

  // Manual values are left alone; a refused start says so; a ready start launches.
  fake.calls.clear();
  model->np_rollback = 1;
  // With both manual flags set, neither delay nor prediction is computed or sent; only rollback,
  // the flag and the start remain in the log.
  model->np_manual_delay = 1;
  model->np_manual_prediction = 1;
  fake.start_rc = 1;
  np_host_start_match(model.get());
  EXPECT_EQ(fake.joined(), "rollback 1;start_flag 0;start;");
  EXPECT_STREQ(model->np_status, "Could not start lobby (need at least two players, or server rejected start).");
  fake.start_rc = 0;
  // A start that is ready at once and has a valid match sets exit_action, with no further step
  // from the user.
  fake.start_ready = 1;
  fake.match_start.valid = 1;
  np_host_start_match(model.get());
  EXPECT_EQ(model->exit_action, 1);

  // Two seated players and no lacking mods are enough to play. Each condition is then broken
  // alone, with the other restored first.
  LobbySnapshot snap{};
  snap.seated = 2;
  EXPECT_TRUE(np_lobby_can_play(snap));
  snap.missing_mods = 1;
  EXPECT_FALSE(np_lobby_can_play(snap));
  snap.missing_mods = 0;
  snap.seated = 1;
  EXPECT_FALSE(np_lobby_can_play(snap));
}

TEST_F(Flows, LobbySettingsRefreshAndCommits) {
  // Both numbers lie outside the allowed range, so 25 comes down to 20 and 1 goes up to 2 on the
  // way into the model.
  fake.delay = 25;
  fake.prediction = 1;
  fake.rollback = 0;
  np_lobby_settings_refresh(model.get(), true);
  EXPECT_EQ(model->np_input_delay, 20);
  EXPECT_EQ(model->np_input_prediction, 2);
  EXPECT_FALSE(model->np_rollback);
  // The host refreshes once; guests every frame.
  fake.delay = 5;
  np_lobby_settings_refresh(model.get(), true);
  EXPECT_EQ(model->np_input_delay, 20);
  // The same service value of 5 that the synced host ignored is taken over here, because false
  // marks the user as a guest, who has to follow the host's changes.
  np_lobby_settings_refresh(model.get(), false);
  EXPECT_EQ(model->np_input_delay, 5);

  // The limit is applied before the value is sent: the service sees "delay 20", not 25, so the
  // model and the service agree.
  np_commit_input_delay(model.get(), 25);
  EXPECT_EQ(model->np_input_delay, 20);
  EXPECT_EQ(fake.count("delay 20"), 1);
  np_commit_input_prediction(model.get(), 40);
  EXPECT_EQ(model->np_input_prediction, 16);
  EXPECT_EQ(fake.count("prediction 16"), 1);

  char address[64], port[16];
  np_split_lan_address("10.0.0.2:7790", address, sizeof address, port, sizeof port);
  EXPECT_STREQ(address, "10.0.0.2");
  EXPECT_STREQ(port, "7790");
  // An address without a colon is kept whole and gets the default port 7777.
  np_split_lan_address("10.0.0.2", address, sizeof address, port, sizeof port);
  EXPECT_STREQ(address, "10.0.0.2");
  EXPECT_STREQ(port, "7777");

  // The service has no address yet. The failed answer is remembered like a good one, so a later
  // address is not picked up until the fetched flag is cleared.
  np_fetch_public_ip(model.get());
  EXPECT_STREQ(model->np_public_ip, "Unavailable");
  fake.public_address = "203.0.113.9";
  np_fetch_public_ip(model.get());  // once per lobby
  EXPECT_STREQ(model->np_public_ip, "Unavailable");
  model->np_public_ip_fetched = 0;
  np_fetch_public_ip(model.get());
  EXPECT_STREQ(model->np_public_ip, "203.0.113.9");
}

TEST_F(Flows, PublicAddressIsAskedAgainInTheNextLobby) {
  model->view = 3;
  fake.in_lobby = 1;
  np_follow_lobby_view(model.get());
  ASSERT_EQ(model->view, 7);
  np_fetch_public_ip(model.get());
  EXPECT_STREQ(model->np_public_ip, "Unavailable");
  fake.public_address = "203.0.113.9";
  np_fetch_public_ip(model.get());  // still the same lobby
  EXPECT_STREQ(model->np_public_ip, "Unavailable");
  fake.in_lobby = 0;
  // The view has to be followed once while the user is outside the lobby, because that change is
  // what allows a new request. Setting in_lobby to 0 and back to 1 without this call would look
  // like one unbroken stay.
  np_follow_lobby_view(model.get());
  fake.in_lobby = 1;
  np_follow_lobby_view(model.get());
  np_fetch_public_ip(model.get());
  EXPECT_STREQ(model->np_public_ip, "203.0.113.9");
  // Leaving from the footer ends the lobby as well.
  fake.public_address = "198.51.100.4";
  // No call of np_follow_lobby_view comes before the next fetch, so leaving must itself allow the
  // address to be asked again.
  np_leave_lobby(model.get());
  np_fetch_public_ip(model.get());
  EXPECT_STREQ(model->np_public_ip, "198.51.100.4");
}

// The room of the drop table: seats P1..P4 and spectators S1..S2 at base 100.
struct Room {
  RecompLauncherCNetplayMember seats[4];
  uint8_t seat_present[4] = {};
  RecompLauncherCNetplayMember specs[2];
  uint8_t spec_present[2] = {};
  // The views point into this object's own arrays, so a Room must stay where it was built while
  // they are in use. A copy would still show the rows of the first one.
  LobbySeatView views[2];
  Room() {
    std::memset(seats, 0, sizeof seats);
    std::memset(specs, 0, sizeof specs);
    // A row's slot is the view's base plus the row, and its label is the prefix plus the row
    // counted from 1. Row 3 of the seats is slot 3, shown as P4; row 1 of the spectators is slot
    // 101, shown as S2.
    views[0] = {seats, seat_present, 4, 0, 0, "P"};
    views[1] = {specs, spec_present, 2, 100, 1, "S"};
  }
  // Stores the member and marks the row as taken; a row not marked counts as open. The index is
  // not checked and must lie between 0 and 3.
  void seat(int i, const RecompLauncherCNetplayMember& m) {
    seats[i] = m;
    seat_present[i] = 1;
  }
  void spec(int i, const RecompLauncherCNetplayMember& m) {
    specs[i] = m;
    spec_present[i] = 1;
  }
};

TEST_F(Flows, DropDecisionTable) {
  enum Who { Host, Guest };
  struct Case {
    const char* what;
    Who user;
    // What is dragged is named by its slot, so 100 is S1, while the target is a view and a row.
    // Target view 1, row 1 becomes slot 101 in the expected calls.
    int dragged_slot;
    int target_view, target_row;
    bool no_request_swap, no_move_member, can_spectate;
    // Nonzero makes the fake refuse that call. The call is still logged, so a refused case expects
    // both the call and a status text.
    int move_rc, swap_rc, move_self_rc;
    // Which call is used depends on who moves whom. The host moves others, and himself to the
    // spectators, with "move"; taking an open seat oneself is "move_self"; a guest dropping on a
    // taken seat asks with "swap".
    const char* calls;
    const char* status;
  };
  // Room: P1 host "Hana", P2 guest "Gus", P3 open, P4 open, S1 "Sia", S2 open. The user is Hana
  // (Host cases) or Gus (Guest cases).
  const Case cases[] = {
      {"own slot", Host, 0, 0, 0, false, false, false, 0, 0, 0, "", ""},
      {"host moves a guest", Host, 1, 0, 3, false, false, false, 0, 0, 0, "move 1->3;", ""},
      {"host move refused", Host, 1, 0, 3, false, false, false, 1, 0, 0, "move 1->3;", "Could not move Gus to P4."},
      {"guest drags another", Guest, 0, 0, 2, false, false, false, 0, 0, 0, "", ""},
      {"host moves a spectator in", Host, 100, 0, 2, false, false, false, 0, 0, 0, "move 100->2;", ""},
      {"host to spectators, room can", Host, 0, 1, 1, false, false, true, 0, 0, 0, "move 0->101;", ""},
      {"host to spectators, room cannot", Host, 0, 1, 1, false, false, false, 0, 0, 0, "",
       "This room cannot run the match with the host in the spectator table."},
      {"host self to a seat", Host, 0, 0, 2, false, false, false, 0, 0, 0, "move_self 2;", ""},
      {"guest to an empty seat", Guest, 1, 0, 2, false, false, false, 0, 0, 0, "move_self 2;", ""},
      {"guest to an empty seat refused", Guest, 1, 0, 3, false, false, false, 0, 0, 1, "move_self 3;",
       "Could not move to P4 (seat refused by the host)."},
      {"guest asks the host to swap", Guest, 1, 0, 0, false, false, false, 0, 0, 0, "swap 0;", ""},
      {"swap ask refused", Guest, 1, 0, 0, false, false, false, 0, 1, 0, "swap 0;", "Could not ask Hana to swap seats."},
      {"seat to seat without swaps", Guest, 1, 0, 0, true, false, false, 0, 0, 0, "", ""},
      {"seat to spectator row without swaps", Guest, 1, 1, 0, true, false, false, 0, 0, 0, "", "S1 is taken."},
      {"guest to an open spectator seat", Guest, 1, 1, 1, false, false, false, 0, 0, 0, "move_self 101;", ""},
  };
  for (const Case& c : cases) {
    Room room;
    // Peer names with control characters: the status lines show them cleaned.
    room.seat(0, member(0, "Ha\x07na", c.user == Host, 1));
    room.seat(1, member(1, "G\x1bus", c.user == Guest, 0));
    room.spec(0, member(100, "Sia", 0, 0, 1));
    // A case may set request_swap to null, so the table is built anew for each one. Log and status
    // are emptied for the same reason: an empty expectation must mean that this drop did nothing.
    table = fake_table(fake);
    if (c.no_request_swap) table.request_swap = nullptr;
    if (c.no_move_member) table.move_member = nullptr;
    fake.host_can_spectate = c.can_spectate;
    fake.move_rc = c.move_rc;
    fake.swap_rc = c.swap_rc;
    fake.move_self_rc = c.move_self_rc;
    fake.calls.clear();
    model->np_status[0] = '\0';
    np_lobby_drop(model.get(), room.views, 2, c.target_view, c.target_row, c.dragged_slot, c.user == Host);
    EXPECT_EQ(fake.joined(), c.calls) << c.what;
    EXPECT_STREQ(model->np_status, c.status) << c.what;
  }
}

// A swap here would send the host to the spectators. When the room cannot run that way, the drop
// is refused in the launcher and the host is never asked; with host_can_spectate set, the same
// drop sends the request.
TEST_F(Flows, GuestFromTheSpectatorsOntoTheHost) {
  Room room;
  room.seat(0, member(0, "Hana", 0, 1));
  room.spec(0, member(100, "Me", 1, 0, 1));
  np_lobby_drop(model.get(), room.views, 2, 0, 0, 100, false);
  EXPECT_STREQ(model->np_status, "This room cannot run the match with the host in the spectator table.");
  EXPECT_EQ(fake.count("swap"), 0);
  fake.host_can_spectate = 1;
  model->np_status[0] = '\0';
  np_lobby_drop(model.get(), room.views, 2, 0, 0, 100, false);
  EXPECT_EQ(fake.count("swap 0"), 1);
  EXPECT_STREQ(model->np_status, "");
}

TEST_F(Flows, DraggableRows) {
  Room room;
  room.seat(0, member(0, "Hana", 0, 1));
  room.seat(1, member(1, "Me", 1));
  // The host may drag any taken row, while a guest may drag only his own. An open seat gives
  // nothing to drag.
  EXPECT_TRUE(np_row_draggable(model.get(), room.views[0], 0, true));
  EXPECT_FALSE(np_row_draggable(model.get(), room.views[0], 2, true));  // open seat
  EXPECT_FALSE(np_row_draggable(model.get(), room.views[0], 0, false));
  EXPECT_TRUE(np_row_draggable(model.get(), room.views[0], 1, false));
  // With both slots gone, no drop by a guest could lead to a call, so even his own row no longer
  // moves.
  table.move_self = nullptr;
  table.request_swap = nullptr;
  EXPECT_FALSE(np_row_draggable(model.get(), room.views[0], 1, false));
}

TEST_F(Flows, DeclinedSwapLastsThirtySeconds) {
  // The fake keeps this at 1 through the whole test, so each later poll meets a request again and
  // shows whether it is passed on to the user or declined at once.
  fake.swap_pending = 1;
  NpSwapAsk ask = np_swap_request_poll(model.get());
  ASSERT_TRUE(ask.pending);
  EXPECT_STREQ(ask.name, "Rin");
  EXPECT_EQ(ask.from_slot, 1);
  np_swap_answer(model.get(), false);  // "Keep my seat"
  EXPECT_EQ(fake.count("answer_swap 0"), 1);
  // Ten of the thirty seconds have gone, which leaves 20. The further 20.5 bring the total to
  // 30.5, just past the end, and the next request is shown again.
  g_test_now += 10;
  ask = np_swap_request_poll(model.get());
  EXPECT_FALSE(ask.pending);
  EXPECT_EQ(fake.count("answer_swap 0"), 2);  // declined at once
  EXPECT_NEAR(np_swap_decline_left(), 20.0, 1e-9);
  g_test_now += 20.5;
  EXPECT_TRUE(np_swap_request_poll(model.get()).pending);
  EXPECT_EQ(np_swap_decline_left(), 0.0);
  np_swap_answer(model.get(), true);
  EXPECT_EQ(fake.count("answer_swap 1"), 1);
  g_test_now += 1;
  EXPECT_TRUE(np_swap_request_poll(model.get()).pending);  // accepting sets no decline time
}

TEST_F(Flows, ReportFromThePlayerMenu) {
  EXPECT_TRUE(np_report_available(model.get(), "m1"));
  EXPECT_FALSE(np_report_available(model.get(), ""));
  EXPECT_FALSE(np_report_available(model.get(), nullptr));
  // An old note and reason are put in so that opening the report has to reset them. The empty
  // player name passed below turns into "Player".
  std::snprintf(model->np_report_note, sizeof model->np_report_note, "old");
  model->np_report_reason = 3;
  np_report_open_for(model.get(), "m1", "");
  EXPECT_TRUE(model->np_report_open);
  EXPECT_STREQ(model->np_report_player, "Player");
  EXPECT_EQ(model->np_report_reason, 0);
  EXPECT_STREQ(model->np_report_note, "");

  model->np_report_reason = 9;  // out of range: the first reason
  // The percent sign checks that the note is passed on as plain text and is never used as a
  // format.
  std::snprintf(model->np_report_note, sizeof model->np_report_note, "%s", "spam %s");
  fake.report_rc = 1;
  EXPECT_FALSE(np_report_send(model.get()));
  EXPECT_STREQ(model->np_report_error, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(model->np_report_open);
  fake.report_rc = 0;
  EXPECT_TRUE(np_report_send(model.get()));
  // The refused attempt was logged as well, hence 2. Both carry the first reason, since 9 was out
  // of range.
  EXPECT_EQ(fake.count("report m1 n=1 harassment spam %s"), 2);
  EXPECT_FALSE(model->np_report_open);
  EXPECT_STREQ(model->np_status, "Report sent to the moderation queue.");

  table.report_messages = nullptr;
  EXPECT_FALSE(np_report_can_send(model.get()));
}

TEST_F(Flows, IgnoreAndBlockToggles) {
  // The levels are 0 for nothing, 1 for ignored and 2 for blocked. Lifting a block goes straight
  // to 0 and does not fall back to ignored.
  np_toggle_ignore("a1", "Ann");
  EXPECT_EQ(recomp_moderation_level("a1"), 1);
  np_toggle_ignore("a1", "Ann");
  EXPECT_EQ(recomp_moderation_level("a1"), 0);
  np_toggle_block("a1", "Ann");
  EXPECT_EQ(recomp_moderation_level("a1"), 2);
  np_toggle_ignore("a1", "Ann");  // blocked includes ignored: the item is disabled
  EXPECT_EQ(recomp_moderation_level("a1"), 2);
  np_toggle_block("a1", "Ann");
  EXPECT_EQ(recomp_moderation_level("a1"), 0);
  // An empty id names no player, so nothing may be stored. The count of 0 also shows that "a1"
  // left no entry behind.
  np_toggle_block("", "Nobody");
  EXPECT_EQ(recomp_moderation_count(), 0);
}

// The brackets make it visible that the callback ran and which text it was given: they close
// tightly around the message, so the spaces were cut off before.
void restore_marks(const char* text, char* out, size_t size) { std::snprintf(out, size, "<%s>", text); }

TEST_F(Flows, ChatSendTrimsAndKeepsFailures) {
  ChatPanelIo io{&fake, table.lobby_chat_send, nullptr, nullptr};
  // Only blanks: the field is emptied, nothing is sent and the result is false, without this
  // counting as a failed send.
  char edit[256] = "   \t ";
  EXPECT_FALSE(np_chat_send(model.get(), io, edit, sizeof edit, "Chat is not available in this room.", nullptr));
  EXPECT_STREQ(edit, "");
  EXPECT_EQ(fake.chat_sent, "");

  // The doubled percent signs become single ones here, so the field holds "hi %s%n" between
  // spaces. It has to arrive unchanged, as text and not as a format.
  std::snprintf(edit, sizeof edit, "  hi %%s%%n  ");
  EXPECT_TRUE(np_chat_send(model.get(), io, edit, sizeof edit, "x", restore_marks));
  EXPECT_EQ(fake.chat_sent, "<hi %s%n>");
  EXPECT_STREQ(edit, "");

  fake.chat_rc = 1;
  std::snprintf(edit, sizeof edit, "again");
  EXPECT_FALSE(np_chat_send(model.get(), io, edit, sizeof edit, "Chat is not available in this room.", nullptr));
  // After a refused send the text stays in the field, so the user can send it again without typing
  // it anew.
  EXPECT_STREQ(edit, "again");
  EXPECT_STREQ(model->np_status, "Chat is not available in this room.");
}

TEST_F(Flows, AutomatchButton) {
  NpAutomatchButton b = np_automatch_button(model.get());
  EXPECT_STREQ(b.label, "⚡ Automatch");
  EXPECT_TRUE(b.enabled);
  EXPECT_STREQ(b.tooltip, "Queue for a match against anyone else waiting");
  // With the fixture's own queue count a click joins at once. With 3 queues the next click opens
  // the window to choose one instead.
  np_automatch_action(model.get());
  EXPECT_EQ(fake.count("join_automatch "), 1);

  fake.queue_count = 3;
  np_automatch_action(model.get());
  EXPECT_TRUE(model->np_automatch_open);

  fake.automatch_state = 1;
  // 75 seconds are shown as 1:15, minutes and two-digit seconds. While queued, the same button
  // leaves the queue, which is why its tooltip says so.
  fake.queued_seconds = 75;
  b = np_automatch_button(model.get());
  EXPECT_STREQ(b.label, "⚡ Queued 1:15");
  EXPECT_STREQ(b.tooltip, "Nobody else is waiting yet - click to leave");
  fake.waiting = 2;
  EXPECT_STREQ(np_automatch_button(model.get()).tooltip, "Others are waiting in this queue - click to leave");
  np_automatch_action(model.get());
  EXPECT_EQ(fake.count("leave_automatch"), 1);

  // An open match offer has to be answered first, so the button is disabled and a click can
  // neither leave nor join.
  fake.automatch_state = 2;
  b = np_automatch_button(model.get());
  EXPECT_FALSE(b.enabled);
  EXPECT_STREQ(b.tooltip, "Answer the match offer to continue");
  fake.automatch_state = 0;
  fake.automatch_available = 0;
  EXPECT_STREQ(np_automatch_button(model.get()).tooltip, "This lobby server does not offer automatch");
  // A null slot means the build lacks the feature, while a slot that returns 0 means the server
  // does not offer it. The two get different tooltips.
  table.automatch_available = nullptr;
  b = np_automatch_button(model.get());
  EXPECT_FALSE(b.enabled);
  EXPECT_STREQ(b.tooltip, "This build has no automatch support yet");
}

}  // namespace
}  // namespace online_test
