// A netplay service made of plain fields: every slot answers from them and writes what it was
// told into a call log, so tests see which slots ran, with what, in what order.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/netplay/launcher_netplay.h"
#include "launcher/netplay/recomp_moderation.h"

namespace online_test {

// Tests script a netplay service by assigning these fields, and the code under test reaches them
// through the callback table that fake_table fills, whose user_data points back at this object.
// Slots that act mostly append a line of text to calls and return a preset result code, while
// slots that query read a field and leave no line. Creating, joining or leaving does not touch
// in_lobby, host or members, so a test moves that state itself between steps. NetplayTest joins
// one of these, its table and a fresh LauncherModel for each test.
struct FakeNet {
  std::vector<std::string> calls;
  std::string server_url = "wss://lobby.example";
  int connected = 0;
  int connecting = 0;
  std::string default_name = "Guest";
  std::vector<RecompLauncherCNetplayLobby> lobbies;
  std::vector<RecompLauncherCNetplayHostAddress> addresses;
  // Caps host_address separately from the vector: with ten addresses and the default of 8, indexes
  // 8 and 9 are refused although entries exist.
  int address_limit = 8;
  std::string local_address;
  std::string public_address;
  int create_rc = 0;
  int join_rc = 0;
  int in_lobby = 0;
  int host = 0;
  std::vector<RecompLauncherCNetplayMember> members;
  int move_rc = 0;
  int start_rc = 0;
  int start_ready = 0;
  RecompLauncherCNetplayMatchStart match_start{};
  // Returned by get_match_start, which copies match_start out first, so with 0 the caller gets a
  // refusal along with a filled structure.
  int match_start_answer = 1;
  std::string last_error;
  // The matching set slots only log the requested value, so reading back after a set still gives
  // what the test put here.
  int delay = 6, prediction = 10, rollback = 1;
  int start_flag_query = 0;
  int host_can_spectate = 0;
  int move_self_rc = 0;
  int swap_rc = 0;
  int swap_pending = 0;
  std::string swap_name = "Rin";
  int swap_slot = 1;
  int validate_rc = 0;
  int sign_in_available = 0;
  int sign_in_state = 0;
  int begin_sign_in_rc = 0;
  std::string account_name;
  std::string sign_in_error;
  int set_account_rc = 0;
  int report_rc = 0;
  std::string blocked;
  int automatch_available = 1;
  int queue_count = 1;
  int join_automatch_rc = 0;
  int automatch_state = 0;
  int queued_seconds = 0;
  int waiting = 0;
  std::string matchmaking_message;
  int chat_rc = 0;
  int guest_cards = 1;  // guest_memory_cards_allowed, when a test sets that slot
  // Last text sent through either chat slot. Chat adds nothing to calls, so this field is the only
  // trace of it, and a second send overwrites the first.
  std::string chat_sent;

  void log(const std::string& s) { calls.push_back(s); }
  // Counts entries that start with the prefix, since rfind from position 0 can match only there.
  // "swap" does not count "answer_swap 1", but "join" also counts "join_automatch" entries; "join
  // " with the space keeps them apart.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // Puts a semicolon after each entry, the last included, so one comparison checks calls and order
  // together: a connect and then a list request give "connect;list;", and an empty log gives an
  // empty string.
  std::string joined() const {
    std::string out;
    for (const auto& c : calls) out += c + ";";
    return out;
  }
};

// The cast is valid only because fake_table stores a FakeNet pointer in user_data; a table pointed
// at another type must not use these slots.
inline FakeNet* F(void* u) { return static_cast<FakeNet*>(u); }

// The table keeps a raw pointer to the fake, which must stay at the same address for as long as a
// slot may be called. The lambdas capture nothing, which is what lets them convert to plain
// function pointers; their state arrives through u.
inline RecompLauncherCNetplayCallbacks fake_table(FakeNet& fake) {
  RecompLauncherCNetplayCallbacks t;
  // Slots not assigned below stay null, guest_memory_cards_allowed among them, so a test that
  // needs one has to set it on the returned table.
  std::memset(&t, 0, sizeof t);
  t.user_data = &fake;
  // The pointer leads into the fake's own string, so it holds only until the test changes that
  // string.
  t.lobby_server_url = [](void* u) { return F(u)->server_url.c_str(); };
  t.set_lobby_server_url = [](void* u, const char* url) { F(u)->log(std::string("set_url ") + url); };
  t.connect = [](void* u) { F(u)->log("connect"); };
  t.is_connected = [](void* u) { return F(u)->connected; };
  t.poll = [](void* u) { F(u)->log("poll"); };
  t.set_player_name = [](void* u, const char* n) { F(u)->log(std::string("set_name ") + n); };
  t.default_player_name = [](void* u) { return F(u)->default_name.c_str(); };
  t.request_lobby_list = [](void* u) { F(u)->log("list"); };
  t.lobby_count = [](void* u) { return int(F(u)->lobbies.size()); };
  t.get_lobby = [](void* u, int i, RecompLauncherCNetplayLobby* out) {
    if (i < 0 || i >= int(F(u)->lobbies.size())) return 0;
    *out = F(u)->lobbies[size_t(i)];
    return 1;
  };
  // An empty string stands for having no address: the answer is 0 and buf is left untouched.
  // Otherwise the text is cut to fit size and the answer is still 1.
  t.local_address = [](void* u, char* buf, int size) {
    if (F(u)->local_address.empty()) return 0;
    std::snprintf(buf, size_t(size), "%s", F(u)->local_address.c_str());
    return 1;
  };
  t.public_address = [](void* u, char* buf, int size) {
    if (F(u)->public_address.empty()) return 0;
    std::snprintf(buf, size_t(size), "%s", F(u)->public_address.c_str());
    return 1;
  };
  // Name, endpoint and password are joined into one line and must not be null. An empty password
  // leaves two spaces in a row, as in "create Room host:7777  lan=0 max=2", which an exact
  // comparison has to include.
  t.create_lobby = [](void* u, const char* name, const char* endpoint, const char* password, LauncherSettings*,
                      int lan, int max) {
    F(u)->log(std::string("create ") + name + " " + endpoint + " " + password + " lan=" + std::to_string(lan) +
              " max=" + std::to_string(max));
    return F(u)->create_rc;
  };
  t.join_lobby = [](void* u, const RecompLauncherCNetplayLobby* l, const char* password, const char* bind) {
    F(u)->log(std::string("join ") + l->id + " pw=" + password + " bind=" + bind);
    return F(u)->join_rc;
  };
  t.leave_lobby = [](void* u) { F(u)->log("leave"); };
  t.in_lobby = [](void* u) { return F(u)->in_lobby; };
  t.is_host = [](void* u) { return F(u)->host; };
  t.member_count = [](void* u) { return int(F(u)->members.size()); };
  t.get_member = [](void* u, int i, RecompLauncherCNetplayMember* out) {
    *out = F(u)->members[size_t(i)];
    return 1;
  };
  t.move_member = [](void* u, int from, int to) {
    F(u)->log("move " + std::to_string(from) + "->" + std::to_string(to));
    return F(u)->move_rc;
  };
  t.set_start_flag = [](void* u, int flag) { F(u)->log("start_flag " + std::to_string(flag)); };
  t.start_match = [](void* u, LauncherSettings*) {
    F(u)->log("start");
    return F(u)->start_rc;
  };
  t.match_start_ready = [](void* u) { return F(u)->start_ready; };
  t.confirm_match_start = [](void* u) { F(u)->log("confirm"); };
  t.get_match_start = [](void* u, RecompLauncherCNetplayMatchStart* out) {
    *out = F(u)->match_start;
    return F(u)->match_start_answer;
  };
  t.host_address = [](void* u, int i, RecompLauncherCNetplayHostAddress* out) {
    if (i >= F(u)->address_limit || i >= int(F(u)->addresses.size())) return 0;
    *out = F(u)->addresses[size_t(i)];
    return 1;
  };
  t.kick = [](void* u, int slot) { F(u)->log("kick " + std::to_string(slot)); };
  t.last_error = [](void* u) { return F(u)->last_error.c_str(); };
  // Unlike most logging slots this one also changes state, so a last_error call made afterwards
  // returns an empty string.
  t.clear_last_error = [](void* u) {
    F(u)->log("clear_error");
    F(u)->last_error.clear();
  };
  t.input_delay = [](void* u) { return F(u)->delay; };
  t.set_input_delay = [](void* u, int v) { F(u)->log("delay " + std::to_string(v)); };
  t.rollback_enabled = [](void* u) { return F(u)->rollback; };
  t.set_rollback_enabled = [](void* u, int v) { F(u)->log("rollback " + std::to_string(v)); };
  t.input_prediction = [](void* u) { return F(u)->prediction; };
  t.set_input_prediction = [](void* u, int v) { F(u)->log("prediction " + std::to_string(v)); };
  t.is_connecting = [](void* u) { return F(u)->connecting; };
  t.start_flag_query = [](void* u) { return F(u)->start_flag_query; };
  t.move_self = [](void* u, int slot) {
    F(u)->log("move_self " + std::to_string(slot));
    return F(u)->move_self_rc;
  };
  t.request_swap = [](void* u, int slot) {
    F(u)->log("swap " + std::to_string(slot));
    return F(u)->swap_rc;
  };
  // With no swap pending, name and from are left unwritten. Answering a request only logs it, so
  // it stays pending until the test clears swap_pending.
  t.pending_swap_request = [](void* u, char* name, int size, int* from) {
    if (!F(u)->swap_pending) return 0;
    std::snprintf(name, size_t(size), "%s", F(u)->swap_name.c_str());
    *from = F(u)->swap_slot;
    return 1;
  };
  t.answer_swap_request = [](void* u, int accept) { F(u)->log("answer_swap " + std::to_string(accept)); };
  t.host_can_spectate = [](void* u) { return F(u)->host_can_spectate; };
  // The name is ignored: validate_rc alone decides the verdict, whatever text is passed.
  t.validate_name = [](void* u, const char*) { return F(u)->validate_rc; };
  t.sign_in_available = [](void* u) { return F(u)->sign_in_available; };
  t.begin_sign_in = [](void* u) {
    F(u)->log("begin_sign_in");
    return F(u)->begin_sign_in_rc;
  };
  t.sign_in_state = [](void* u) { return F(u)->sign_in_state; };
  t.account_name = [](void* u) { return F(u)->account_name.c_str(); };
  t.sign_in_error = [](void* u) { return F(u)->sign_in_error.c_str(); };
  t.sign_out = [](void* u) { F(u)->log("sign_out"); };
  t.set_account_name = [](void* u, const char* n) {
    F(u)->log(std::string("set_account ") + n);
    return F(u)->set_account_rc;
  };
  // Logs only the first id beside the full count, so the list needs at least one entry. Ids "a"
  // and "b" with reason "spam" and note "x" give "report a n=2 spam x".
  t.report_messages = [](void* u, const char* const* ids, int count, const char* reason, const char* note) {
    F(u)->log(std::string("report ") + ids[0] + " n=" + std::to_string(count) + " " + reason + " " + note);
    return F(u)->report_rc;
  };
  t.set_blocked_accounts = [](void* u, const char* ids) {
    F(u)->log(std::string("blocked ") + ids);
    F(u)->blocked = ids;
  };
  t.set_netplay_mode = [](void* u, int mode) { F(u)->log("mode " + std::to_string(mode)); };
  t.automatch_available = [](void* u) { return F(u)->automatch_available; };
  t.automatch_queue_count = [](void* u) { return F(u)->queue_count; };
  t.join_automatch = [](void* u, const char* id) {
    F(u)->log(std::string("join_automatch ") + id);
    return F(u)->join_automatch_rc;
  };
  t.leave_automatch = [](void* u) { F(u)->log("leave_automatch"); };
  t.automatch_state = [](void* u) { return F(u)->automatch_state; };
  t.automatch_queued_seconds = [](void* u) { return F(u)->queued_seconds; };
  t.automatch_waiting_count = [](void* u) { return F(u)->waiting; };
  t.answer_match = [](void* u, int accept) { F(u)->log("answer_match " + std::to_string(accept)); };
  t.matchmaking_message = [](void* u) { return F(u)->matchmaking_message.c_str(); };
  t.lobby_chat_send = [](void* u, const char* text) {
    F(u)->chat_sent = text;
    return F(u)->chat_rc;
  };
  // Both chat slots share one function, so chat_rc sets the result for both and chat_sent does not
  // tell which was used.
  t.server_chat_send = t.lobby_chat_send;
  return t;
}

// Clears the whole structure first, so fields not set here read as zero. An id or name longer than
// its array is cut and still terminated.
inline RecompLauncherCNetplayLobby lobby(const char* id, const char* name, int max_players = 2, int locked = 0) {
  RecompLauncherCNetplayLobby l;
  std::memset(&l, 0, sizeof l);
  std::snprintf(l.id, sizeof l.id, "%s", id);
  std::snprintf(l.name, sizeof l.name, "%s", name);
  l.max_players = max_players;
  l.locked = locked;
  return l;
}

inline RecompLauncherCNetplayMember member(int slot, const char* name, int self = 0, int host = 0, int spectator = 0,
                                           int latency = 0) {
  RecompLauncherCNetplayMember m;
  std::memset(&m, 0, sizeof m);
  m.slot = slot;
  std::snprintf(m.name, sizeof m.name, "%s", name);
  m.self = self;
  m.host = host;
  m.spectator = spectator;
  m.latency_ms = latency;
  // Preset to 1 for each member built here; a test about a member without ready mods must clear it
  // afterwards.
  m.mods_ready = 1;
  return m;
}

// An inline variable is one object across all sources that include this header, so a test moves
// time forward by assigning to it and test_clock reports the new value.
inline double g_test_now = 1000.0;
inline double test_clock() { return g_test_now; }

// A model with netplay usable over the fake, in a scratch working folder (the network
// settings file and moderation.ini land there), with a fake clock and fresh process-wide state.
class NetplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/launcher_online_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // Saved before the switch below, because TearDown needs it to get back.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    recomp_moderation_load(root_.c_str());
    table = fake_table(fake);
    model = std::make_unique<LauncherModel>();
    model->netplay_enabled = 1;
    // Stored by address, so a slot that a test changes or nulls in table later is seen through the
    // model at once.
    model->netplay = &table;
    model->players = 2;
    // Matches no index in the list, whereas 0 would be the first lobby.
    model->np_selected_lobby = -1;
    std::snprintf(model->np_port_text, sizeof model->np_port_text, "7777");
    // An earlier test may have moved the shared time, so it goes back to the start value before
    // the clock is installed.
    g_test_now = 1000.0;
    np_set_clock(test_clock);
    // This and the next three calls reset state kept outside the model, which building a new model
    // does not clear.
    np_reset_pushed_blocks();
    np_reset_swap_decline();
    np_rearm_lobby_settings();
    np_host_clear_create_error();
  }
  void TearDown() override {
    np_set_clock(nullptr);
    // Leaves the scratch folder before it is deleted, so the process does not end up in a
    // directory that no longer exists.
    std::filesystem::current_path(old_cwd_);
    // Passing an error code makes remove_all report failure through it and not throw, so leftover
    // files do not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  void name(const char* n) {
    std::snprintf(model->settings.netplay_player_name, sizeof model->settings.netplay_player_name, "%s", n);
  }

  // Members are destroyed in reverse order, so the model goes first, while the table and the fake
  // it points to still exist.
  FakeNet fake;
  RecompLauncherCNetplayCallbacks table{};
  std::unique_ptr<LauncherModel> model;
  std::string root_;

 private:
  std::filesystem::path old_cwd_;
};

}  // namespace online_test
