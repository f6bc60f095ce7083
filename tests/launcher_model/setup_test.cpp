// First-run setup conditions and the PLAY gate; netplay state taken over at start.
#include "launcher/model/launcher_netplay_callbacks.h"
#include "launcher/services/sha1.h"
#include "sandbox.h"

namespace {

using FirstRun = LauncherSandbox;

// Returns 0 and leaves both buffers alone. The setup test below needs a prepare_disc callback to
// be present, not one that builds anything, because it sets build_done by hand.
int prepare_stub(const char*, char*, size_t, char*, size_t) { return 0; }

// Takes one model through the states of the gate. The descriptor has no digest list, so a file of
// four arbitrary bytes is enough to open it.
TEST_F(FirstRun, CanLaunchACartridgeWithoutDigests) {
  RecompLauncherCConfig c{};
  c.platform = "SUPER QUORVANE";
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(launcher_model_can_launch(m()), 0);
  launcher_model_set_rom(m(), write("game.sfc", "data").c_str());
  EXPECT_EQ(launcher_model_can_launch(m()), 1);
  m()->job_running = 1;
  EXPECT_EQ(launcher_model_can_launch(m()), 0);
  // Cleared before the empty image is chosen, so that the 0 expected next comes from the file and
  // not from the job.
  m()->job_running = 0;
  launcher_model_set_rom(m(), write("empty.sfc", "").c_str());
  EXPECT_EQ(launcher_model_can_launch(m()), 0);  // size unknown
  EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
}

TEST_F(FirstRun, CanLaunchThisGameNeedsTheDigestAndTheBios) {
  const std::string bytes(4096, 'g');
  u8 d[20];
  // The descriptor carries only a pointer to list, which in turn points at hex, so both are static
  // and stay valid for as long as a model may hold them. The 20 digest bytes give 40 hex digits,
  // plus the terminator.
  static char hex[41];
  lanternui_sha1_compute(bytes.data(), bytes.size(), d);
  lanternui_sha1_hex(d, hex);
  static const char* list[1] = {hex};
  RecompLauncherCConfig c = gba_descriptor();
  c.rom_sha1 = list;
  c.rom_sha1_count = 1;
  // Decides by the path alone: retail.bin is accepted, a path without that word is not. The
  // verdict travels in the struct, zeroed first so that the fields not set here read as 0; the
  // return value is 1 either way.
  c.verify_bios = [](const char* p, RecompLauncherCBiosVerify* out) {
    memset(out, 0, sizeof *out);
    out->accepted = strstr(p, "retail") != nullptr;
    return 1;
  };
  launcher_model_init(m(), nullptr, &c, write("other.gba", "other").c_str());
  EXPECT_EQ(launcher_model_can_launch(m()), 0);
  launcher_model_set_rom(m(), write("game.gba", bytes).c_str());
  EXPECT_EQ(launcher_model_can_launch(m()), 0);  // no BIOS yet
  launcher_model_request_bios_path(m(), write("retail.bin", "b").c_str());
  EXPECT_EQ(launcher_model_can_launch(m()), 1);
}

// The refusal the launcher opened over stands through the start image and goes with the first
// image or BIOS the user chooses: it was said of the choices before.
TEST_F(FirstRun, TheStartRefusalGoesWithTheNextChoice) {
  const char* const refusal = "Expected the 8 MiB USA AQVE ROM; select it in the launcher or pass --rom.";
  RecompLauncherCConfig c = gba_descriptor();
  c.start_refusal = refusal;
  // Each pass initialises the model again, which puts the refusal back after the previous pass
  // removed it. Image and BIOS are thus each tried as the first choice.
  for (bool bios : {false, true}) {
    SCOPED_TRACE(bios ? "BIOS chosen" : "image chosen");
    launcher_model_init(m(), nullptr, &c, write("moved.gba", "x").c_str());
    EXPECT_STREQ(m()->start_refusal, refusal);
    if (bios)
      launcher_model_request_bios_path(m(), write("bios.bin", "b").c_str());
    else
      launcher_model_set_rom(m(), write("game.gba", "g").c_str());
    EXPECT_EQ(m()->start_refusal, nullptr);
  }
}

TEST_F(FirstRun, FinishSetupWritesThePathFilesAndCloses) {
  RecompLauncherCConfig c = gba_descriptor();
  c.setup_enabled = 1;
  // With a build required, an image alone does not finish setup and the confirm-only form is off.
  // The end of the test repeats the init with 0 here and expects confirm-only to be on.
  c.build_required = 1;
  c.prepare_disc = prepare_stub;
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(m()->setup_open, 1);
  EXPECT_EQ(launcher_model_setup_media_confirm_only(m()), 0);  // a build is required
  const std::string image = write("game.gba", "data");
  launcher_model_set_rom(m(), image.c_str());
  EXPECT_EQ(launcher_model_can_finish_setup(m()), 0);  // not built yet
  m()->build_done = 1;
  ASSERT_EQ(launcher_model_can_finish_setup(m()), 1);
  // A leftover text is planted so that the empty status below shows that finishing clears it.
  lm_copy(m()->status_text, "old");
  launcher_model_finish_setup(m());
  EXPECT_EQ(m()->setup_open, 0);
  EXPECT_STREQ(m()->status_text, "");
  EXPECT_EQ(read(path("rom.cfg")), image + "\n");
  m()->bios_ok = 0;
  EXPECT_EQ(launcher_model_can_finish_setup(m()), 0);

  c.build_required = 0;
  launcher_model_init(m(), nullptr, &c, nullptr);
  EXPECT_EQ(launcher_model_setup_media_confirm_only(m()), 1);
}

TEST_F(FirstRun, DiscConsolesNeedAnAcceptedDisc) {
  RecompLauncherCConfig c{};
  c.platform = "PLAYSTATION";
  c.netplay_enabled = 1;
  static RecompLauncherCNetplayCallbacks table{};
  c.netplay = &table;
  // The path picks the answer: "bad" gives verdict 3, "tracks" gives a failed track check, and
  // good.cue passes both. strstr searches the whole path, so the sandbox folder itself must not
  // contain either word.
  c.identify_disc = [](const char* p, LauncherDiscInfo* out) {
    out->verdict = strstr(p, "bad") ? 3 : 1;
    out->track_check = strstr(p, "tracks") ? 0 : 1;
    lm_copy(out->title, 65, "Orvikan");
    return 1;
  };
  launcher_model_init(m(), nullptr, &c, write("good.cue", "cue").c_str());
  EXPECT_EQ(launcher_model_can_launch(m()), 1);
  EXPECT_EQ(launcher_model_can_finish_setup(m()), 1);
  EXPECT_EQ(launcher_model_netplay_disc_ok(m()), 1);
  launcher_model_set_rom(m(), write("bad.cue", "cue").c_str());
  EXPECT_EQ(launcher_model_can_launch(m()), 0);
  EXPECT_EQ(launcher_model_netplay_disc_ok(m()), 0);
  launcher_model_set_rom(m(), write("tracks.cue", "cue").c_str());
  EXPECT_EQ(launcher_model_can_finish_setup(m()), 0);  // netplay needs good tracks
  EXPECT_EQ(launcher_model_netplay_disc_ok(m()), 0);

  m()->netplay_enabled = 0;
  EXPECT_EQ(launcher_model_netplay_disc_ok(m()), 0);
  // Only the profile and the netplay switch change. tracks.cue with its failed track check is
  // still loaded, so the 1 comes from the cartridge profile and not from the image.
  m()->profile = &kSystemProfileGba;
  m()->netplay_enabled = 1;
  EXPECT_EQ(launcher_model_netplay_disc_ok(m()), 1);  // cartridges always
}

// A netplay service that says the user is in a lobby.
const char* np_name(void*) { return "Ann"; }
const char* np_url(void*) { return "wss://lobby.example"; }
// Reads the int behind user_data at each call, so the test can end the lobby between two inits by
// changing one variable.
int np_in_lobby(void* user) { return *static_cast<int*>(user); }
int np_delay(void*) { return 1; }
int np_rollback(void*) { return 0; }

TEST_F(FirstRun, NetplayStateAtStart) {
  static int in_lobby = 1;
  static RecompLauncherCNetplayCallbacks table{};
  table.user_data = &in_lobby;
  table.default_player_name = np_name;
  table.lobby_server_url = np_url;
  table.in_lobby = np_in_lobby;
  table.input_delay = np_delay;
  table.rollback_enabled = np_rollback;
  const char* views[] = {"720p", "1080p", "4K"};
  RecompLauncherCConfig c{};
  c.netplay_enabled = 1;
  c.netplay = &table;
  c.netplay_open_lobby = 1;
  c.netplay_lan_address = "192.168.1.20:7777";
  c.netplay_views = views;
  c.netplay_view_count = 3;
  LauncherSettings s{};
  // Index 2 is the last of the three views, so it is in range and must come through init
  // unchanged.
  s.netplay_view = 2;
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->netplay_enabled, 1);
  EXPECT_EQ(m()->netplay_view_count, 3);
  EXPECT_EQ(m()->settings.netplay_view, 2);
  EXPECT_STREQ(m()->settings.netplay_player_name, "Ann");
  EXPECT_STREQ(m()->np_name_edit, "Ann");
  EXPECT_STREQ(m()->np_lobby_name, "Ann's Lobby");
  EXPECT_STREQ(m()->np_lobby_url, "wss://lobby.example");
  EXPECT_EQ(m()->view, 3);
  EXPECT_EQ(m()->np_list_requested, 1);
  EXPECT_EQ(m()->np_lan_lobby, 1);
  EXPECT_STREQ(m()->np_lan_address, "192.168.1.20:7777");
  EXPECT_EQ(m()->np_input_delay, 6);  // answers below 2 mean the default
  EXPECT_EQ(m()->np_rollback, 0);

  // Settings and descriptor stay the same, but the service now reports no lobby. The LAN address
  // is then not taken over, and np_rollback becomes 1 although the callback still returns 0, so
  // its answer is not used outside a lobby.
  in_lobby = 0;
  launcher_model_init(m(), &s, &c, nullptr);
  EXPECT_EQ(m()->view, 3);
  EXPECT_EQ(m()->np_lan_lobby, 0);
  EXPECT_STREQ(m()->np_lan_address, "");
  EXPECT_EQ(m()->np_rollback, 1);
}

}  // namespace
