// Pieces of the overlay compiler and loader that tests drive directly.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "common/types.h"
#include "runtime/selfheal/overlay/overlay.h"

namespace halvern::overlay_detail {

// Folder of the running program image; empty when it cannot be read.
std::string exe_dir();
// <exe_dir>/overlay_toolchain/tcc/tcc when that file exists, else empty.
std::string bundled_tcc_path();

// The include folders of a compile, one "-I<folder>" argument each. exe_dir may be
// empty (unknown); dev_root is the source tree the program was built from.
std::vector<std::string> include_flags_for(const std::string& exe_dir, const char* backend_env,
                                           const std::string& dev_root);
std::vector<std::string> overlay_include_flags();

// The compiler's argument list for one build, argv[0] first.
std::vector<std::string> compiler_command(HealBackend backend, const std::string& src, const std::string& tmp,
                                          const std::vector<std::string>& include_flags);

// Result of one child-process run.
struct ProcessResult {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // -1 when not started; 1 when no exit status could be read
};

// Runs argv without a shell, standard input from /dev/null and standard output and
// error into log_path. A child still running after the limit is killed with its
// whole process group.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& log_path,
                          std::chrono::milliseconds limit);

// Time limit of every compiler run; tests shorten it.
std::chrono::milliseconds compile_time_limit();
void set_compile_time_limit(std::chrono::milliseconds limit);

// Makes the cache folder (and missing parents) and checks that only this user can change
// what lands in it: a folder of another owner, or one others may write, is refused.
bool prepare_cache_dir(const std::string& dir, std::string* error);

// Accepts a cached library only when this program recorded its digest beside it and
// the file is a regular file owned by this user that nobody else may write. On
// success fd_out is a sealed in-memory copy of the checked bytes (the caller loads through
// it and closes it).
bool verify_cached_library(const std::string& path, int* fd_out, std::string* error);
// Records the digest of a freshly built library beside it.
bool record_library_digest(const std::string& path, std::string* error);
std::string digest_path_for(const std::string& library_path);

// Loads one library and resolves its exports for pc. path names the file in
// messages and for deletion; load_name is what dlopen gets (path itself or a
// descriptor path of the checked file).
bool load_and_resolve(const std::string& path, const std::string& load_name, u32 pc,
                      const GbaOverlayCallbacks* table, void** handle_out, OverlayEntryFn* fn_out,
                      std::string* error);

// Whether a g++-family compiler lies on the given search path (':'-separated).
bool gcc_on_search_path(const char* path_env);

// The loader's back-end search and test seams.
bool gcc_toolchain_available();
// Forgets the healed overlays, the counters and whether the loader was ever enabled.
void reset_for_tests();
// Whether the heal worker has finished builds that no drain has installed yet.
bool results_waiting();
std::string active_cache_dir();
HealBackend active_backend();

// The table's dispatch members: an overlay's jump to an overlay found ready before goes there
// directly, anything else through heal::overlay_dispatch and its exchange form.
void overlay_direct_dispatch(u32 target);
void overlay_direct_dispatch_with_exchange(u32 target);

// The loader's callback table, filled by overlay_loader_init.
const GbaOverlayCallbacks* callbacks();
GbaOverlayCallbacks* mutable_callbacks();
void fill_callbacks(GbaOverlayCallbacks* table);

}  // namespace halvern::overlay_detail
