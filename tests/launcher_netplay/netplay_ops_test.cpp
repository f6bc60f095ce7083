// Netplay operations against a fake service: names, connecting, addresses, error codes, the
// blocked-list push, joining, taking the match start and the network settings file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "launcher_netplay/fake_netplay.h"
#include "launcher/model/launcher_mod_callbacks.h"

namespace online_test {
namespace {

using Ops = NetplayTest;

// Binary mode keeps a CR or a missing final newline visible to the comparisons. A file that can't
// be opened reads as an empty string, so a check against expected text fails instead of crashing.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two separate conditions stop the operations: the enabled flag with a table present, then a null
// table with the flag on. In the second half no table leads to the fake, so np_list_requested is
// the evidence looked at.
TEST_F(Ops, NothingRunsWithoutATableOrWhenDisabled) {
  model->netplay_enabled = 0;
  np_connect_and_list(model.get());
  np_join_selected(model.get());
  np_refresh_host_ip(model.get());
  np_push_blocks(model.get());
  // One check after all four operations, so a call recorded by whichever of them fails it.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(model->np_list_requested);
  model->netplay_enabled = 1;
  model->netplay = nullptr;
  np_connect_and_list(model.get());
  EXPECT_FALSE(model->np_list_requested);
}

// With sign_in_state at 2 the account name wins over the local one and loses its control
// characters: "Acc", 0x01, "ount" is shown as "Account".
TEST_F(Ops, EffectiveNameIsTheAccountWhileSignedIn) {
  name("Local");
  EXPECT_STREQ(np_effective_name(model.get()), "Local");
  fake.sign_in_state = 2;
  fake.account_name = "Acc\x01ount";
  EXPECT_STREQ(np_effective_name(model.get()), "Account");
  // The state is still 2 here, so it is the empty account name alone that brings the local name
  // back.
  fake.account_name = "";
  EXPECT_STREQ(np_effective_name(model.get()), "Local");
}

// Covers the three states of the link: down, connecting and connected. The name goes out first and
// the list is asked for in each of them; "connect" comes between the two only when the link is
// down. joined() keeps the order, so a name sent after the connect would fail.
TEST_F(Ops, ConnectAndListConnectsOnlyWhenNeeded) {
  name("Ann");
  np_connect_and_list(model.get());
  EXPECT_EQ(fake.joined(), "set_name Ann;connect;list;");
  EXPECT_TRUE(model->np_list_requested);
  EXPECT_STREQ(model->np_status, "Connecting to lobby server…");

  fake.calls.clear();
  model->np_status[0] = '\0';
  fake.connecting = 1;
  np_connect_and_list(model.get());
  EXPECT_EQ(fake.joined(), "set_name Ann;list;");

  fake.calls.clear();
  fake.connecting = 0;
  fake.connected = 1;
  // Emptied so that the last check proves an already connected client writes no "Connecting" text
  // of its own.
  model->np_status[0] = '\0';
  np_connect_and_list(model.get());
  EXPECT_EQ(fake.joined(), "set_name Ann;list;");
  EXPECT_STREQ(model->np_status, "");
}

// The memset leaves the unused bytes zero, and snprintf cuts a text that is too long for its field
// while keeping the terminator.
RecompLauncherCNetplayHostAddress address(const char* a, const char* label) {
  RecompLauncherCNetplayHostAddress r;
  std::memset(&r, 0, sizeof r);
  std::snprintf(r.address, sizeof r.address, "%s", a);
  std::snprintf(r.label, sizeof r.label, "%s", label);
  return r;
}

TEST_F(Ops, HostAddressListAndTheChosenAddress) {
  // Only index 0 answers, with an empty address: the local address stands in.
  fake.addresses = {address("", "eth0")};
  fake.local_address = "192.168.1.5";
  np_refresh_host_ip(model.get());
  ASSERT_EQ(model->np_address_count, 1);
  EXPECT_STREQ(model->np_addresses[0].label, "Local network");
  EXPECT_STREQ(model->np_host_address, "192.168.1.5");
  EXPECT_STREQ(model->np_preferred_ip, "192.168.1.5");

  // A preferred address still present is kept; duplicates are listed once; the list stops at
  // the first refused index.
  fake.addresses = {address("10.0.0.2", "wlan0"), address("10.0.0.3", "eth0"), address("10.0.0.2", "dup")};
  std::snprintf(model->np_preferred_ip, sizeof model->np_preferred_ip, "10.0.0.3");
  np_refresh_host_ip(model.get());
  EXPECT_EQ(model->np_address_count, 2);
  EXPECT_STREQ(model->np_host_address, "10.0.0.3");

  // A preferred address that is gone: the first entry overwrites it.
  std::snprintf(model->np_preferred_ip, sizeof model->np_preferred_ip, "172.16.0.9");
  np_refresh_host_ip(model.get());
  EXPECT_STREQ(model->np_host_address, "10.0.0.2");
  EXPECT_STREQ(model->np_preferred_ip, "10.0.0.2");

  // No address at all: "Unavailable", and the preferred text stays.
  fake.addresses.clear();
  // The local address has to go too, otherwise it would stand in as it did in the first step and
  // the list would hold one entry.
  fake.local_address.clear();
  np_refresh_host_ip(model.get());
  EXPECT_EQ(model->np_address_count, 0);
  EXPECT_STREQ(model->np_host_address, "Unavailable");
  EXPECT_STREQ(model->np_preferred_ip, "10.0.0.2");
}

// Each row feeds one code through np_ingest_last_error and expects its sentence. The last row is a
// code without a sentence of its own: it is shown behind "Lobby error: ", and its %s and %n must
// come out unchanged, which holds only while the code is handled as data and not as a format.
TEST_F(Ops, ErrorCodesBecomeStatusTexts) {
  const struct {
    const char* code;
    const char* text;
  } cases[] = {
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
      {"cooldown", "Matchmaking: Cooldown For Declining"},
      {"weird_%s_%n", "Lobby error: weird_%s_%n"},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so the count of 1 below belongs to this code and not to the rows
    // before it.
    fake.calls.clear();
    fake.last_error = c.code;
    np_ingest_last_error(model.get(), &table);
    EXPECT_STREQ(model->np_status, c.text) << c.code;
    EXPECT_EQ(fake.count("clear_error"), 1) << c.code;
  }
  // The same code as in the table, but now the service's own message takes the place of the
  // standard cooldown text after "Matchmaking: ".
  fake.matchmaking_message = "Wait 30 s";
  fake.last_error = "cooldown";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(model->np_status, "Matchmaking: Wait 30 s");

  // No code: nothing is cleared.
  fake.calls.clear();
  // The test sets no code here. It relies on the previous call having cleared the one it handled.
  np_ingest_last_error(model.get(), &table);
  EXPECT_EQ(fake.count("clear_error"), 0);
}

// A refused name goes back to its dialog and not to the status line: the stored name is emptied,
// the dialog opens with the reason, and np_status stays empty. np_name_prompted is set as well,
// the flag that the browser page's one-time name prompt uses.
TEST_F(Ops, RejectedNamesOpenTheirModals) {
  name("Bad");
  fake.last_error = "name_rejected";
  np_ingest_last_error(model.get(), &table);
  EXPECT_STREQ(model->settings.netplay_player_name, "");
  EXPECT_STREQ(model->np_name_error, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(model->np_name_open);
  EXPECT_TRUE(model->np_name_prompted);
  EXPECT_STREQ(model->np_status, "");

  fake.last_error = "lobby_name_rejected";
  np_ingest_last_error(model.get(), &table);
  EXPECT_TRUE(model->np_host_open);
  EXPECT_STREQ(model->np_host_error, "That lobby name can't be used. Please rename the lobby.");
}

// Entries of level 2 are sent and those of level 1 are not, so acct-2 never appears. The running
// count shows when a push happens: 0 while offline, 1 after two calls on one connection, 2 once
// the list has changed, 3 after a reconnect.
TEST_F(Ops, BlockedListIsPushedOncePerConnection) {
  recomp_moderation_set("acct-1", "One", 2);
  recomp_moderation_set("acct-2", "Two", 1);
  np_push_blocks(model.get());  // not connected: nothing
  EXPECT_EQ(fake.count("blocked"), 0);
  fake.connected = 1;
  np_push_blocks(model.get());
  np_push_blocks(model.get());
  EXPECT_EQ(fake.count("blocked"), 1);
  EXPECT_EQ(fake.blocked, "acct-1");
  recomp_moderation_set("acct-3", "Three", 2);
  np_push_blocks(model.get());
  EXPECT_EQ(fake.count("blocked"), 2);
  EXPECT_EQ(fake.blocked, "acct-1;acct-3");
  // The call made while offline matters: it lets np_push_blocks see that the connection went away.
  // Without it the flag would fall and rise again between two calls unnoticed.
  fake.connected = 0;
  np_push_blocks(model.get());
  fake.connected = 1;
  np_push_blocks(model.get());
  EXPECT_EQ(fake.count("blocked"), 3);
}

// A full list of full-length ids reaches the service whole: a cut list would let the
// matchmaker pair the user with someone they blocked.
TEST_F(Ops, FullBlockedListIsPushedWhole) {
  // The file and the expected text are built in the same loop, so the push must also keep the
  // order of the file.
  std::string file = "[blocked]\n", expected;
  for (int i = 0; i < kModerationMaxEntries; ++i) {
    char id[kModerationIdMax + 1];
    // The star takes the width from the argument, so each id is padded with zeros to exactly
    // kModerationIdMax digits while the index keeps it unique. The buffer has one byte more for
    // the terminator.
    std::snprintf(id, sizeof id, "%0*d", kModerationIdMax, i);
    file += std::string(id) + " = p\n";
    expected += (i ? ";" : "") + std::string(id);
  }
  std::ofstream(root_ + "/moderation.ini", std::ios::binary) << file;
  recomp_moderation_load(root_.c_str());
  // Stops here if the loader dropped entries, so that a failure further down points at the push
  // and not at the file.
  ASSERT_EQ(recomp_moderation_count(), kModerationMaxEntries);
  fake.connected = 1;
  np_push_blocks(model.get());
  // n ids of length L with n - 1 separators take n * (L + 1) - 1 characters: three ids of 4 would
  // give 3 * 5 - 1 = 14, which is 12 digits and 2 semicolons.
  EXPECT_EQ(fake.blocked.size(), size_t(kModerationMaxEntries) * (kModerationIdMax + 1) - 1);
  EXPECT_EQ(fake.blocked, expected);
}

// A successful request wipes the old status. A failed one shows the service's matchmaking message
// if there is one, and the general sentence otherwise.
TEST_F(Ops, AutomatchQueueStatus) {
  std::snprintf(model->np_status, sizeof model->np_status, "old");
  np_automatch_queue(model.get(), "ranked");
  EXPECT_EQ(fake.joined(), "join_automatch ranked;");
  EXPECT_STREQ(model->np_status, "");
  // Stays set for both remaining calls, so only the message makes their texts differ.
  fake.join_automatch_rc = 1;
  np_automatch_queue(model.get(), "");
  EXPECT_STREQ(model->np_status, "Could not join the automatch queue.");
  fake.matchmaking_message = "On cooldown";
  np_automatch_queue(model.get(), "");
  EXPECT_STREQ(model->np_status, "On cooldown");
}

TEST_F(Ops, JoinSelectedLobby) {
  np_join_selected(model.get());
  EXPECT_STREQ(model->np_status, "Select a lobby from the server list.");
  // Index 0 counts as a selection, but the list is still empty. A selection that points past the
  // list gets its own text and must not be used as an index.
  model->np_selected_lobby = 0;
  np_join_selected(model.get());
  EXPECT_STREQ(model->np_status, "Selected lobby is no longer available.");

  // One lobby for each path: a LAN id with the "lan:" prefix, a locked one, and an online one that
  // reports a single seat.
  fake.lobbies = {lobby("lan:10.0.0.7:7790", "LAN one", 4), lobby("abc123", "Locked", 2, 1), lobby("xyz", "Online", 1)};
  np_join_selected(model.get());
  // The expected text ends at the colon because the guest port after it depends on which ports are
  // free on the machine.
  ASSERT_EQ(fake.count("join lan:10.0.0.7:7790 pw= bind=0.0.0.0:"), 1) << fake.joined();
  EXPECT_TRUE(model->np_lan_lobby);
  EXPECT_STREQ(model->np_lan_address, "10.0.0.7:7790");
  EXPECT_EQ(model->np_seats, 4);

  // A locked lobby asks for its password first.
  model->np_selected_lobby = 1;
  // Old text in the field shows that opening the prompt empties it, so a password typed for
  // another lobby is not carried over.
  std::snprintf(model->np_join_password, sizeof model->np_join_password, "stale");
  fake.calls.clear();
  np_join_selected(model.get());
  EXPECT_TRUE(model->np_join_password_open);
  EXPECT_STREQ(model->np_join_password, "");
  EXPECT_EQ(fake.count("join"), 0);

  // An online lobby clears the LAN fields; seats fall back to the game's players.
  model->np_selected_lobby = 2;
  // np_seats still holds 4 from the LAN lobby and this lobby reports 1, so the 2 expected below
  // can be neither a leftover nor the lobby's own number.
  np_join_selected(model.get());
  EXPECT_FALSE(model->np_lan_lobby);
  EXPECT_STREQ(model->np_lan_address, "");
  EXPECT_EQ(model->np_seats, 2);

  // The result -3 gets the hint about LAN addresses; 1 ends in the general text.
  fake.join_rc = -3;
  np_join_selected(model.get());
  EXPECT_STREQ(model->np_status,
               "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
  fake.join_rc = 1;
  np_join_selected(model.get());
  EXPECT_STREQ(model->np_status, "Could not join lobby.");
}

// With every guest port from 7778 on taken, all three joins say so and ask the service nothing.
TEST_F(Ops, JoinsWithoutAFreeGuestPort) {
  // The sockets stay open until the end of the test, because closing one would give its port back
  // to the joins under test.
  std::vector<int> held;
  // Takes 7778 to 7809, 32 ports in all, on every interface and over UDP, the same kind of bind
  // that the guest side asks for with 0.0.0.0.
  for (int port = 7778; port < 7778 + 32; ++port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    // A port some other program holds is taken all the same.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      continue;
    }
    held.push_back(fd);
  }
  fake.lobbies = {lobby("lan:10.0.0.7:7790", "Open", 2), lobby("abc", "Locked", 2, 1)};
  const char* kText = "No free UDP port near 7778. Try again.";
  model->np_selected_lobby = 0;
  np_join_selected(model.get());
  EXPECT_STREQ(model->np_status, kText);
  model->np_selected_lobby = 1;
  // All three joins give the same sentence, so the status is emptied before each further one.
  // Otherwise the text of the join before would satisfy the check.
  model->np_status[0] = '\0';
  EXPECT_FALSE(np_join_with_password(model.get()));
  EXPECT_STREQ(model->np_status, kText);
  // A direct join needs a filled-in host and a usable port, so both are given here to leave the
  // taken ports as the only reason to refuse.
  std::snprintf(model->np_join_host, sizeof model->np_join_host, "10.0.0.1");
  std::snprintf(model->np_join_port, sizeof model->np_join_port, "7790");
  model->np_status[0] = '\0';
  EXPECT_FALSE(np_join_direct(model.get()));
  EXPECT_STREQ(model->np_status, kText);
  EXPECT_EQ(fake.count("join"), 0);
  for (int fd : held) ::close(fd);
}

// The same result reads differently in each dialog: -3 is a short sentence after a password, and a
// longer one about forwarding and the firewall after a direct join.
TEST_F(Ops, JoinDialogsAnswerTheirOwnTexts) {
  fake.lobbies = {lobby("abc", "Locked", 3, 1)};
  model->np_selected_lobby = 0;
  std::snprintf(model->np_join_password, sizeof model->np_join_password, "pw");
  fake.join_rc = -2;
  EXPECT_FALSE(np_join_with_password(model.get()));
  EXPECT_STREQ(model->np_status, "Incorrect password.");
  fake.join_rc = -3;
  EXPECT_FALSE(np_join_with_password(model.get()));
  EXPECT_STREQ(model->np_status, "No LAN/Direct IP lobby at that address.");
  fake.join_rc = 0;
  model->np_join_password_open = 1;
  EXPECT_TRUE(np_join_with_password(model.get()));
  // Three, because the two refused attempts also reached the service with the same id and
  // password. Only the accepted one closes the dialog and takes over the lobby's 3 seats.
  EXPECT_EQ(fake.count("join abc pw=pw bind=0.0.0.0:"), 3);
  EXPECT_FALSE(model->np_join_password_open);
  EXPECT_EQ(model->np_seats, 3);

  // Join Direct: enabled only with a host and a port of 1..65535.
  const struct {
    const char* host;
    const char* port;
    bool enabled;
  } cases[] = {{"10.0.0.1", "7777", true}, {"", "7777", false},     {"10.0.0.1", "", false},
               {"10.0.0.1", "0", false},   {"10.0.0.1", "77a7", false}, {"10.0.0.1", "65536", false},
               {"10.0.0.1", "65535", true}};
  // The whole text must be a number, so "77a7" is refused and not read as 77. 65535 is the highest
  // port that fits in 16 bits, and 65536 is the first one beyond it.
  for (const auto& c : cases) {
    std::snprintf(model->np_join_host, sizeof model->np_join_host, "%s", c.host);
    std::snprintf(model->np_join_port, sizeof model->np_join_port, "%s", c.port);
    EXPECT_EQ(np_join_direct_enabled(model.get()), c.enabled) << c.host << ":" << c.port;
  }
  std::snprintf(model->np_join_port, sizeof model->np_join_port, "7790");
  fake.join_rc = -3;
  EXPECT_FALSE(np_join_direct(model.get()));
  EXPECT_STREQ(model->np_status,
               "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
               "firewall allows the game port.");
  fake.join_rc = 0;
  // The refused attempt above used the same address, so without this the count below would include
  // it.
  fake.calls.clear();
  EXPECT_TRUE(np_join_direct(model.get()));
  // A direct join builds the same kind of id as a listed LAN lobby, "lan:" with host and port,
  // while np_lan_address keeps the part after the prefix.
  EXPECT_EQ(fake.count("join lan:10.0.0.1:7790"), 1);
  EXPECT_TRUE(model->np_lan_lobby);
  EXPECT_STREQ(model->np_lan_address, "10.0.0.1:7790");
}

struct FakeMods {
  int apply_rc = 1;
  const char* error = "";
  std::string rom;
};

// Goes through the launch in order: no valid match start, then a valid one whose mods can't be
// applied, then one where both succeed. Only the last may set exit_action and confirm to the
// service.
TEST_F(Ops, TryLaunchTakesAValidMatchStartOnly) {
  np_try_launch(model.get());
  EXPECT_EQ(model->exit_action, 0);
  EXPECT_EQ(fake.count("confirm"), 0);

  fake.match_start.valid = 1;
  fake.match_start.local_seat = 1;
  // A marked byte far into the data lets the comparison at the end tell a whole copy from one that
  // was cut short.
  fake.match_start.service_data[227] = 0xAB;
  FakeMods mods;
  RecompLauncherCModCallbacks mt;
  std::memset(&mt, 0, sizeof mt);
  mt.user_data = &mods;
  // The slots are plain function pointers, so the lambdas can't capture anything and reach the
  // fake through user_data instead.
  mt.apply_for_netplay = [](void* u, const char* rom) {
    static_cast<FakeMods*>(u)->rom = rom;
    return static_cast<FakeMods*>(u)->apply_rc;
  };
  mt.last_error = [](void* u) { return static_cast<FakeMods*>(u)->error; };
  model->mods = &mt;
  std::snprintf(model->rom_path, sizeof model->rom_path, "/games/orvikan.gba");
  // Zero means that the mods were not applied. The fake's error text is empty, so the general
  // sentence is used, once as the mod status and once behind "Cannot start: ".
  mods.apply_rc = 0;
  np_try_launch(model.get());
  EXPECT_EQ(model->exit_action, 0);
  EXPECT_STREQ(model->mod_status, "The mod operation failed.");
  EXPECT_STREQ(model->np_status, "Cannot start: The mod operation failed.");
  EXPECT_EQ(mods.rom, "/games/orvikan.gba");

  mods.apply_rc = 1;
  np_try_launch(model.get());
  EXPECT_EQ(model->exit_action, 1);
  // A count of 1 over the whole test also shows that the attempt with failing mods confirmed
  // nothing.
  EXPECT_EQ(fake.count("confirm"), 1);
  // The settings receive the match start as raw bytes, so the two are compared as 236 bytes and
  // not field by field.
  EXPECT_EQ(std::memcmp(model->settings.netplay_match_start, &fake.match_start, 236), 0);
}

TEST_F(Ops, NetworkSettingsFileRoundTrip) {
  std::snprintf(model->np_lobby_url, sizeof model->np_lobby_url, "wss://l.example/x");
  std::snprintf(model->np_host_address, sizeof model->np_host_address, "10.1.1.1");
  std::snprintf(model->np_port_text, sizeof model->np_port_text, "7790");
  np_save_network_settings(model.get());
  EXPECT_EQ(slurp(root_ + "/saves/netplay/network settings"),
            "lobby_url=wss://l.example/x\npreferred_ip=10.1.1.1\npreferred_port=7790\n");
  std::snprintf(model->np_preferred_ip, sizeof model->np_preferred_ip, "10.2.2.2");
  np_save_network_settings(model.get());
  // Read through the constant this time and through root_ above, so both must lead to the same
  // file.
  EXPECT_EQ(slurp(kNpNetworkSettingsPath), "lobby_url=wss://l.example/x\npreferred_ip=10.2.2.2\npreferred_port=7790\n");

  // Loading: exact keys only, empty values ignored, CR cut; the URL goes to the service.
  {
    // The inner block closes the stream, so that the whole text is on disk before the load. The
    // last line has no newline and must still be read.
    std::ofstream out(kNpNetworkSettingsPath, std::ios::binary);
    out << "lobby_url=\nlobby_url_old=wss://no\nlobby_url=wss://yes\r\npreferred_ip=10.9.9.9\n"
           "junk\npreferred_port=8000";
  }
  // A new model, so the values below can only come from the file. It needs the flag and the table
  // for the URL and the address refresh to reach the fake.
  auto fresh = std::make_unique<LauncherModel>();
  fresh->netplay_enabled = 1;
  fresh->netplay = &table;
  fake.addresses = {address("10.0.0.1", "eth0"), address("10.9.9.9", "eth1")};
  EXPECT_EQ(np_load_network_settings(fresh.get()), 1);
  EXPECT_STREQ(fresh->np_lobby_url, "wss://yes");
  EXPECT_STREQ(fresh->np_port_text, "8000");
  EXPECT_STREQ(fresh->np_host_address, "10.9.9.9");
  EXPECT_EQ(fake.count("set_url wss://yes"), 1);

  // No file: only the address refresh.
  std::filesystem::remove(kNpNetworkSettingsPath);
  fake.calls.clear();
  EXPECT_EQ(np_load_network_settings(fresh.get()), 0);
  EXPECT_EQ(fake.count("set_url"), 0);
  EXPECT_EQ(fresh->np_address_count, 2);
}

// A folder stands where the file belongs. Saving must leave it in place and loading must report 0,
// the same answer as for a missing file.
TEST_F(Ops, NetworkSettingsFolderInTheWayIsRefused) {
  std::filesystem::create_directories(kNpNetworkSettingsPath);
  np_save_network_settings(model.get());  // silent
  EXPECT_TRUE(std::filesystem::is_directory(kNpNetworkSettingsPath));
  EXPECT_EQ(np_load_network_settings(model.get()), 0);
}

TEST_F(Ops, NetworkSettingsDialog) {
  std::snprintf(model->np_lobby_url, sizeof model->np_lobby_url, "wss://typed");
  model->np_settings_open = 1;
  // Cancel throws the typed URL away and puts the earlier one back, a value that this test does
  // not set itself.
  np_network_settings_cancel(model.get());
  EXPECT_STREQ(model->np_lobby_url, "wss://lobby.example");
  EXPECT_FALSE(model->np_settings_open);
  model->np_settings_open = 1;
  std::snprintf(model->np_lobby_url, sizeof model->np_lobby_url, "wss://new");
  // Saving does four things at once: it hands the new URL to the service, asks for the list again,
  // closes the dialog and writes the file.
  np_network_settings_save(model.get());
  EXPECT_EQ(fake.count("set_url wss://new"), 1);
  EXPECT_EQ(fake.count("list"), 1);
  EXPECT_FALSE(model->np_settings_open);
  // Only the URL line is looked for, as this test sets neither the address nor the port that are
  // stored beside it.
  EXPECT_NE(slurp(kNpNetworkSettingsPath).find("lobby_url=wss://new\n"), std::string::npos);
}

}  // namespace
}  // namespace online_test
