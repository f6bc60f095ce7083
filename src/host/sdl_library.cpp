// The forwarding layer over SDL 2 (see sdl_library.h). Each function of sdl_functions.inc is
// defined here; the first call opens the library and looks up every function once. Without the
// library each call gives the value listed for it and SDL_GetError says why, naming the file.
#include "host/sdl_library.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

const char* g_file = halvern::kSdlLibraryFile;
std::string g_error;

struct SdlLibrary {
#define X(ret, name, params, args, failed) decltype(&::name) name = nullptr;
#include "host/sdl_functions.inc"
#undef X
};

SdlLibrary open_library() {
  SdlLibrary lib;
  // Stays open for the life of the process: SDL keeps threads and handlers of its own.
  void* handle = dlopen(g_file, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    g_error = std::string("SDL 2 could not be loaded (") + (why ? why : g_file) +
              "); the window, sound and controllers need it (Debian package libsdl2-2.0-0)";
    std::fprintf(stderr, "[halvern:host] %s\n", g_error.c_str());
    return lib;
  }
  std::string missing;
#define X(ret, name, params, args, failed)                              \
  lib.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (!lib.name) missing += " " #name;
#include "host/sdl_functions.inc"
#undef X
  if (!missing.empty())
    std::fprintf(stderr, "[halvern:host] %s is older than this program needs; these calls will fail:%s\n", g_file,
                 missing.c_str());
  return lib;
}

const SdlLibrary& sdl() {
  static const SdlLibrary lib = open_library();
  return lib;
}

const char* sdl_library_error() { return g_error.c_str(); }

}  // namespace

namespace halvern {

void sdl_library_use_file(const char* file) { g_file = file; }

}  // namespace halvern

#define X(ret, name, params, args, failed)                    \
  extern "C" ret SDLCALL name params {                        \
    if (const auto forward = sdl().name) return forward args; \
    return failed;                                            \
  }
#include "host/sdl_functions.inc"
#undef X
