// The one background job (disc preparation, rebuild, toolchain, FMV passes), its starters and
// the per-frame poll, and the first-run setup conditions that depend on it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "launcher/model/launcher_model_internal.h"
#include "launcher/services/sha256.h"

// Runs one long operation at a time on a worker thread while the UI thread keeps drawing. A
// starter fills a JobStart, and start_job copies it into g_prep_job and launches prep_thread_main,
// which calls the matching model callback and posts the outcome. The per-frame poll moves progress
// into the model and, once done is set, takes the result, updates the setup state and may chain a
// rebuild after a disc preparation. Both threads touch the shared record under g_prep_lock; the
// worker reads the model's callbacks but leaves UI fields to the UI thread.
LauncherPrepJob g_prep_job;
// Not recursive, so no code holding it may call a model callback, prep_progress_cb, start_job or
// join the thread.
std::mutex g_prep_lock;

namespace {

// The job thread, kept so the launcher can wait for it before its window goes away. Touched only
// by the UI thread. At process exit a thread nobody waited for is let go rather than aborting.
struct PrepThread {
  // Stays joinable after its function returns, until joined, so being joinable does not show that
  // work is still going on.
  std::thread thread;
  ~PrepThread() {
    if (thread.joinable()) thread.detach();
  }
} g_prep_thread;

// Blocks until the worker returns. Never call it with g_prep_lock held: the worker needs that lock
// to post its result, and both threads would wait forever.
void join_finished_thread() {
  if (g_prep_thread.thread.joinable()) g_prep_thread.thread.join();
}

// Fields the starter fills; everything else starts cleared.
void reset_job(LauncherPrepJob& j) {
  // The caller holds g_prep_lock.
  j.model = nullptr;
  j.input_path[0] = 0;
  j.output_path[0] = 0;
  j.error_text[0] = 0;
  j.progress_text[0] = 0;
  j.toolchain_zip[0] = 0;
  j.toolchain_sha256[0] = 0;
  // Negative means that no progress fraction is known; the poll copies only values of 0 or more.
  j.fraction = -1.0f;
  j.kind = 0;
  j.toolchain_mode = 0;
  j.ok = 0;
  // Relaxed order is enough, since the new worker does not exist yet and starting a thread
  // publishes what was written before.
  j.done.store(0, std::memory_order_relaxed);
  j.progress_changed = 0;
}

bool hex_digest_ok(const char* s) {
  // Exactly 64 digits are required, two for each of the 32 digest bytes. file_matches_sha256 reads
  // that many characters without checking, so this test has to come before it.
  if (!s || strlen(s) != 64) return false;
  for (int i = 0; i < 64; ++i) {
    const char c = s[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Loads the whole file into memory to hash it, and an unreadable file counts as a mismatch.
bool file_matches_sha256(const std::string& path, const char* want) {
  unsigned char* data = nullptr;
  size_t size = 0;
  if (!lm_read_whole_file(path.c_str(), &data, &size)) return false;
  u8 digest[32];
  lanternui_sha256_compute(data, size, digest);
  free(data);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    char hi = want[2 * i], lo = want[2 * i + 1];
    // The table below produces lowercase digits, so the wanted digits are lowered first and a pin
    // in capitals still matches.
    if (hi >= 'A' && hi <= 'F') hi = static_cast<char>(hi - 'A' + 'a');
    if (lo >= 'A' && lo <= 'F') lo = static_cast<char>(lo - 'A' + 'a');
    // Each byte is compared as two digits, high half first: 0x3F must match '3' and then 'f'.
    if (kHex[digest[i] >> 4] != hi || kHex[digest[i] & 15] != lo) return false;
  }
  return true;
}

// Download modes fetch the archive to a staging file first; it is installed only when its
// SHA-256 equals the pinned value, so nothing unverified is ever run.
int run_toolchain(LauncherEnsureToolchainFn ensure, int mode, const std::string& zip,
                  const std::string& pin, char* error, size_t error_size, void* job) {
  // Mode 0 installs a zip that is already on disk in a single call; an empty path reaches the
  // callback as null.
  if (mode == 0) return ensure(0, zip.empty() ? nullptr : zip.c_str(), error, error_size,
                               prep_progress_cb, job);
  // Removing a leftover from an earlier run means the file hashed below can only come from this
  // download.
  unlink(zip.c_str());
  if (!ensure(mode, zip.c_str(), error, error_size, prep_progress_cb, job)) {
    unlink(zip.c_str());
    return 0;
  }
  if (!file_matches_sha256(zip, pin.c_str())) {
    unlink(zip.c_str());
    lm_copy(error, error_size, "The downloaded toolchain does not match its pinned SHA-256.");
    return 0;
  }
  // The second call uses mode 0, which installs the staged file. Its result is kept until the
  // staging file has been deleted, which happens on success and failure alike.
  const int ok = ensure(0, zip.c_str(), error, error_size, prep_progress_cb, job);
  unlink(zip.c_str());
  return ok;
}

// The pointers are borrowed, not owned. They must stay valid until start_job returns, which is why
// the starters keep their paths in local strings.
struct JobStart {
  int kind = 0;
  const char* input = "";
  const char* title = "";
  const char* text = "";
  int mode = 0;
  const char* zip = "";
  const char* pin = "";
};

void start_job(LauncherModel* m, const JobStart& s) {
  // The previous job's result was taken, so its thread has finished or is about to.
  join_finished_thread();
  {
    // The lock covers only this block. The catch branch below locks the same mutex again, which
    // would deadlock if it were still held.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    reset_job(g_prep_job);
    g_prep_job.model = m;
    g_prep_job.kind = s.kind;
    g_prep_job.fraction = -1.0f;
    // A toolchain job has no image, so its input path stays empty from the reset.
    if (s.kind != 2) lm_copy(g_prep_job.input_path, s.input);
    g_prep_job.toolchain_mode = s.mode;
    lm_copy(g_prep_job.toolchain_zip, s.zip);
    lm_copy(g_prep_job.toolchain_sha256, s.pin);
  }
  // The model is marked busy before the thread starts, so the next poll looks for a result however
  // quickly the job ends.
  m->job_running = 1;
  m->job_phase = 0.0f;
  m->job_progress = -1.0f;
  m->status_text[0] = 0;
  lm_copy(m->job_title, s.title);
  lm_copy(m->job_text, s.text);
  try {
    // The std::thread constructor throws system_error when no thread can be created. The catch
    // then takes the record back from the model and clears the busy flag, or the UI would wait for
    // a job that never ran.
    g_prep_thread.thread = std::thread(prep_thread_main, &g_prep_job);
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    g_prep_job.model = nullptr;
    m->job_running = 0;
    lm_copy(m->status_text, "Failed to start prepare thread.");
    m->job_text[0] = 0;
  }
}

const char* or_default(const char* text, const char* fallback) {
  return lm_empty(text) ? fallback : text;
}

// Also used by the poll to chain a build after a disc preparation. It does not check job_running,
// so callers must know that no job is active.
void start_rebuild_on(LauncherModel* m, const char* image) {
  JobStart s;
  s.kind = 1;
  s.input = image;
  s.text = or_default(m->build_text, "Building game…");
  start_job(m, s);
}

// A provisional BIOS becomes the chosen one once its build succeeded.
void finalize_swap(LauncherModel* m) {
  // The counterpart of lm_bios_revert_swap, which the poll calls on failure. Without a pending
  // swap nothing is written.
  if (!m->bios_swap_active) return;
  m->bios_swap_active = 0;
  m->bios_previous_path[0] = 0;
  m->bios_pending_path[0] = 0;
  lm_persist_setup_sidecars(m);
}

// This is the profile's kind, a different number from the job's kind, where 1 means a rebuild.
bool is_disc_profile(const LauncherModel* m) { return m->profile && m->profile->kind == 1; }

// An update the user chose to skip no longer counts as waiting, although it is still available.
bool update_waits(const LauncherModel* m) {
  return m->toolchain_update_available && !m->toolchain_update_skipped;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The job thread

int prep_thread_main(LauncherPrepJob* job) {
  if (!job) return 0;
  LauncherModel* model;
  int kind, mode;
  std::string input, zip, pin;
  {
    // The inputs are copied so that the lock is free while the callback runs. prep_progress_cb
    // takes the same lock on this thread and would deadlock otherwise.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    model = job->model;
    kind = job->kind;
    mode = job->toolchain_mode;
    input = job->input_path;
    zip = job->toolchain_zip;
    pin = job->toolchain_sha256;
  }
  // The callbacks write into buffers of their own; the results reach the record under the lock.
  char output[512] = {};
  char error[256] = {};
  int ok = 0;
  const char* missing = nullptr;
  // Shared path for callbacks with the common signature. If the callback is absent, ok stays 0 and
  // the given message becomes the error.
  auto run = [&](LauncherJobFn fn, const char* none) {
    if (!model || !fn) {
      missing = none;
      return;
    }
    ok = fn(input.c_str(), output, sizeof output, error, sizeof error, prep_progress_cb, job) ? 1 : 0;
  };
  switch (kind) {
    case 2:
      if (model && model->ensure_toolchain) {
        ok = run_toolchain(model->ensure_toolchain, mode, zip, pin, error, sizeof error, job) ? 1 : 0;
        // Gives this job a non-empty output like the others, though the poll judges a toolchain
        // job by ok alone.
        if (ok) lm_copy(output, "ok");
      } else {
        missing = "No toolchain ensure callback.";
      }
      break;
    case 1: run(model ? model->rebuild : nullptr, "No rebuild callback."); break;
    case 3: run(model ? model->fmv_optimize : nullptr, "No PGO optimize callback."); break;
    case 4: run(model ? model->fmv_timing : nullptr, "No FMV timing optimize callback."); break;
    default:
      // The variant that reports progress is preferred. The plain one gets no progress callback,
      // so the fraction stays at -1 for the whole job.
      if (model && model->prepare_disc_progress) {
        run(model->prepare_disc_progress, nullptr);
      } else if (model && model->prepare_disc) {
        ok = model->prepare_disc(input.c_str(), output, sizeof output, error, sizeof error) ? 1 : 0;
      } else {
        missing = "No prepare callback.";
      }
      break;
  }
  if (missing) lm_copy(error, missing);
  // A callback may fill its buffer to the last byte without a terminator, and the copies below use
  // strlen.
  output[sizeof output - 1] = 0;
  error[sizeof error - 1] = 0;
  std::lock_guard<std::mutex> lock(g_prep_lock);
  lm_copy(job->output_path, output);
  lm_copy(job->error_text, error);
  job->ok = ok;
  // done is written last, after the result fields. The release store pairs with the acquire loads
  // in the poll and in launcher_model_job_busy, and the record is not touched by this thread
  // afterwards.
  job->done.store(1, std::memory_order_release);
  return 0;
}

// Runs on the worker thread, so it writes only to the record and leaves the model to the poll.
void prep_progress_cb(void* job, float fraction, const char* text) {
  if (!job) return;
  auto* j = static_cast<LauncherPrepJob*>(job);
  std::lock_guard<std::mutex> lock(g_prep_lock);
  j->fraction = fraction;
  // An empty text keeps the previous message, so a callback can report a new fraction alone.
  if (!lm_empty(text)) lm_copy(j->progress_text, text);
  j->progress_changed = 1;
}

// ---------------------------------------------------------------------------------------------
// Starters and prompts

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path) {
  if (!model || model->job_running || !(model->prepare_disc_progress || model->prepare_disc) ||
      lm_empty(path))
    return;
  // The caller may pass the model's own rom_path, which launcher_model_set_rom can overwrite, so
  // the path is copied first.
  const std::string image = path;
  // The image is set again only if none is loaded or the path differs, which keeps what is already
  // known about the current one.
  if (!model->rom_loaded || image != model->rom_path) launcher_model_set_rom(model, image.c_str());
  lm_persist_setup_sidecars(model);
  JobStart s;
  s.kind = 0;
  s.input = image.c_str();
  s.text = or_default(model->prepare_text, "Preparing disc image…");
  start_job(model, s);
}

void launcher_model_start_rebuild(LauncherModel* model) {
  if (!model || model->job_running || !model->rebuild) return;
  // The image has to be chosen beforehand; an empty path ends in a status message and no job.
  if (!model->rom_path[0]) {
    lm_copy(model->status_text, "Select a ROM before rebuilding.");
    return;
  }
  const std::string image = model->rom_path;
  start_rebuild_on(model, image.c_str());
}

// Only opens the prompt. The job starts in launcher_model_pgo_confirm_accept, which checks the
// conditions again because they may change while the prompt is open.
void launcher_model_request_pgo_optimize(LauncherModel* model) {
  if (model && !model->job_running && model->fmv_optimize) model->pgo_prompt = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* model) {
  if (model) model->pgo_prompt = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* model) {
  if (!model || !model->fmv_optimize || model->job_running) return;
  // The prompt closes even when no image is selected, so the status message is not hidden behind
  // it.
  model->pgo_prompt = 0;
  if (!model->rom_path[0]) {
    lm_copy(model->status_text, "Select a disc image before optimizing FMV.");
    return;
  }
  const std::string image = model->rom_path;
  JobStart s;
  s.kind = 3;
  s.input = image.c_str();
  s.title = "Optimize FMV Playback";
  s.text = or_default(model->fmv_optimize_text, "Optimizing FMV (instrument → train → rebuild)…");
  start_job(model, s);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* model) {
  if (model && !model->job_running && model->fmv_timing) model->fmv_timing_prompt = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model) {
  if (model) model->fmv_timing_prompt = 0;
}

// Follows the same steps as the PGO prompt but starts job kind 4.
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model) {
  if (!model || !model->fmv_timing || model->job_running) return;
  model->fmv_timing_prompt = 0;
  if (!model->rom_path[0]) {
    lm_copy(model->status_text, "Select a disc image before applying FMV timing.");
    return;
  }
  const std::string image = model->rom_path;
  JobStart s;
  s.kind = 4;
  s.input = image.c_str();
  s.title = "Apply FMV Timing Opt";
  s.text = or_default(model->fmv_timing_text, "Regenerating sources and rebuilding…");
  start_job(model, s);
}

void launcher_model_start_ensure_toolchain(LauncherModel* model) {
  if (!model || model->job_running) return;
  // With no toolchain on offer the step is marked complete at once, so setup can move on.
  if (!model->offers_toolchain) {
    model->toolchain_present = 1;
    model->toolchain_step_done = 1;
    return;
  }
  const bool update = update_waits(model);
  const bool ready_now = model->toolchain_ready && model->toolchain_ready();
  // An installed toolchain ends the step without a job unless an update waits. With present = 1
  // and update = 1 the code goes on to install; after the update is skipped, the same call returns
  // here.
  if ((!update && model->toolchain_present) || (!update && ready_now)) {
    model->toolchain_present = 1;
    model->toolchain_step_done = 1;
    lm_copy(model->job_text, "Using existing portable toolchain.");
    model->status_text[0] = 0;
    return;
  }
  if (!model->ensure_toolchain) {
    lm_copy(model->status_text, "Toolchain install is not available in this build.");
    return;
  }
  JobStart s;
  s.kind = 2;
  // Declared outside the branch because s.zip points into it until start_job has copied the path.
  std::string staged;
  if (!model->toolchain_download) {
    if (!model->toolchain_zip[0]) {
      lm_copy(model->status_text,
              "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
      return;
    }
    s.mode = 0;
    s.zip = model->toolchain_zip;
    s.text = "Installing toolchain from zip…";
  } else {
    // The pin is checked before anything is downloaded, so a missing or malformed one costs no
    // transfer.
    if (!hex_digest_ok(model->settings.toolchain_sha256)) {
      lm_copy(model->status_text,
              "No pinned SHA-256 for the toolchain download: install the toolchain by hand.");
      return;
    }
    // Mode 2 fetches an update and mode 1 a first install; run_toolchain treats both as downloads.
    s.mode = update ? 2 : 1;
    const std::string dir = lm_exe_dir();
    // If the program folder is unknown, the working directory is used, giving
    // "./toolchain-download.zip".
    staged = (dir.empty() ? std::string(".") : dir) + "/toolchain-download.zip";
    s.zip = staged.c_str();
    s.pin = model->settings.toolchain_sha256;
    s.text = update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…";
  }
  s.title = update ? "Updating build tools…" : "Installing build tools…";
  start_job(model, s);
}

void launcher_model_skip_toolchain_update(LauncherModel* model) {
  if (!model || !model->offers_toolchain || !model->toolchain_present ||
      !model->toolchain_update_available)
    return;
  // This makes update_waits false, so launcher_model_can_advance_toolchain lets the user continue
  // with the present toolchain.
  model->toolchain_update_skipped = 1;
  lm_copy(model->job_text, "Keeping current toolchain — continue with BIOS and disc.");
  model->toolchain_step_done = 1;
  model->status_text[0] = 0;
}

// Blocks the UI thread until the worker ends, then polls once so the result is not lost. That poll
// may itself chain a rebuild, which launcher_model_job_busy will report.
void launcher_model_wait_job(LauncherModel* model) {
  join_finished_thread();
  if (model) launcher_model_poll_prepare_disc(model);
}

bool launcher_model_job_busy(const LauncherModel* model) {
  if (!model || !g_prep_thread.thread.joinable()) return false;
  std::lock_guard<std::mutex> lock(g_prep_lock);
  // A finished thread remains joinable, so ownership and done are checked too. The answer turns
  // false once the work is done, even before the poll has taken the result.
  return g_prep_job.model == model && !g_prep_job.done.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------
// The poll

void launcher_model_poll_prepare_disc(LauncherModel* model) {
  if (!model || !model->job_running) return;
  LauncherModel* m = model;
  // Drives an animation that needs no real progress: 0.02 per poll wraps after about 50 polls.
  m->job_phase += 0.02f;
  if (m->job_phase > 1.0f) m->job_phase = 0.0f;

  int kind, ok;
  char output[512];
  char error[256];
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    // The record may belong to another model, whose result must not be taken here.
    if (g_prep_job.model != m) return;
    if (g_prep_job.progress_changed) {
      // A negative fraction leaves the last known progress in place.
      if (g_prep_job.fraction >= 0.0f) m->job_progress = g_prep_job.fraction;
      if (g_prep_job.progress_text[0]) lm_copy(m->job_text, g_prep_job.progress_text);
      g_prep_job.progress_changed = 0;
    }
    // Progress is copied before this test, so the final message is shown even when the job has
    // just finished. Seeing done here also makes the worker's results visible.
    if (!g_prep_job.done.load(std::memory_order_acquire)) return;
    kind = g_prep_job.kind;
    ok = g_prep_job.ok;
    lm_copy(output, g_prep_job.output_path);
    lm_copy(error, g_prep_job.error_text);
    // Marks the result as taken. The handling below runs after the lock is released, because a
    // chained rebuild goes through start_job, which joins the worker and locks again.
    g_prep_job.model = nullptr;
  }
  // Cleared before the outcome is handled, so a chained rebuild can set it again.
  m->job_running = 0;
  m->job_progress = -1.0f;

  // A toolchain job yields no image path, so it is settled here and skips the output check below.
  if (kind == 2) {
    m->job_title[0] = 0;
    if (ok) {
      m->toolchain_update_skipped = 0;
      lm_copy(m->job_text, "Build tools ready — continue with BIOS and disc.");
      m->toolchain_present = 1;
      m->toolchain_update_available = 0;
      m->toolchain_step_done = 1;
      m->status_text[0] = 0;
    } else {
      m->job_text[0] = 0;
      lm_copy(m->status_text, error[0] ? error : "Toolchain install failed.");
    }
    return;
  }

  // The output holds the resulting path, so a job that reports success with no path is treated as
  // failed.
  const bool success = ok && output[0];
  if (success && (kind == 1 || kind == 3 || kind == 4)) {
    lm_copy(m->relaunch_path, output);
    finalize_swap(m);
    m->bios_regen_from_setup = 0;
    lm_persist_setup_sidecars(m);
    m->build_done = 1;
    m->status_text[0] = 0;
    if (kind == 3)
      lm_copy(m->job_text, or_default(m->fmv_optimized_text, "FMV optimize complete."));
    else if (kind == 4)
      lm_copy(m->job_text, or_default(m->fmv_timed_text, "FMV timing applied."));
    else
      lm_copy(m->job_text, or_default(m->built_text, "Build complete."));
    // The restart text replaces the completion text just set, and exit_action is changed only in
    // this case.
    if (m->restart_after_build) {
      lm_copy(m->job_text, kind == 3   ? "FMV optimize complete — restarting…"
                           : kind == 4 ? "FMV timing applied — restarting…"
                                       : "Build complete — restarting…");
      m->exit_action = 3;
    }
    return;
  }
  if (success) {
    // The prepared image becomes the model's current one, and the rebuild below uses that new
    // path.
    launcher_model_set_rom(m, output);
    m->status_text[0] = 0;
    // A chained build returns before the swap is finalized and build_done is set. The provisional
    // BIOS therefore stays pending, and a failed build can still put the old one back.
    if (m->build_after_prepare && m->rebuild) {
      const std::string image = m->rom_path;
      start_rebuild_on(m, image.c_str());
      return;
    }
    finalize_swap(m);
    m->bios_regen_from_setup = 0;
    m->build_done = 1;
    lm_copy(m->job_text, or_default(m->prepared_text, "Disc ready."));
    return;
  }
  lm_bios_revert_swap(m);
  m->job_text[0] = 0;
  const char* fallback = kind == 1   ? "Rebuild failed."
                         : kind == 3 ? "FMV optimize failed."
                         : kind == 4 ? "FMV timing apply failed."
                                     : "Disc prepare failed.";
  lm_copy(m->status_text, error[0] ? error : fallback);
  // When a build was needed to go on, setup opens again so the user can retry, with the toolchain
  // step counted as done.
  if (m->bios_regen_from_setup || m->build_required) {
    m->setup_open = 1;
    m->toolchain_step_done = 1;
  }
  // Cleared last, since the test above still reads it.
  m->bios_regen_from_setup = 0;
}

// ---------------------------------------------------------------------------------------------
// Setup conditions

int launcher_model_setup_media_confirm_only(const LauncherModel* model) {
  return model && model->setup_enabled && !model->build_required &&
                 (model->prepare_disc_progress || model->prepare_disc)
             ? 1
             : 0;
}

int launcher_model_can_finish_setup(const LauncherModel* model) {
  if (!model || model->job_running || !model->rom_loaded || !model->rom_path[0]) return 0;
  if (model->bios_required && !model->bios_ok) return 0;
  // Every disc of a multi-disc set must be ready: with disc_count 3 and two ready, setup cannot
  // finish.
  if (model->disc_count > 1 && launcher_model_discs_ready_count(model) < model->disc_count) return 0;
  if (model->build_required && !model->build_done) return 0;
  if (is_disc_profile(model)) {
    // Verdicts 0 and 3 block a disc profile. Netplay adds the track check as a further condition.
    if (model->disc_info.verdict == 0 || model->disc_info.verdict == 3) return 0;
    if (model->netplay_enabled && !model->disc_info.track_check) return 0;
  }
  return 1;
}

void launcher_model_finish_setup(LauncherModel* model) {
  // The conditions are tested again here, which also covers a null model, so a stale button press
  // cannot close setup early.
  if (!launcher_model_can_finish_setup(model)) return;
  lm_persist_setup_sidecars(model);
  model->setup_open = 0;
  model->job_text[0] = 0;
  model->status_text[0] = 0;
}

int launcher_model_can_launch(const LauncherModel* model) {
  // A size label of "--" is treated like having no image loaded.
  if (!model || !model->rom_loaded || strcmp(model->rom_size_label, "--") == 0) return 0;
  // A build that accepts no image would only refuse it once the launcher is gone.
  if (model->unknown_image_note) return 0;
  if (model->offers_rom_patch && model->settings.rom_patch_enabled && !model->settings.rom_patch_path[0])
    return 0;
  if (is_disc_profile(model)) {
    if (model->disc_info.verdict == 0 || model->disc_info.verdict == 3) return 0;
  } else {
    // Each checksum counts only if the profile side supplies expected values. An image with none
    // to compare against passes this branch.
    if (model->has_rom_crc32 && !model->crc32_ok) return 0;
    if (model->rom_sha256 && model->rom_sha256_count > 0 && !model->sha256_ok) return 0;
    if (model->rom_sha1 && model->rom_sha1_count > 0 && !model->sha1_ok) return 0;
  }
  if (model->bios_required && !model->bios_ok) return 0;
  // Unlike launcher_model_can_finish_setup, this does not look at build_done.
  return model->job_running ? 0 : 1;
}

int launcher_model_netplay_disc_ok(const LauncherModel* model) {
  if (!model || !model->netplay_enabled) return 0;
  // The disc conditions do not apply to other profiles, so enabled netplay is enough for them. A
  // disc needs verdict 1 exactly, which is stricter than the launch test.
  if (!is_disc_profile(model)) return 1;
  return model->rom_loaded && model->disc_info.verdict == 1 && model->disc_info.track_check &&
                 model->disc_info.title[0]
             ? 1
             : 0;
}

int launcher_model_can_advance_toolchain(const LauncherModel* model) {
  if (!model || !model->offers_toolchain) return 1;
  if (model->job_running) return 0;
  if (model->toolchain_present && !update_waits(model)) return 1;
  // With no usable toolchain, or with an update waiting, the step can go on only if there is a
  // source to install from: automatic download or a chosen zip.
  return model->toolchain_download || model->toolchain_zip[0] ? 1 : 0;
}
