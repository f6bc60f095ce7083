// The BIOS state machine with fake verify callbacks: accept, reject, needs rebuild, a callback
// that fails; wizard open or closed; confirm and revert; play prompt; regeneration blockers.
#include <functional>

#include "sandbox.h"

namespace {

// Lets a test prove that a request was answered without asking the callback. Tests compare it with
// a value taken after init, because init verifies the starting BIOS too.
int g_verify_calls = 0;

// Decides by the file name: "good" accepted, "rebuild" accepted but needing a rebuild,
// "quiet" needing a rebuild without a message, "fail" a callback that cannot run,
// anything else (and the empty path) refused.
int fake_verify(const char* path, RecompLauncherCBiosVerify* out) {
  // Counted before any decision, so refused and failed calls count as well.
  ++g_verify_calls;
  // Each branch below sets only what differs from zero, so a branch that sets nothing but a
  // message is a refusal.
  memset(out, 0, sizeof *out);
  const std::string p = path;
  // The return value says whether the check could run at all, not what it found; a refusal still
  // returns 1. The search covers the whole path and is case-sensitive, so good2.bin counts as good
  // and GOOD.bin does not.
  if (p.find("fail") != std::string::npos) return 0;
  if (p.empty()) {
    lm_copy(out->message, 160, "Retail BIOS required.");
  } else if (p.find("good") != std::string::npos) {
    out->accepted = 1;
    lm_copy(out->message, 160, "BIOS verified.");
  } else if (p.find("rebuild") != std::string::npos) {
    out->accepted = 1;
    out->needs_rebuild = 1;
    lm_copy(out->message, 160, "Needs a rebuild.");
  } else if (p.find("quiet") != std::string::npos) {
    // Here accepted stays 0 and the message stays empty, so the launcher has to supply its own
    // text for the rebuild.
    out->needs_rebuild = 1;
  } else {
    lm_copy(out->message, 160, "Wrong BIOS.");
  }
  return 1;
}

class Bios : public LauncherSandbox {
 protected:
  void SetUp() override {
    LauncherSandbox::SetUp();
    g_verify_calls = 0;
    good_ = write("bios/good.bin", "g");
    other_good_ = write("bios/good2.bin", "g");
    bad_ = write("bios/bad.bin", "b");
    rebuild_ = write("bios/rebuild.bin", "r");
    quiet_ = write("bios/quiet.bin", "q");
    fail_ = write("bios/fail.bin", "f");
    cfg_ = gba_descriptor();
    cfg_.verify_bios = fake_verify;
  }
  // Changes to cfg_ must come before this call. No ROM is given, so a test that needs one sets it
  // afterwards.
  void init(const std::string& bios = "") {
    LauncherSettings s{};
    lm_copy(s.bios_path, bios.c_str());
    launcher_model_init(m(), &s, &cfg_, nullptr);
  }
  RecompLauncherCConfig cfg_{};
  std::string good_, other_good_, bad_, rebuild_, quiet_, fail_;
};

struct RequestCase {
  const char* name;
  bool wizard_open;
  const char* start;     // member name of the starting BIOS, "" none
  const char* pick;      // member name of the picked file, "" for Clear
  const char* expect;    // bios_path afterwards, by member name
  // Together these three fields tell the outcomes apart. All false means the request was settled
  // at once, accepted or refused. An open confirmation with a pending path means the choice is
  // parked and bios_path is untouched. A pending path with an active swap means the new path is
  // already in bios_path and the old one is kept for going back.
  bool confirm_open;
  bool pending;
  bool swap;
  const char* status;
};

class BiosRequest : public Bios, public ::testing::WithParamInterface<RequestCase> {
 protected:
  // The table of cases is static, while the real paths exist only once SetUp has made the files,
  // so rows carry short names that are resolved here. An unknown name, like the empty one, gives
  // an empty path.
  std::string named(const char* n) {
    const std::string s = n;
    if (s == "good") return good_;
    if (s == "good2") return other_good_;
    if (s == "bad") return bad_;
    if (s == "rebuild") return rebuild_;
    if (s == "quiet") return quiet_;
    if (s == "fail") return fail_;
    return "";
  }
};

TEST_P(BiosRequest, AppliesRejectsOrParks) {
  const RequestCase& c = GetParam();
  init(named(c.start));
  // Set after init so that the row's value is the one in force when the request is made.
  m()->setup_open = c.wizard_open;
  const std::string pick = named(c.pick);
  launcher_model_request_bios_path(m(), pick.c_str());
  EXPECT_EQ(m()->settings.bios_path, named(c.expect));
  EXPECT_EQ(m()->bios_confirm_open, c.confirm_open ? 1 : 0);
  EXPECT_EQ(m()->bios_pending_path[0] != 0, c.pending);
  EXPECT_EQ(m()->bios_swap_active, c.swap ? 1 : 0);
  EXPECT_STREQ(m()->bios_status, c.status);
  // The previous path matters only during a swap, where it is what a revert restores; for the
  // other outcomes nothing is claimed about it.
  if (c.swap) {
    EXPECT_EQ(m()->bios_previous_path, named(c.start));
  }
}

// The launcher's own text for a callback that asks for a rebuild without giving a message.
const char* const kLong =
    "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
    "OpenBIOS).";

// The wizard decides how a rebuild is handled. Going from good to rebuild with the wizard closed
// leaves good in place and opens the confirmation; with it open, rebuild is taken at once and good
// becomes the previous path. A callback that cannot run is parked like a rebuild, not refused.
// Clearing goes through even though the fake refuses the empty path, and the fake's message is
// still shown.
const RequestCase kRequests[] = {
    {"accept", false, "", "good", "good", false, false, false, "BIOS verified."},
    {"accept_replaces", false, "good", "good2", "good2", false, false, false, "BIOS verified."},
    {"reject_keeps_previous", false, "good", "bad", "good", false, false, false, "Wrong BIOS."},
    {"rebuild_wizard_closed", false, "good", "rebuild", "good", true, true, false, "Needs a rebuild."},
    {"rebuild_wizard_open", true, "good", "rebuild", "rebuild", false, true, true, "Needs a rebuild."},
    {"rebuild_without_message", false, "", "quiet", "", true, true, false, kLong},
    {"rebuild_without_message_open", true, "good", "quiet", "quiet", false, true, true, kLong},
    {"callback_fails_parks", false, "good", "fail", "good", true, true, false, "BIOS verification failed."},
    {"clear_clears", false, "good", "", "", false, false, false, "Retail BIOS required."},
    {"clear_with_nothing_chosen", false, "", "", "", false, false, false, "Retail BIOS required."},
};

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BiosRequest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bios, AcceptedChoiceIsWrittenToThePathFiles) {
  init();
  launcher_model_request_bios_path(m(), good_.c_str());
  EXPECT_EQ(m()->bios_ok, 1);
  // The choice is saved twice, in the test's folder and beside the program, each time as one line
  // ending in a newline.
  EXPECT_EQ(read(path("bios.cfg")), good_ + "\n");
  EXPECT_EQ(read(exe_ + "/bios.cfg"), good_ + "\n");
}

TEST_F(Bios, SamePathAgainCallsNothing) {
  init(good_);
  // Taken after init, which has already verified good_, so only calls made by the requests are
  // measured.
  const int before = g_verify_calls;
  launcher_model_request_bios_path(m(), good_.c_str());
  EXPECT_EQ(g_verify_calls, before);
  // Paths are case-sensitive: a name in other letter case is another file, and it is checked.
  std::string upper = good_;
  // Searching from the end changes the file name and leaves any folder further up the path alone.
  upper.replace(upper.rfind("good"), 4, "GOOD");
  launcher_model_request_bios_path(m(), upper.c_str());
  EXPECT_EQ(g_verify_calls, before + 1);
  EXPECT_EQ(m()->settings.bios_path, good_);  // "GOOD" is refused by the fake
}

TEST_F(Bios, RelativePickIsMadeAbsolute) {
  init();
  // The stored path must not depend on the working folder, which may differ the next time the path
  // is used.
  launcher_model_request_bios_path(m(), "bios/good.bin");
  EXPECT_EQ(m()->settings.bios_path, good_);
}

TEST_F(Bios, ConfirmWithoutSetupRevertsAtOnce) {
  init(good_);
  launcher_model_request_bios_path(m(), rebuild_.c_str());
  ASSERT_EQ(m()->bios_confirm_open, 1);
  // Nothing can be built without the setup, so accepting cannot lead to a rebuild. The pending
  // choice is given up, and bios_ok again describes good_.
  launcher_model_bios_confirm_accept(m());
  EXPECT_EQ(m()->bios_confirm_open, 0);
  EXPECT_EQ(m()->settings.bios_path, good_);
  EXPECT_EQ(m()->bios_swap_active, 0);
  EXPECT_EQ(m()->bios_ok, 1);
}

TEST_F(Bios, ConfirmWithSetupButNothingToBuildRevertsAndReopensTheWizard) {
  cfg_.setup_enabled = 1;
  init(good_);
  // Closed by hand for two reasons: an open wizard would make the request swap at once instead of
  // asking, and the later check for 1 proves that accepting is what opened it.
  m()->setup_open = 0;
  launcher_model_request_bios_path(m(), rebuild_.c_str());
  launcher_model_bios_confirm_accept(m());
  EXPECT_EQ(m()->settings.bios_path, good_);
  EXPECT_EQ(m()->setup_open, 1);
  EXPECT_EQ(m()->toolchain_step_done, 1);
}

TEST_F(Bios, ConfirmIsRefusedWhileAJobRuns) {
  init(good_);
  launcher_model_request_bios_path(m(), rebuild_.c_str());
  // No job really runs. The flag is raised only after the request, so the refusal comes from
  // accepting and not from choosing the file, and it is lowered again at the end so nothing later
  // sees a running job.
  m()->job_running = 1;
  launcher_model_bios_confirm_accept(m());
  EXPECT_EQ(m()->bios_confirm_open, 1);
  m()->job_running = 0;
}

TEST_F(Bios, CancelDropsThePendingChoice) {
  init(good_);
  launcher_model_request_bios_path(m(), rebuild_.c_str());
  // Marks the question as coming from the wizard, which is why cancelling opens the wizard again.
  // The mark is used up by the cancel, so it cannot affect a later question.
  m()->bios_regen_from_setup = 1;
  launcher_model_bios_confirm_cancel(m());
  EXPECT_EQ(m()->bios_confirm_open, 0);
  EXPECT_STREQ(m()->bios_pending_path, "");
  EXPECT_EQ(m()->setup_open, 1);
  EXPECT_EQ(m()->bios_regen_from_setup, 0);
  // The request had left the status at "Needs a rebuild."; cancelling brings back the status of
  // the BIOS still in use.
  EXPECT_STREQ(m()->bios_status, "BIOS verified.");
}

TEST_F(Bios, RefreshWithoutBiosOrCallback) {
  cfg_.bios_required = 0;
  // The fake would refuse this file, so a 1 here shows that its verdict does not count when no
  // BIOS is required.
  init(bad_);
  EXPECT_EQ(m()->bios_ok, 1);
  EXPECT_STREQ(m()->bios_status, "");
  cfg_.bios_required = 1;
  cfg_.verify_bios = nullptr;
  init(path("missing.bin"));
  EXPECT_EQ(m()->bios_ok, 0);
  EXPECT_STREQ(m()->bios_status, "BIOS file not found.");
  init(bad_);
  EXPECT_EQ(m()->bios_ok, 1);  // without a callback, a file that opens is taken
  cfg_.verify_bios = fake_verify;
  // A callback that is present but cannot run leaves the BIOS unusable, unlike having no callback,
  // where opening the file is enough.
  init(fail_);
  EXPECT_EQ(m()->bios_ok, 0);
  EXPECT_STREQ(m()->bios_status, "BIOS verification failed.");
  init(rebuild_);
  // A starting BIOS that needs a rebuild is flagged by init itself, without any request.
  EXPECT_EQ(m()->bios_needs_rebuild, 1);
}

TEST_F(Bios, BlocksPlay) {
  // The ROM is set first so that the 0 for an empty BIOS path is not simply the answer for having
  // no game.
  const std::string rom = write("game.gba", std::string(4096, 'r'));
  init();
  launcher_model_set_rom(m(), rom.c_str());
  EXPECT_EQ(launcher_model_bios_blocks_play(m()), 0);  // no BIOS chosen
  // Written straight into the settings because a request would refuse this file and keep the old
  // path. The refresh is then needed, since bios_ok and the rebuild flag still describe the
  // previous path.
  lm_copy(m()->settings.bios_path, bad_.c_str());
  launcher_model_refresh_bios_status(m());
  EXPECT_EQ(launcher_model_bios_blocks_play(m()), 1);
  lm_copy(m()->settings.bios_path, rebuild_.c_str());
  launcher_model_refresh_bios_status(m());
  EXPECT_EQ(m()->bios_ok, 1);
  EXPECT_EQ(launcher_model_bios_blocks_play(m()), 1);  // usable only after a rebuild
  lm_copy(m()->settings.bios_path, good_.c_str());
  launcher_model_refresh_bios_status(m());
  EXPECT_EQ(launcher_model_bios_blocks_play(m()), 0);
  lm_copy(m()->settings.bios_path, bad_.c_str());
  launcher_model_refresh_bios_status(m());
  // The refused BIOS is still chosen, so the running job is the only reason for the 0. The same
  // holds for the empty ROM further down.
  m()->job_running = 1;
  EXPECT_EQ(launcher_model_bios_blocks_play(m()), 0);
  m()->job_running = 0;
  launcher_model_set_rom(m(), "");
  EXPECT_EQ(launcher_model_bios_blocks_play(m()), 0);
}

TEST_F(Bios, PlayPromptAnswers) {
  init();
  launcher_model_bios_play_prompt(m());
  EXPECT_EQ(m()->bios_play_prompt, 1);
  // An unchanged count shows that the answer only closed the prompt and did not go through a
  // clear, which would verify the empty path.
  const int calls = g_verify_calls;
  launcher_model_bios_play_use_openbios(m());  // nothing chosen: nothing to clear
  EXPECT_EQ(m()->bios_play_prompt, 0);
  EXPECT_EQ(g_verify_calls, calls);

  init(bad_);
  launcher_model_bios_play_prompt(m());
  launcher_model_bios_play_use_openbios(m());
  EXPECT_STREQ(m()->settings.bios_path, "");

  init(good_);
  // With the wizard open the request swaps at once, giving the next answer a swap to undo.
  m()->setup_open = 1;
  launcher_model_request_bios_path(m(), rebuild_.c_str());
  ASSERT_EQ(m()->bios_swap_active, 1);
  launcher_model_bios_play_prompt(m());
  launcher_model_bios_play_generate(m());  // no first-run setup: the swap is reverted
  EXPECT_EQ(m()->bios_play_prompt, 0);
  EXPECT_EQ(m()->settings.bios_path, good_);
  EXPECT_EQ(m()->bios_swap_active, 0);
  launcher_model_bios_play_prompt(m());
  launcher_model_bios_play_cancel(m());
  EXPECT_EQ(m()->bios_play_prompt, 0);
}

// The blockers depend on whether a prepare callback is present, so this one does nothing and
// reports failure.
int prepare_stub(const char*, char*, size_t, char*, size_t) { return 0; }

TEST_F(Bios, RegenerationBlockers) {
  cfg_.setup_enabled = 1;
  init(rebuild_);
  // Each step below removes just the obstacle reported before it, which shows the order of the
  // checks: first the means to generate, then the image. A null blocker means nothing stands in
  // the way.
  EXPECT_EQ(launcher_model_setup_needs_bios_regen(m()), 1);
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m()),
               "Generate is unavailable (project/SDK not found)");
  // Set on the model directly, so the starting state stays as it was and only this one condition
  // changes.
  m()->prepare_disc = prepare_stub;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m()), "Select a disc image first");
  launcher_model_set_rom(m(), write("game.gba", "data").c_str());
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m()), nullptr);
  EXPECT_EQ(launcher_model_can_start_bios_regen(m()), 1);
  // Everything else is ready by now, so the running job alone brings a blocker back.
  m()->job_running = 1;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m()), "Wait for the current job to finish");
  EXPECT_EQ(launcher_model_can_start_bios_regen(m()), 0);
  m()->job_running = 0;

  init(good_);
  EXPECT_EQ(launcher_model_setup_needs_bios_regen(m()), 0);
  // Null here because no regeneration is needed, not because one could start.
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m()), nullptr);
}

TEST_F(Bios, RegenerationBlockersOfADiscSet) {
  const RecompLauncherCDisc discs[2] = {{1, nullptr, "d1.cue"}, {2, nullptr, "d2.cue"}};
  cfg_.platform = "PLAYSTATION";
  cfg_.setup_enabled = 1;
  cfg_.prepare_disc = prepare_stub;
  cfg_.discs = discs;
  cfg_.disc_count = 2;
  cfg_.identify_disc = [](const char* p, LauncherDiscInfo* out) {
    // The first disc gets verdict 3 and the other gets 1. The last check shows that 1 is not
    // accepted.
    out->verdict = strstr(p, "d1") ? 3 : 1;
    return 1;
  };
  // Only the first disc exists at this point, so the set is incomplete and that is reported before
  // any verdict on a disc.
  write("d1.cue", "1");
  init(rebuild_);
  launcher_model_set_rom(m(), "d1.cue");
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m()), "Locate every disc of the set first");
  // The second disc is found once its file appears beside the first, without setting the ROM
  // again. With the set complete, its verdict of 1 becomes the blocker.
  write("d2.cue", "2");
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m()), "Disc image not accepted");
}

}  // namespace
