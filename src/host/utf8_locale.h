// Window titles are UTF-8; X11 passes them through the C library's character locale.
#pragma once

namespace halvern {

// Makes the character locale (LC_CTYPE only) UTF-8 before SDL opens a display: the user's own
// when it is UTF-8, else C.UTF-8. Under the "C" locale X11 would store a title such as
// "Orvikan — Launcher" as Latin-1 bytes and leave out _NET_WM_NAME. Numbers and collation
// keep their locale. Returns whether the character locale is UTF-8 afterwards.
bool use_utf8_character_locale();

}  // namespace halvern
