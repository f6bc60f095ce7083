// The background job on a real thread with fake game callbacks: chains, restart, failures,
// progress hand-over, missing callbacks and the pinned toolchain download.
#include <atomic>
#include <chrono>
#include <thread>

#include "launcher/sha256.h"
#include "sandbox.h"

namespace {

// Fakes are plain function pointers, so their knobs live here; the fixture resets them.
std::atomic<int> g_prepare_calls{0};
std::atomic<int> g_rebuild_calls{0};
// A test closes this to hold prepare_ok halfway through its work. SetUp opens it again, so the
// other tests run straight through.
std::atomic<bool> g_gate_open{true};
// Once raised it stays up until the next SetUp, so a test that waits for it cannot miss the
// moment.
std::atomic<bool> g_in_callback{false};
// Calls counted by mode. Both toolchain fakes mask the mode with 3, which keeps the index inside
// the four slots.
std::atomic<int> g_toolchain_modes[4];
std::string g_prepared_path;   // written before a job starts, read by the job thread
std::string g_download_from;   // the local file standing in for a download

// Runs on the job thread. The flag goes up before the loop because a test waits for the flag and
// only then opens the gate; the other way round, both threads would wait for each other.
void wait_gate() {
  g_in_callback = true;
  while (!g_gate_open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int prepare_ok(const char* input, char* out, size_t n, char*, size_t, LauncherProgressFn progress,
               void* job) {
  ++g_prepare_calls;
  // Reported ahead of the gate, so a test that has seen g_in_callback can poll and find 0.25 and
  // this text waiting.
  progress(job, 0.25f, "Reading tracks");
  wait_gate();
  // An empty text leaves the last one standing, as the JobRecord test shows, so this changes only
  // the fraction.
  progress(job, -1.0f, "");
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
  // compile in a function that returns int.
  EXPECT_NE(strstr(input, "raw.cue"), nullptr);
  lm_copy(out, n, g_prepared_path.c_str());
  return 1;
}

// Returns 0 with a reason in err. The failure test expects that same reason in status_text.
int prepare_fails(const char*, char*, size_t, char* err, size_t en, LauncherProgressFn, void*) {
  ++g_prepare_calls;
  lm_copy(err, en, "Bad dump.");
  return 0;
}

// Claims success but leaves the output buffer alone, so the return value and the result disagree.
int prepare_no_output(const char*, char*, size_t, char*, size_t, LauncherProgressFn, void*) {
  ++g_prepare_calls;
  return 1;
}

// Has the shorter signature of prepare_disc, with neither a progress function nor a job pointer,
// so it has no way to report a step.
int prepare_plain(const char*, char* out, size_t n, char*, size_t) {
  ++g_prepare_calls;
  lm_copy(out, n, g_prepared_path.c_str());
  return 1;
}

// Also stands in for fmv_optimize and fmv_timing, which take the same signature.
int rebuild_ok(const char* input, char* out, size_t n, char*, size_t, LauncherProgressFn progress,
               void* job) {
  ++g_rebuild_calls;
  // After a prepare step the input has to be the prepared image, not the raw one. A test that
  // reaches this fake without preparing must set the ROM to g_prepared_path itself.
  EXPECT_STREQ(input, g_prepared_path.c_str());
  // Passes a null text where prepare_ok passes an empty one, so both ways of sending no new text
  // go through the progress callback.
  progress(job, 0.5f, nullptr);
  lm_copy(out, n, "/games/built/OrvikanRecomp");
  return 1;
}

// Succeeds in each mode without writing to its buffer, which leaves the job to supply the output
// text.
int toolchain_quiet(int mode, const char*, char*, size_t, LauncherProgressFn, void*) {
  ++g_toolchain_modes[mode & 3];
  return 1;
}

// Download modes fetch to the path given; mode 0 installs from it.
int toolchain_fetch(int mode, const char* zip, char* err, size_t en, LauncherProgressFn, void*) {
  ++g_toolchain_modes[mode & 3];
  if (!zip) return 0;
  // Copies the local file whatever its content and does not look at a digest, so a mismatch has to
  // be caught by the job itself.
  if (mode != 0) return lm_copy_file(g_download_from.c_str(), zip);
  // An install that ran before the download, or after the archive was deleted, would fail here
  // instead of passing unnoticed.
  if (!lm_file_opens(zip)) {
    lm_copy(err, en, "no archive");
    return 0;
  }
  return 1;
}

// Fixture for the tests that run a job. A test fills cfg_ with callbacks, calls init(), starts a
// job and then calls finish(), which polls on the test's own thread. Callbacks changed later are
// followed by another init().
class Job : public LauncherSandbox {
 protected:
  void SetUp() override {
    LauncherSandbox::SetUp();
    g_prepare_calls = 0;
    g_rebuild_calls = 0;
    g_gate_open = true;
    g_in_callback = false;
    for (auto& c : g_toolchain_modes) c = 0;
    g_prepared_path = write("prepared.bin", std::string(4096, 'p'));
    raw_ = write("raw.cue", "FILE");
    cfg_.setup_enabled = 1;
  }
  // The gate opens first because a test that stopped at a failed ASSERT may have left prepare_ok
  // blocked, and finish() would then wait in vain. The job has to end before the base fixture is
  // torn down, since it works for that fixture's model.
  void TearDown() override {
    g_gate_open = true;
    finish();
    LauncherSandbox::TearDown();
  }
  void init() { launcher_model_init(m(), &settings_, &cfg_, nullptr); }
  // For running the thread body directly on this thread.
  static void reset_for_direct_run() {
    // The record is global, so an earlier job's result would otherwise still be in it. The caller
    // fills in model and kind afterwards.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.model = nullptr;
    g_prep_job.output_path[0] = 0;
    g_prep_job.error_text[0] = 0;
    g_prep_job.kind = 0;
    g_prep_job.ok = 0;
    g_prep_job.done = 0;
    g_prep_job.progress_changed = 0;
  }
  // Polls like the frame does until the job has been taken.
  void finish() {
    // The bound turns a stuck job into a failure: 20000 rounds of at least 1 ms are about 20
    // seconds. One call also covers a chain, since the flag is expected to stay up from the
    // prepare step through the rebuild.
    for (int i = 0; i < 20000 && m()->job_running; ++i) {
      launcher_model_poll_prepare_disc(m());
      if (m()->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal failure here leaves only this helper; the calling test goes on to its next line.
    ASSERT_EQ(m()->job_running, 0) << "the job never finished";
  }
  // Zeroed, so each callback is null and each offer is off until a test sets it.
  RecompLauncherCConfig cfg_{};
  LauncherSettings settings_{};
  std::string raw_;
};

// The launcher waits for a job before its window goes: the thread has ended and its result is in
// the model when the wait returns.
TEST_F(Job, WaitEndsTheJobAndTakesItsResult) {
  cfg_.prepare_disc_progress = prepare_ok;
  init();
  // Closed before the start, so the job cannot finish before the wait begins.
  g_gate_open = false;
  launcher_model_start_prepare_disc(m(), raw_.c_str());
  // Fatal on purpose: without a running job nobody would raise g_in_callback, and the loop below
  // would never end.
  ASSERT_EQ(m()->job_running, 1);
  while (!g_in_callback) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This thread is about to block in the wait, so another one has to open the gate. The 20 ms make
  // it likely that the wait has begun by then.
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_gate_open = true;
  });
  launcher_model_wait_job(m());
  // Needed before the thread object goes out of scope, because destroying a joinable std::thread
  // ends the program.
  opener.join();
  EXPECT_EQ(m()->job_running, 0);
  EXPECT_STREQ(m()->rom_path, g_prepared_path.c_str());
  EXPECT_STREQ(m()->job_text, "Disc ready.");
  launcher_model_wait_job(m());  // nothing running: returns at once
  launcher_model_wait_job(nullptr);
}

TEST_F(Job, PrepareThenRebuildThenRestart) {
  cfg_.prepare_disc_progress = prepare_ok;
  cfg_.rebuild = rebuild_ok;
  cfg_.build_after_prepare = 1;
  cfg_.restart_after_build = 1;
  init();
  // Holds the prepare step, so the checks below see the state just after the start and not a
  // finished chain.
  g_gate_open = false;
  launcher_model_start_prepare_disc(m(), raw_.c_str());
  EXPECT_EQ(m()->job_running, 1);
  EXPECT_STREQ(m()->job_text, "Preparing disc image…");
  // The raw image is the ROM, in the model and in rom.cfg, from the moment the job starts. The
  // prepared path replaces it once the step succeeds.
  EXPECT_STREQ(m()->rom_path, raw_.c_str());
  EXPECT_EQ(read(path("rom.cfg")), raw_ + "\n");

  // A second start while the job runs changes nothing.
  launcher_model_start_prepare_disc(m(), g_prepared_path.c_str());
  launcher_model_start_rebuild(m());
  EXPECT_STREQ(m()->rom_path, raw_.c_str());

  while (!g_in_callback) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // One poll carries over the pending progress while the callback is still held, so the job must
  // stay running.
  launcher_model_poll_prepare_disc(m());
  EXPECT_FLOAT_EQ(m()->job_progress, 0.25f);
  EXPECT_STREQ(m()->job_text, "Reading tracks");
  EXPECT_EQ(m()->job_running, 1);
  g_gate_open = true;
  finish();

  // Still one call each after the refused second starts, so neither was queued for later.
  EXPECT_EQ(g_prepare_calls, 1);
  EXPECT_EQ(g_rebuild_calls, 1);
  EXPECT_STREQ(m()->rom_path, g_prepared_path.c_str());
  EXPECT_STREQ(m()->relaunch_path, "/games/built/OrvikanRecomp");
  EXPECT_EQ(m()->exit_action, 3);
  EXPECT_EQ(m()->build_done, 1);
  EXPECT_STREQ(m()->job_text, "Build complete — restarting…");
  // The last fraction reported was 0.5 by rebuild_ok; the end of the chain puts it back to -1.
  EXPECT_EQ(m()->job_progress, -1.0f);
  // With no model in it, the record is free for the next job.
  EXPECT_EQ(g_prep_job.model, nullptr);
}

TEST_F(Job, PrepareAloneFinalisesTheSwappedBios) {
  cfg_.prepare_disc_progress = prepare_ok;
  cfg_.prepared_text = "Your disc is ready.";
  cfg_.bios_required = 1;
  init();
  // A swap in progress is set up by hand: the new path in the settings, the old one kept aside,
  // and the flag raised. Success must forget the old path, where the failure test below expects it
  // back.
  lm_copy(m()->settings.bios_path, "/bios/new.bin");
  lm_copy(m()->bios_previous_path, "/bios/old.bin");
  m()->bios_swap_active = 1;
  launcher_model_start_prepare_disc(m(), raw_.c_str());
  finish();
  EXPECT_EQ(m()->bios_swap_active, 0);
  EXPECT_STREQ(m()->bios_previous_path, "");
  EXPECT_STREQ(m()->settings.bios_path, "/bios/new.bin");
  EXPECT_STREQ(m()->job_text, "Your disc is ready.");
  EXPECT_EQ(m()->build_done, 1);
  // Without restart_after_build the launcher stays open, so no exit action is set.
  EXPECT_EQ(m()->exit_action, 0);
}

TEST_F(Job, FailureRevertsTheProvisionalBiosAndReopensSetup) {
  cfg_.prepare_disc_progress = prepare_fails;
  cfg_.bios_required = 1;
  init();
  lm_copy(m()->settings.bios_path, "/bios/new.bin");
  lm_copy(m()->bios_previous_path, "/bios/old.bin");
  m()->bios_swap_active = 1;
  m()->bios_regen_from_setup = 1;
  launcher_model_start_prepare_disc(m(), raw_.c_str());
  finish();
  EXPECT_STREQ(m()->settings.bios_path, "/bios/old.bin");
  EXPECT_EQ(m()->bios_swap_active, 0);
  EXPECT_STREQ(m()->status_text, "Bad dump.");
  EXPECT_STREQ(m()->job_text, "");
  EXPECT_EQ(m()->setup_open, 1);
  EXPECT_EQ(m()->bios_regen_from_setup, 0);
  // The old path must reach the file as well as the model, or the next start would read the
  // rejected BIOS.
  EXPECT_EQ(read(path("bios.cfg")), "/bios/old.bin\n");
}

TEST_F(Job, SuccessWithoutOutputIsAFailure) {
  cfg_.prepare_disc_progress = prepare_no_output;
  init();
  launcher_model_start_prepare_disc(m(), raw_.c_str());
  finish();
  // prepare_no_output left no error text, so a general message has to appear.
  EXPECT_STREQ(m()->status_text, "Disc prepare failed.");
  EXPECT_EQ(m()->build_done, 0);
}

TEST_F(Job, PlainPrepareCallbackReportsNoProgress) {
  cfg_.prepare_disc = prepare_plain;
  init();
  launcher_model_start_prepare_disc(m(), raw_.c_str());
  finish();
  EXPECT_EQ(g_prepare_calls, 1);
  EXPECT_STREQ(m()->rom_path, g_prepared_path.c_str());
  EXPECT_STREQ(m()->job_text, "Disc ready.");
  // No callback could report a fraction, so it must still be -1 after the job.
  EXPECT_FLOAT_EQ(g_prep_job.fraction, -1.0f);
}

TEST_F(Job, StartersNeedTheirCallbackAndMedia) {
  init();
  launcher_model_start_prepare_disc(m(), raw_.c_str());
  EXPECT_EQ(m()->job_running, 0);
  cfg_.rebuild = rebuild_ok;
  cfg_.fmv_optimize = rebuild_ok;
  cfg_.fmv_timing = rebuild_ok;
  // Callbacks are there now but no ROM is chosen, so the starters get past the first check and
  // stop at the second.
  init();
  launcher_model_start_rebuild(m());
  EXPECT_STREQ(m()->status_text, "Select a ROM before rebuilding.");
  launcher_model_request_pgo_optimize(m());
  // The request only opens the prompt. Accepting closes it and tries to start the job.
  EXPECT_EQ(m()->pgo_prompt, 1);
  launcher_model_pgo_confirm_accept(m());
  EXPECT_EQ(m()->pgo_prompt, 0);
  EXPECT_STREQ(m()->status_text, "Select a disc image before optimizing FMV.");
  launcher_model_request_fmv_timing_optimize(m());
  launcher_model_fmv_timing_confirm_cancel(m());
  EXPECT_EQ(m()->fmv_timing_prompt, 0);
  // Accepting works without an open prompt: after the cancel it still tries to start and stops at
  // the missing disc.
  launcher_model_fmv_timing_confirm_accept(m());
  EXPECT_STREQ(m()->status_text, "Select a disc image before applying FMV timing.");
  EXPECT_EQ(m()->job_running, 0);
}

TEST_F(Job, FmvOptimiseRestartsWithItsOwnText) {
  cfg_.fmv_optimize = rebuild_ok;
  cfg_.restart_after_build = 1;
  init();
  // rebuild_ok compares its input with g_prepared_path, so that has to be the chosen ROM.
  launcher_model_set_rom(m(), g_prepared_path.c_str());
  launcher_model_pgo_confirm_accept(m());
  EXPECT_STREQ(m()->job_title, "Optimize FMV Playback");
  EXPECT_STREQ(m()->job_text, "Optimizing FMV (instrument → train → rebuild)…");
  finish();
  EXPECT_STREQ(m()->job_text, "FMV optimize complete — restarting…");
  EXPECT_EQ(m()->exit_action, 3);
}

TEST_F(Job, PhaseRisesAndWraps) {
  m()->job_running = 1;
  // A poll adds 0.02. From 0.99 that gives 1.01, which drops to exactly 0 and not to the remainder
  // 0.01; the second poll then gives 0.02.
  m()->job_phase = 0.99f;
  launcher_model_poll_prepare_disc(m());  // the record belongs to no model: only the phase moves
  EXPECT_FLOAT_EQ(m()->job_phase, 0.0f);
  launcher_model_poll_prepare_disc(m());
  EXPECT_FLOAT_EQ(m()->job_phase, 0.02f);
  EXPECT_EQ(m()->job_running, 1);
  // No thread stands behind the flag. Left at 1, it would make finish() in TearDown poll to its
  // limit and fail.
  m()->job_running = 0;
}

struct MissingCase {
  int kind;
  const char* error;
};

class MissingCallback : public Job, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingCallback, CompletesWithItsError) {
  init();
  reset_for_direct_run();
  g_prep_job.model = m();
  g_prep_job.kind = GetParam().kind;
  // Called directly, since a starter refuses to run without its callback. The return value is 0
  // even here; the failure shows in ok and error_text, and done is set all the same.
  EXPECT_EQ(prep_thread_main(&g_prep_job), 0);
  EXPECT_EQ(g_prep_job.done.load(), 1);
  EXPECT_EQ(g_prep_job.ok, 0);
  EXPECT_STREQ(g_prep_job.error_text, GetParam().error);
  // Releases the global record, so no later test finds it tied to this test's model.
  g_prep_job.model = nullptr;
}

// Kind 7 belongs to no step and is expected to end like kind 0, with the prepare message.
INSTANTIATE_TEST_SUITE_P(Table, MissingCallback,
                         ::testing::Values(MissingCase{0, "No prepare callback."},
                                           MissingCase{7, "No prepare callback."},
                                           MissingCase{1, "No rebuild callback."},
                                           MissingCase{2, "No toolchain ensure callback."},
                                           MissingCase{3, "No PGO optimize callback."},
                                           MissingCase{4, "No FMV timing optimize callback."}));

TEST(JobRecord, ProgressReportsUnderTheLock) {
  // A null job must be ignored, not written through.
  prep_progress_cb(nullptr, 0.5f, "ignored");
  LauncherPrepJob* job = &g_prep_job;
  job->progress_text[0] = 0;
  prep_progress_cb(job, 0.4f, "Step one");
  // The empty text updates the fraction to 0.6 and keeps "Step one".
  prep_progress_cb(job, 0.6f, "");
  EXPECT_FLOAT_EQ(job->fraction, 0.6f);
  EXPECT_STREQ(job->progress_text, "Step one");
  EXPECT_EQ(job->progress_changed, 1);
  const std::string long_text(400, 'x');
  prep_progress_cb(job, 0.7f, long_text.c_str());
  // 400 characters are cut to 255, which leaves room for the closing zero in 256 bytes.
  EXPECT_EQ(strlen(job->progress_text), 255u);
  // Leaves no pending progress in the global record for the next test to pick up.
  job->progress_changed = 0;
}

// ---------------------------------------------------------------------------------------------
// Toolchain step

class Toolchain : public Job {
 protected:
  void SetUp() override {
    Job::SetUp();
    cfg_.offers_toolchain = 1;
    // A lambda without captures converts to the plain function pointer the config needs. Returning
    // 0 means no toolchain is there yet.
    cfg_.toolchain_ready = [] { return 0; };
    cfg_.ensure_toolchain = toolchain_fetch;
    const std::string archive = "portable toolchain archive";
    g_download_from = write("mirror/cmake-clang-v1.zip", archive);
    u8 d[32];
    lanternui_sha256_compute(archive.data(), archive.size(), d);
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
      // Each byte becomes two lower-case digits, the high half first: 0xAF in byte 0 puts 'a' at
      // index 0 and 'f' at index 1.
      pin_[2 * i] = hex[d[i] >> 4];
      pin_[2 * i + 1] = hex[d[i] & 15];
    }
    pin_[64] = 0;
  }
  // 32 bytes make 64 digits, plus the closing zero.
  char pin_[65];
};

TEST_F(Toolchain, DownloadWithoutAPinnedDigestIsRefused) {
  init();
  EXPECT_EQ(m()->toolchain_download, 1);
  launcher_model_start_ensure_toolchain(m());
  EXPECT_EQ(m()->job_running, 0);
  EXPECT_STREQ(m()->status_text,
               "No pinned SHA-256 for the toolchain download: install the toolchain by hand.");
  // The refusal comes before the callback, so nothing is downloaded at all.
  EXPECT_EQ(g_toolchain_modes[1], 0);
}

TEST_F(Toolchain, PinnedDownloadIsVerifiedThenInstalled) {
  // Set before init(), which hands settings_ to the model.
  lm_copy(settings_.toolchain_sha256, pin_);
  init();
  launcher_model_start_ensure_toolchain(m());
  EXPECT_STREQ(m()->job_title, "Installing build tools…");
  EXPECT_STREQ(m()->job_text, "Downloading portable cmake/clang…");
  finish();
  // One job makes two calls: mode 1 fetches the archive, then mode 0 installs it once the digest
  // matches.
  EXPECT_EQ(g_toolchain_modes[1], 1);
  EXPECT_EQ(g_toolchain_modes[0], 1);
  EXPECT_EQ(m()->toolchain_present, 1);
  EXPECT_EQ(m()->toolchain_step_done, 1);
  EXPECT_STREQ(m()->job_text, "Build tools ready — continue with BIOS and disc.");
  EXPECT_STREQ(m()->status_text, "");
  EXPECT_FALSE(exists(exe_ + "/toolchain-download.zip"));
}

TEST_F(Toolchain, DownloadWithAnotherDigestIsNeverInstalled) {
  // Swaps the first digit for another hex digit, so the pin stays well formed and differs in that
  // place alone.
  pin_[0] = pin_[0] == '0' ? '1' : '0';
  lm_copy(settings_.toolchain_sha256, pin_);
  init();
  launcher_model_start_ensure_toolchain(m());
  finish();
  EXPECT_EQ(g_toolchain_modes[1], 1);
  EXPECT_EQ(g_toolchain_modes[0], 0);
  EXPECT_EQ(m()->toolchain_present, 0);
  EXPECT_STREQ(m()->status_text, "The downloaded toolchain does not match its pinned SHA-256.");
  // The rejected archive is deleted too, so it cannot be picked up later.
  EXPECT_FALSE(exists(exe_ + "/toolchain-download.zip"));
}

TEST_F(Toolchain, ZipInstallNeedsAZip) {
  init();
  m()->toolchain_download = 0;
  EXPECT_EQ(launcher_model_can_advance_toolchain(m()), 0);
  launcher_model_start_ensure_toolchain(m());
  EXPECT_STREQ(m()->status_text,
               "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  // A zip chosen by hand needs no pin: none is set here, and the job still installs in mode 0.
  lm_copy(m()->toolchain_zip, g_download_from.c_str());
  EXPECT_EQ(launcher_model_can_advance_toolchain(m()), 1);
  launcher_model_start_ensure_toolchain(m());
  EXPECT_STREQ(m()->job_text, "Installing toolchain from zip…");
  finish();
  EXPECT_EQ(g_toolchain_modes[0], 1);
  EXPECT_EQ(m()->toolchain_present, 1);
}

TEST_F(Toolchain, SuccessReportsOkEvenWhenTheCallbackWroteNothing) {
  cfg_.ensure_toolchain = toolchain_quiet;
  init();
  m()->toolchain_download = 0;
  lm_copy(m()->toolchain_zip, g_download_from.c_str());
  launcher_model_start_ensure_toolchain(m());
  // Take the record before the poll does.
  for (int i = 0; i < 20000 && !g_prep_job.done.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    // The job is done but no poll has run, so the record still holds the thread's result. The lock
    // must be released before finish(), whose poll reads the same record.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    EXPECT_STREQ(g_prep_job.output_path, "ok");
  }
  finish();
}

TEST_F(Toolchain, ExistingToolchainAndUpdates) {
  cfg_.toolchain_ready = [] { return 1; };
  init();
  launcher_model_start_ensure_toolchain(m());
  // A toolchain that is ready and has no update needs no job.
  EXPECT_EQ(m()->job_running, 0);
  EXPECT_STREQ(m()->job_text, "Using existing portable toolchain.");
  m()->toolchain_update_available = 1;
  EXPECT_EQ(launcher_model_can_advance_toolchain(m()), 1);  // download chosen
  launcher_model_skip_toolchain_update(m());
  EXPECT_EQ(m()->toolchain_update_skipped, 1);
  EXPECT_STREQ(m()->job_text, "Keeping current toolchain — continue with BIOS and disc.");
  // Takes the skip back, so that the next start goes for the update.
  m()->toolchain_update_skipped = 0;
  // Written to the model's own settings because init() has already run.
  lm_copy(m()->settings.toolchain_sha256, pin_);
  launcher_model_start_ensure_toolchain(m());
  EXPECT_STREQ(m()->job_title, "Updating build tools…");
  EXPECT_STREQ(m()->job_text, "Downloading toolchain update…");
  finish();
  // An update downloads in mode 2, where a first install uses mode 1.
  EXPECT_EQ(g_toolchain_modes[2], 1);
}

TEST_F(Toolchain, NotOfferedMeansDone) {
  cfg_.offers_toolchain = 0;
  init();
  // Cleared by hand, so the check below proves that the start call sets it.
  m()->toolchain_step_done = 0;
  launcher_model_start_ensure_toolchain(m());
  EXPECT_EQ(m()->toolchain_step_done, 1);
  EXPECT_EQ(m()->toolchain_present, 1);
  EXPECT_EQ(launcher_model_can_advance_toolchain(m()), 1);
  // The reverse case: the step is offered and nothing is installed, but there is no callback to do
  // it. The user gets a message instead of a job.
  m()->offers_toolchain = 1;
  cfg_.ensure_toolchain = nullptr;
  m()->ensure_toolchain = nullptr;
  m()->toolchain_present = 0;
  launcher_model_start_ensure_toolchain(m());
  EXPECT_STREQ(m()->status_text, "Toolchain install is not available in this build.");
}

}  // namespace
