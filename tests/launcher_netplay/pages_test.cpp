// The online and mod pages drawn headless: controls found by label in the frame's journal,
// clicked through io, and the fake tables' calls checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "launcher_netplay/fake_netplay.h"
#include "launcher/emoji/launcher_emoji_text.h"
#include "launcher/mods/launcher_imgui_mods.h"
#include "launcher/netplay/launcher_imgui_netplay.h"
#include "launcher/mods/launcher_mods.h"
#include "support/url_recorder.h"
#include "launcher/emoji/recomp_emoji.h"
#include "launcher/pages/launcher_panels.h"
#include "launcher/ui/launcher_pick.h"
#include "support/imgui_headless.h"

namespace online_test {
namespace {

using halvern::test::HeadlessImGui;

// Draws inside one window covering the display, as the frame does.
std::function<void()> in_window(std::function<void()> body) {
  // The body is copied into the returned function, so it outlives the argument. What it captured
  // by reference must still be alive when a frame is drawn. Position and size are set on each call
  // because they apply to the next Begin only, and each Begin needs its End.
  return [body] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
  };
}

// Adds a headless ImGui display to the netplay fixture. The pages and the emoji sprites keep state
// outside the model, so a new model alone would not separate the tests; both are reset after the
// base class has set itself up.
class Pages : public NetplayTest {
 protected:
  void SetUp() override {
    NetplayTest::SetUp();
    np_pages_reset();
    emoji_sprites_reset();
    model->profile = &kSystemProfileGba;
  }
  // Looks in the journal of the latest frame, so a change to the model shows only after another
  // frame. Null means that the control was not drawn.
  const LauncherJournalItem* find(const char* label) const { return ui.journal().find(label); }
  // A modal takes a frame to size itself and another to sit centred.
  void settle(const std::function<void()>& draw) {
    ui.frame(draw);
    ui.frame(draw);
  }
  HeadlessImGui ui{1100, 880};
};

TEST_F(Pages, ModePageCardsChooseTheMode) {
  // View 8 is the page with the two mode cards. Choosing the LAN card sets mode 1 and moves on to
  // view 3, the browser.
  model->view = 8;
  auto draw = in_window([&] { draw_netplay_mode_page(model.get(), ui.theme()); });
  ASSERT_TRUE(ui.click("LAN / Direct IP", draw));
  EXPECT_EQ(model->view, 3);
  EXPECT_EQ(model->np_mode, 1);
  // At least one, because a click draws frames of its own and the page polls the service while it
  // is drawn.
  EXPECT_GE(fake.count("poll"), 1);

  // A saved sign-in being checked keeps the online card disabled.
  fake.sign_in_available = 1;
  fake.sign_in_state = 1;
  ui.frame(draw);
  ASSERT_NE(find("Online Netplay"), nullptr);
  EXPECT_FALSE(find("Online Netplay")->enabled);
  EXPECT_TRUE(find("LAN / Direct IP")->enabled);
  // Both cards share the row: 24 px apart at 1100 px (420 px wide each).
  EXPECT_NEAR(find("Online Netplay")->x0 - find("LAN / Direct IP")->x1, 24.0f, 0.5f);
}

TEST_F(Pages, PlayerNameModalSavesAndCancels) {
  name("Ann");
  // The lobby name is built from the player's name, so saving a new name has to carry it along:
  // "Ann's Lobby" becomes "Bea's Lobby".
  std::snprintf(model->np_lobby_name, sizeof model->np_lobby_name, "Ann's Lobby");
  np_open_name_modal(model.get());
  // Written after the modal was opened, so this is the text it holds when Save is pressed.
  std::snprintf(model->np_name_edit, sizeof model->np_name_edit, "Bea");
  auto draw = in_window([&] { draw_netplay_player_modal(model.get(), ui.theme()); });
  settle(draw);
  ASSERT_TRUE(ui.click("Save", draw));
  EXPECT_STREQ(model->settings.netplay_player_name, "Bea");
  EXPECT_STREQ(model->np_lobby_name, "Bea's Lobby");
  EXPECT_FALSE(model->np_name_open);
  // The journal still describes the frames of the click. Only a new frame can show that the modal
  // is gone.
  ui.frame(draw);
  EXPECT_EQ(find("Save"), nullptr);  // closed

  np_open_name_modal(model.get());
  // An empty name can't be saved: the button is still drawn, but disabled.
  model->np_name_edit[0] = '\0';
  ui.frame(draw);
  ui.frame(draw);
  ASSERT_NE(find("Save"), nullptr);
  EXPECT_FALSE(find("Save")->enabled);
}

TEST_F(Pages, BrowserListsCleanNamesAndJoins) {
  model->np_mode = 2;
  name("Ann");
  fake.connected = 1;
  fake.lobbies = {lobby("abc", "Bad\x01Name %s%n", 2, 1), lobby("def", "", 2)};
  fake.lobbies[0].kind = 1;
  auto draw = in_window([&] { draw_netplay(model.get(), ui.theme()); });
  ui.frame(draw);
  EXPECT_NE(find("BadName %s%n  [ZOV-Urar] [locked]"), nullptr);
  EXPECT_NE(find("Unnamed lobby"), nullptr);
  EXPECT_GE(fake.count("mode 2"), 1);
  EXPECT_EQ(fake.count("list"), 1);  // the first frame lists once
  // The second row's Join: the locked first row would ask for a password.
  fake.calls.clear();
  ASSERT_TRUE(ui.click("Join", draw));
  EXPECT_TRUE(model->np_join_password_open);
  // Index 0 is the locked lobby, which is why pressing its button opens the password prompt.
  EXPECT_EQ(model->np_selected_lobby, 0);
}

TEST_F(Pages, BrowserStatusOfAnUnreachableServer) {
  model->np_mode = 2;
  name("Ann");
  // Without this slot the page can't learn that an attempt is under way, so a link that isn't up
  // counts as an unreachable server.
  table.is_connecting = nullptr;
  auto draw = in_window([&] { draw_netplay(model.get(), ui.theme()); });
  ui.frame(draw);
  EXPECT_STREQ(model->np_status, "Could not reach lobby server.");
  fake.connected = 1;
  // Puts the waiting text back by hand to show that the page removes it once the link is up. It
  // would otherwise stay on screen over a working list.
  std::snprintf(model->np_status, sizeof model->np_status, "Connecting to lobby server…");
  ui.frame(draw);
  EXPECT_STREQ(model->np_status, "");
}

TEST_F(Pages, BrowserPromptsForANameOnce) {
  model->np_mode = 1;
  auto draw = in_window([&] { draw_netplay(model.get(), ui.theme()); });
  ui.frame(draw);
  EXPECT_TRUE(model->np_name_open);
  EXPECT_TRUE(model->np_name_prompted);
  // Stands for the user dismissing the prompt. np_name_prompted stays set, so the next frame must
  // not open it again although the name is still empty.
  model->np_name_open = 0;
  ui.frame(draw);
  EXPECT_FALSE(model->np_name_open);
}

TEST_F(Pages, LobbyRoomKickAndFooter) {
  fake.in_lobby = 1;
  fake.host = 1;
  // Two seats and two members make a full room, which leaves PLAY enabled for the host.
  table.max_seats = [](void*) { return 2; };
  fake.members = {member(0, "Hana", 1, 1), member(1, "G\x07us", 0, 0, 0, 42)};
  auto draw = in_window([&] {
    draw_lobby_footer(model.get(), ui.theme(), 1000);
    draw_lobby(model.get(), ui.theme());
  });
  ui.frame(draw);
  EXPECT_NE(find("Gus"), nullptr);
  ASSERT_NE(find("PLAY"), nullptr);
  EXPECT_TRUE(find("PLAY")->enabled);
  ASSERT_TRUE(ui.click("Kick", draw));
  // The number sent is the member's seat, 1 for the guest.
  EXPECT_EQ(fake.count("kick 1"), 1);

  // With the guest gone the host is alone, and PLAY must go dark because a match needs two
  // players.
  fake.members.pop_back();
  ui.frame(draw);
  EXPECT_FALSE(find("PLAY")->enabled);
  ASSERT_TRUE(ui.click("Leave Lobby", draw));
  EXPECT_GE(fake.count("leave"), 1);
  EXPECT_EQ(model->view, 3);
}

TEST_F(Pages, LobbyRoomWithoutInLobbyShowsLeaving) {
  // A table without this slot can't say that the player is in a lobby, so neither the members'
  // buttons nor the chat editor may be drawn.
  table.in_lobby = nullptr;
  auto draw = in_window([&] { draw_lobby(model.get(), ui.theme()); });
  ui.frame(draw);
  EXPECT_EQ(find("Kick"), nullptr);
  EXPECT_EQ(find("##chat_edit"), nullptr);
}

TEST_F(Pages, HostModalCreateNeedsAValidPort) {
  name("Ann");
  model->np_host_open = 1;
  // Name and address are already filled in, so the port is the only thing that holds the Create
  // button back: "0" disables it, "7777" enables it.
  std::snprintf(model->np_host_address, sizeof model->np_host_address, "10.0.0.4");
  std::snprintf(model->np_port_text, sizeof model->np_port_text, "0");
  auto draw = in_window([&] { draw_netplay_host_modal(model.get(), ui.theme()); });
  settle(draw);
  ASSERT_NE(find("Create Lobby"), nullptr);
  EXPECT_FALSE(find("Create Lobby")->enabled);
  std::snprintf(model->np_port_text, sizeof model->np_port_text, "7777");
  // One frame is enough here, as the modal already has its size and place.
  ui.frame(draw);
  EXPECT_TRUE(find("Create Lobby")->enabled);
  ASSERT_TRUE(ui.click("Cancel", draw));
  EXPECT_FALSE(model->np_host_open);
}

TEST_F(Pages, ReportModalSends) {
  model->np_mode = 2;
  np_report_open_for(model.get(), "msg-7", "Rin");
  // Far outside the list of reasons. The page must not use it as an index, and what it sends has
  // to match what it shows: "Harassment" on screen and "harassment" in the report.
  model->np_report_reason = 9;
  auto draw = in_window([&] { draw_netplay_report_modal(model.get(), ui.theme()); });
  settle(draw);
  EXPECT_NE(find("Harassment"), nullptr);  // an out-of-range reason shows the first
  ASSERT_TRUE(ui.click("Send Report", draw));
  EXPECT_EQ(fake.count("report msg-7 n=1 harassment "), 1);
  EXPECT_STREQ(model->np_status, "Report sent to the moderation queue.");
}

TEST_F(Pages, ChatSendsThroughTheSendButton) {
  fake.in_lobby = 1;
  table.lobby_chat_count = [](void*) { return 0; };
  table.lobby_chat_line = [](void*, int, RecompLauncherCNetplayChatLine*) { return 0; };
  // The doubled percent sign is for snprintf, so the field holds "%s". Sending strips the outer
  // spaces, passes the percent sign on unchanged and empties the field.
  std::snprintf(model->np_chat_edit[0], sizeof model->np_chat_edit[0], "  hello %%s  ");
  auto draw = in_window([&] { draw_lobby(model.get(), ui.theme()); });
  ASSERT_TRUE(ui.click("Send", draw));
  EXPECT_EQ(fake.chat_sent, "hello %s");
  EXPECT_STREQ(model->np_chat_edit[0], "");
}

// Both moderation levels, 1 and 2, hide a sender's lines. A hidden line must not even be prepared
// for display, because that alone would register sprites for its emoji.
TEST_F(Pages, HiddenChatLinesRegisterNoEmojiSprites) {
  fake.in_lobby = 1;
  recomp_moderation_set("spam-1", "Spammer", 1);
  recomp_moderation_set("spam-2", "Blocked", 2);
  table.lobby_chat_count = [](void*) { return 4; };
  table.lobby_chat_line = [](void*, int i, RecompLauncherCNetplayChatLine* out) {
    // Static, because a lambda without captures can still reach such arrays and still converts to
    // the table's plain function pointer. The third line comes from the same sender as the first,
    // so its two emoji are hidden as well.
    static const char* const kIds[] = {"spam-1", "spam-2", "spam-1", "friend"};
    static const char* const kTexts[] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", "\xF0\x9F\x8E\x89 \xF0\x9F\x8E\x8A",
                                         "\xF0\x9F\x91\x8D"};
    std::snprintf(out->sender, sizeof out->sender, "%s", kIds[i]);
    std::snprintf(out->sender_account_id, sizeof out->sender_account_id, "%s", kIds[i]);
    std::snprintf(out->text, sizeof out->text, "%s", kTexts[i]);
    out->stamp = 4;
    return 1;
  };
  emoji_set_pixel_size(18);
  auto draw = in_window([&] { draw_lobby(model.get(), ui.theme()); });
  ui.frame(draw);
  // Only the friend's line is shown, so of the chat's emoji only its one has a sprite.
  std::vector<std::string> clusters;
  // Sprites are numbered upwards from kEmojiSpriteBase. The test searches for the clusters instead
  // of checking the count, since the rest of the room may have sprites of its own.
  for (int i = 0; i < emoji_sprite_count(); ++i) clusters.push_back(emoji_sprite_cluster(kEmojiSpriteBase + i));
  EXPECT_NE(std::find(clusters.begin(), clusters.end(), "\xF0\x9F\x91\x8D"), clusters.end());
  for (const char* hidden : {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", "\xF0\x9F\x8E\x89", "\xF0\x9F\x8E\x8A"})
    EXPECT_EQ(std::find(clusters.begin(), clusters.end(), hidden), clusters.end()) << hidden;
  // Sprites and pixel size are held outside the fixture, so both are put back for the tests that
  // follow.
  emoji_sprites_reset();
  emoji_set_pixel_size(0);
}

// The filter follows ImGui's rule for character callbacks: 0 keeps the character and 1 drops it.
// It is checked directly first, then through a real field.
TEST_F(Pages, PortFieldsTakeDigitsOnly) {
  for (const char* typed : {"0", "5", "9"}) {
    ImGuiInputTextCallbackData data{};
    data.EventChar = ImWchar(typed[0]);
    EXPECT_EQ(np_port_char_filter(&data), 0) << typed;
  }
  for (const char* typed : {".", "+", "-", "*", "/", "e", " ", ":"}) {
    ImGuiInputTextCallbackData data{};
    data.EventChar = ImWchar(typed[0]);
    EXPECT_EQ(np_port_char_filter(&data), 1) << typed;
  }
  model->np_join_direct_open = 1;
  model->np_join_port[0] = '\0';
  auto join = in_window([&] { draw_netplay_join_direct_modal(model.get(), ui.theme()); });
  settle(join);
  // The click gives the field the keyboard focus, without which the characters queued next would
  // not reach it.
  ASSERT_TRUE(ui.click("Port", join));
  ImGui::GetIO().AddInputCharactersUTF8("-1.5e3+7/8*9");
  ui.frame(join);
  // The digits of "-1.5e3+7/8*9" in order are 1, 5, 3, 7, 8 and 9. The result is higher than any
  // port: the filter judges single characters, and the range is checked when the text is used.
  EXPECT_STREQ(model->np_join_port, "153789");
}

TEST_F(Pages, ShownPeerTextLosesC1Controls) {
  char shown[64];
  // The controls U+009B and U+0085 go, but bytes of the same range stay when they belong to
  // another character: 0x85 is also the second byte of the letter in "\xC3\x85" and the last one
  // of the space "\xE2\x80\x85". Filtering byte by byte would tear those apart.
  emoji_display("Ri\xC2\x9B" "n\xC2\x85 \xC3\x85sa\xE2\x80\x85!", shown, sizeof shown);
  EXPECT_STREQ(shown, "Rin \xC3\x85sa\xE2\x80\x85!");
}

TEST_F(Pages, ModerationModalSaysWhenTheFileCouldNotBeRead) {
  const std::string file = root_ + "/moderation.ini";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One byte over 1 MiB, 1048577 in all, which makes the loader give up on the file.
    const std::string big((size_t(1) << 20) + 1, '#');
    std::fwrite(big.data(), 1, big.size(), f);
    std::fclose(f);
  }
  recomp_moderation_load(root_.c_str());
  model->np_moderation_open = 1;
  auto draw = in_window([&] { draw_netplay_moderation_modal(model.get(), ui.theme()); });
  // An item as large as the display, so the warning colour is searched for over the whole picture.
  const LauncherJournalItem screen{"", 0, 0, 1100, 880, true};
  settle(draw);
  EXPECT_TRUE(HeadlessImGui::drew_colour(&screen, ui.theme().warn)) << "the warning line";
  // A missing file is not a failure: loading again without it takes the warning away.
  std::remove(file.c_str());
  recomp_moderation_load(root_.c_str());
  ui.frame(draw);
  EXPECT_FALSE(HeadlessImGui::drew_colour(&screen, ui.theme().warn));
}

TEST_F(Pages, ModerationModalRemovesAnEntry) {
  recomp_moderation_set("acct-1", "One", 2);
  model->np_moderation_open = 1;
  auto draw = in_window([&] { draw_netplay_moderation_modal(model.get(), ui.theme()); });
  settle(draw);
  ASSERT_TRUE(ui.click("Remove", draw));
  // The click must change the moderation list itself and not just the row on screen.
  EXPECT_EQ(recomp_moderation_count(), 0);
}

// ---------------------------------------------------------------------------------------------
// Mods

struct ModFake {
  std::vector<RecompLauncherCModFeature> features;
  std::vector<std::string> calls;
  // The one option handed out for whatever feature and index is asked for.
  RecompLauncherCModOption option{};
};
ModFake* MF(void* u) { return static_cast<ModFake*>(u); }

// All features share the package "pkg". The zeroed rest means no options and not enabled until a
// test says otherwise.
RecompLauncherCModFeature feature(const char* id, const char* group, const char* name) {
  RecompLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  std::snprintf(f.package_id, sizeof f.package_id, "pkg");
  std::snprintf(f.id, sizeof f.id, "%s", id);
  std::snprintf(f.group, sizeof f.group, "%s", group);
  std::snprintf(f.name, sizeof f.name, "%s", name);
  return f;
}

// The table keeps a pointer to the fake, so the fake must outlive it. Slots not filled here stay
// null, which stands for a service that doesn't offer them.
RecompLauncherCModCallbacks feature_table(ModFake& fake) {
  RecompLauncherCModCallbacks t;
  std::memset(&t, 0, sizeof t);
  t.user_data = &fake;
  t.feature_count = [](void* u) { return int(MF(u)->features.size()); };
  t.get_feature = [](void* u, int i, RecompLauncherCModFeature* out) {
    // Answers 0 for an index outside the list, so that the line below never reads past the vector.
    if (i < 0 || i >= int(MF(u)->features.size())) return 0;
    *out = MF(u)->features[size_t(i)];
    return 1;
  };
  t.get_feature_option = [](void* u, const char*, const char*, int, RecompLauncherCModOption* out) {
    *out = MF(u)->option;
    return 1;
  };
  t.set_feature_enabled = [](void* u, const char*, const char* id, int on) {
    MF(u)->calls.push_back(std::string(id) + "=" + std::to_string(on));
    return 1;
  };
  t.set_feature_option = [](void* u, const char*, const char*, const RecompLauncherCModOption* o, const char* v) {
    MF(u)->calls.push_back(std::string("option ") + o->id + "=" + v);
    // Stores the new text as a real service would. With the old value kept, the next frame would
    // show the option unchanged.
    std::snprintf(MF(u)->option.value, sizeof MF(u)->option.value, "%s", v);
    return 1;
  };
  return t;
}

// The model points at the fixture's table and the table at the fixture's fake, so all of them live
// exactly as long as one test.
class ModPages : public ::testing::Test {
 protected:
  void SetUp() override {
    table = feature_table(fake);
    model->mods = &table;
  }
  const LauncherJournalItem* find(const char* label) const { return ui.journal().find(label); }
  ModFake fake;
  RecompLauncherCModCallbacks table{};
  std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
  HeadlessImGui ui{1100, 880};
};

TEST_F(ModPages, FeaturesGroupedGeneralFirstAndEnableAll) {
  // Given in the order Visuals, no group, Audio. The page must put the feature without a group
  // first, under "General", and sort the others by name.
  fake.features = {feature("v", "Visuals", "Bloom"), feature("g", "", "Zoom"), feature("a", "Audio", "Reverb")};
  auto draw = in_window([&] { draw_mods_view(model.get(), ui.theme()); });
  ui.frame(draw);
  const auto* general = find("General");
  const auto* audio = find("Audio");
  const auto* visuals = find("Visuals");
  ASSERT_TRUE(general && audio && visuals);
  EXPECT_LT(general->y0, audio->y0);
  EXPECT_LT(audio->y0, visuals->y0);
  ASSERT_TRUE(ui.click("Enable all", draw));
  // One call for each of the three features.
  EXPECT_EQ(fake.calls.size(), 3u);
  EXPECT_STREQ(model->mod_status, "All mod features enabled. Changes apply on PLAY.");
  // A feature's row checkbox.
  fake.calls.clear();
  ASSERT_TRUE(ui.click("Enable Zoom", draw));
  // The label is "Enable" with the shown name, while the call carries the id "g" and the new state
  // 1.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"g=1"}));
}

TEST_F(ModPages, IntegerOptionPlusCommitsAStep) {
  fake.features = {feature("f", "", "Feature")};
  fake.features[0].option_count = 1;
  std::snprintf(fake.option.id, sizeof fake.option.id, "level");
  std::snprintf(fake.option.label, sizeof fake.option.label, "Level");
  std::snprintf(fake.option.value, sizeof fake.option.value, "10");
  // An integer option that goes from 0 to 100 in steps of 5, so one press takes 10 to 15, well
  // inside the range.
  fake.option.kind = 2;
  fake.option.min = 0;
  fake.option.max = 100;
  fake.option.step = 5;
  auto draw = in_window([&] { draw_mod_features(model.get(), ui.theme()); });
  ui.frame(draw);
  const auto* level = find("Level");
  ASSERT_NE(level, nullptr);
  // The plus button sits at the right end of the editor group.
  ImGuiIO& io = ImGui::GetIO();
  // The plus button has no journal entry of its own here, so the mouse is placed 4 px inside the
  // right edge of the whole editor, at half its height.
  io.MousePos = ImVec2(level->x1 - 4, (level->y0 + level->y1) * 0.5f);
  ui.frame(draw);
  // Hovering, pressing and releasing each get a frame, because ImGui compares the mouse between
  // frames and a button counts on release. The extra frame at the end would reveal a step that is
  // committed twice.
  io.MouseDown[0] = true;
  ui.frame(draw);
  io.MouseDown[0] = false;
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"option level=15"}));
}

TEST_F(ModPages, AuthorLinksOpenTheirAddress) {
  online_test::UrlRecorder opener;
  RecompLauncherCModAuthorLink links[2];
  std::memset(links, 0, sizeof links);
  std::snprintf(links[0].label, sizeof links[0].label, "Bob");
  std::snprintf(links[0].url, sizeof links[0].url, "https://b.example");
  // The links stand in the opposite order to the names in the text, so they must be matched by
  // label and not by position.
  std::snprintf(links[1].label, sizeof links[1].label, "Ann");
  std::snprintf(links[1].url, sizeof links[1].url, "file:///etc/passwd");
  auto draw = in_window([&] { draw_linkified_mod_author("Ann and Bob", links, 2, ui.theme()); });
  ASSERT_TRUE(ui.click("Bob", draw));
  // The name can be clicked, but its address is a file path. Only the https address reaches the
  // opener.
  ASSERT_TRUE(ui.click("Ann", draw));
  EXPECT_EQ(opener.opened(), (std::vector<std::string>{"https://b.example"}));
}

// ---------------------------------------------------------------------------------------------
// Emoji sprites

TEST(EmojiSprites, DisplayRestoreAndTheInputCallback) {
  emoji_sprites_reset();
  // Without a colour font no sprite can be made, so the checks would say nothing about this code.
  if (!recomp_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font";
  emoji_set_pixel_size(18);
  char shown[64];
  // The literals are split because "b" is a hex digit and would be taken into the escape before
  // it. The repeated emoji shares one sprite, U+E000, which is the bytes EE 80 80, and the control
  // byte between the two is dropped.
  emoji_display("a\xF0\x9F\x98\x80" "b\x01" "\xF0\x9F\x98\x80", shown, sizeof shown);
  EXPECT_STREQ(shown, "a\xEE\x80\x80" "b\xEE\x80\x80");
  EXPECT_EQ(emoji_sprite_count(), 1);
  EXPECT_STREQ(emoji_sprite_cluster(0xE000), "\xF0\x9F\x98\x80");
  char plain[64];
  emoji_restore(shown, plain, sizeof plain);
  // The emoji come back from their sprites, but the control byte is gone for good.
  EXPECT_STREQ(plain, "a\xF0\x9F\x98\x80" "b\xF0\x9F\x98\x80");
  // A private-use character that is no sprite stays as it is.
  emoji_restore("\xEE\x80\x85", plain, sizeof plain);
  EXPECT_STREQ(plain, "\xEE\x80\x85");

  // The edit callback turns a pasted emoji into its sprite character.
  char buf[64] = "hi \xF0\x9F\x91\x8D";
  ImGuiInputTextCallbackData data;
  // Filled in by hand as ImGui would do it after an edit, so the callback can run without a
  // window.
  data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
  data.Flags = ImGuiInputTextFlags_CallbackEdit;
  data.Buf = buf;
  data.BufTextLen = int(std::strlen(buf));
  data.BufSize = int(sizeof buf);
  emoji_input_callback(&data);
  EXPECT_STREQ(buf, "hi \xEE\x80\x81");
  // ImGui takes over a changed buffer only when this is set. The emoji's four bytes became the
  // three of U+E001, so the text also got shorter.
  EXPECT_TRUE(data.BufDirty);
  emoji_restore(buf, plain, sizeof plain);
  EXPECT_STREQ(plain, "hi \xF0\x9F\x91\x8D");
  emoji_sprites_reset();
}

TEST(EmojiSprites, SpritesLandInTheFontAtlasInColour) {
  emoji_sprites_reset();
  if (!recomp_emoji_backend_available()) GTEST_SKIP() << "no colour emoji font";
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  ImFont* font = io.Fonts->AddFontDefault();
  emoji_set_pixel_size(18);
  char shown[16];
  emoji_display("\xF0\x9F\x98\x80", shown, sizeof shown);
  // The new sprite asks for a rebuild of the atlas. Adding the sprites to the fonts answers that
  // request, so the flag is down again below.
  EXPECT_TRUE(emoji_sprites_changed());
  emoji_fonts_add(io.Fonts, font, 32.0f);
  EXPECT_FALSE(emoji_sprites_changed());
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // This call builds the atlas, so it stands between the other two steps: the sprites must be
  // added before it to get room, and filled in after it, when there are pixels to write to.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  emoji_fonts_fill(io.Fonts);
  // The ordinary lookup would return the fallback glyph for a missing character and hide the
  // failure.
  const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(0xE000));
  ASSERT_NE(g, nullptr);
  int coloured = 0;
  for (int y = int(g->V0 * h); y < int(g->V1 * h); ++y)
    for (int x = int(g->U0 * w); x < int(g->U1 * w); ++x) {
      const unsigned char* p = pixels + (size_t(y) * size_t(w) + size_t(x)) * 4;
      // Counts pixels that are mostly opaque and where red or green is more than 60 away from
      // blue. In a grey pixel the three are equal, while a yellow one such as 255, 204, 0 differs
      // by 255.
      if (p[3] > 128 && (std::abs(p[0] - p[2]) > 60 || std::abs(p[1] - p[2]) > 60)) ++coloured;
    }
  EXPECT_GT(coloured, 20);  // the grinning face is yellow, not grey
  ImGui::DestroyContext(ctx);
  emoji_sprites_reset();
}

}  // namespace
}  // namespace online_test

namespace online_test {
namespace {

struct PackageFake {
  std::vector<RecompLauncherCModPackage> packages;
  std::vector<std::string> calls;
};

TEST(ModPackagesPage, ListsMarksAndInstallsThroughTheChooser) {
  HeadlessImGui ui{1100, 880};
  PackageFake fake;
  RecompLauncherCModPackage p;
  std::memset(&p, 0, sizeof p);
  std::snprintf(p.id, sizeof p.id, "pkg");
  // Only the escape byte is removed. The "[31m" behind it is ordinary text and stays in the shown
  // name.
  std::snprintf(p.name, sizeof p.name, "Wide\x1b[31m View");
  std::snprintf(p.version, sizeof p.version, "1.2");
  p.enabled = 1;
  fake.packages = {p};
  RecompLauncherCModCallbacks t;
  // Leaves the feature slots null, which is what sends the page to the packages.
  std::memset(&t, 0, sizeof t);
  t.user_data = &fake;
  t.package_count = [](void* u) { return int(static_cast<PackageFake*>(u)->packages.size()); };
  t.get_package = [](void* u, int i, RecompLauncherCModPackage* out) {
    *out = static_cast<PackageFake*>(u)->packages[size_t(i)];
    return 1;
  };
  t.set_package_enabled = [](void* u, const char* id, int on) {
    static_cast<PackageFake*>(u)->calls.push_back(std::string(id) + "=" + std::to_string(on));
    return 1;
  };
  auto model = std::make_unique<LauncherModel>();
  model->mods = &t;
  auto draw = in_window([&] { draw_mods_view(model.get(), ui.theme()); });
  ui.frame(draw);
  EXPECT_EQ(model->mod_page, 1);  // no features offered: always the packages page
  EXPECT_NE(ui.journal().find("Wide[31m View"), nullptr);
  EXPECT_EQ(ui.journal().find("Features"), nullptr);
  ASSERT_TRUE(ui.click("Enabled", draw));
  // The package starts enabled, so the click asks for 0.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"pkg=0"}));
  // The picker is a global, so it is emptied before the test and again at its end.
  g_picker = BuiltinPicker{};
  {
    // No dialog program to find: the built-in browser takes the request.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    const bool clicked = ui.click("Install .brevmod", draw);
    // PATH is restored before the result is checked, because a failing assertion leaves the test
    // at once and would keep the broken value for the tests after it.
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(clicked);
  }
  ASSERT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.brevmod"}));
  EXPECT_EQ(g_picker.filter_label, "Brevane mod package (.brevmod)");
  g_picker = BuiltinPicker{};
}

}  // namespace
}  // namespace online_test
namespace online_test {
namespace {

// A service that fills no slot at all: every page, footer and dialog still draws, and the room
// shows its empty seats and the plain fallbacks.
TEST_F(Pages, EveryPageDrawsOverATableWithoutSlots) {
  // Emptied in place, so the model's pointer to the table stays good and now leads to null slots.
  table = RecompLauncherCNetplayCallbacks{};
  name("Ann");
  model->np_mode = 2;
  auto draw = [&] { draw_ui(model.get(), ui.theme(), 1100); };
  // The browser comes last, so the checks after the loop look at view 3.
  for (int view : {8, 9, 3}) {
    model->view = view;
    settle(draw);
  }
  EXPECT_NE(find("Host Lobby"), nullptr);
  EXPECT_EQ(model->view, 3);

  model->np_lan_lobby = 1;  // stands in for the missing in-lobby query
  settle(draw);
  EXPECT_EQ(model->view, 7);
  EXPECT_NE(find("Leave Lobby"), nullptr);
  EXPECT_EQ(find("Kick"), nullptr);  // nobody may kick: the slot is missing

  uint8_t* modals[] = {&model->np_name_open,         &model->np_host_open,          &model->np_settings_open,
                       &model->np_join_password_open, &model->np_join_direct_open,   &model->np_automatch_open,
                       &model->np_report_open,        &model->np_moderation_open,    &model->np_lobby_settings_open};
  // Dialogs are opened one at a time. Two frames with the flag down let each close fully before
  // the next one opens.
  for (uint8_t* open : modals) {
    *open = 1;
    settle(draw);
    *open = 0;
    settle(draw);
  }
  ASSERT_TRUE(ui.click("Leave Lobby", draw));
  EXPECT_EQ(model->view, 3);
}

TEST_F(Pages, FrameDrawsTheNetplayViews) {
  name("Ann");
  model->np_mode = 2;
  model->view = 3;
  auto draw = [&] { draw_ui(model.get(), ui.theme(), 1100); };
  ui.frame(draw);
  EXPECT_NE(find("Host Lobby"), nullptr);
  EXPECT_NE(find("Ann"), nullptr);  // the header's name button
  fake.in_lobby = 1;
  // The first frame after joining only switches the view to the room; the controls of the room
  // appear in the one after it.
  ui.frame(draw);
  EXPECT_EQ(model->view, 7);
  ui.frame(draw);
  EXPECT_NE(find("Leave Lobby"), nullptr);
}

}  // namespace
}  // namespace online_test

namespace online_test {
namespace {

TEST_F(Pages, IdentityCardOnTheDashboardEditsTheNickname) {
  model->offers_identity = 1;
  model->identity_note = "Shown to friends.";
  const LauncherPanel* row = nullptr;
  // The list of panels ends with an entry whose id is null.
  for (const LauncherPanel* p = launcher_panels_all(); p->id; ++p)
    if (std::strcmp(p->id, "identity") == 0) row = p;
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->draw, nullptr);
  EXPECT_TRUE(row->available(model.get()));
  float left = 0, pad = 0;
  ui.frame(in_window([&] {
    // Taken before the panel draws, so this is the left edge that its box starts from.
    left = ImGui::GetCursorScreenPos().x;
    pad = ImGui::GetStyle().WindowPadding.x;
    row->draw(model.get(), ui.theme());
  }));
  const LauncherJournalItem* field = find("Player name");
  ASSERT_NE(field, nullptr);
  // Inside a bordered box: the field stands in from the box's edge by the padding.
  EXPECT_GE(field->x0, left + pad - 0.5f);
  // Whether the panel is offered follows this flag alone here: the note is still set.
  model->offers_identity = 0;
  EXPECT_FALSE(row->available(model.get()));
}

}  // namespace
}  // namespace online_test
