// SDL 2 opened on first use. Nothing links libSDL2: sdl_library.cpp defines every SDL function the
// tree calls under its SDL name, and the first such call opens the library, so a headless run
// loads neither SDL nor the fifty-odd libraries it stands on. Callers keep using SDL's own names.
#pragma once

namespace halvern {

// What the first SDL call opens.
inline constexpr const char* kSdlLibraryFile = "libSDL2-2.0.so.0";

// Tests: open `file` instead of kSdlLibraryFile. Only has effect before the first SDL call.
void sdl_library_use_file(const char* file);

}  // namespace halvern
