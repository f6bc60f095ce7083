// Text from peers, devices and mod packages, made safe to show and to store.
#pragma once
#include <cstddef>

// Bytes of the control character that begins at p: 1 for C0 and DEL, 2 for a C1 character
// (U+0080..U+009F, the UTF-8 pair C2 80..C2 9F), 0 for anything else (the end included).
size_t launcher_text_control_length(const char* p);

// Copies text into out (size bytes, always terminated when size > 0), dropping control
// characters (C0, DEL and C1) and never leaving half a UTF-8 sequence where the copy is cut.
// A null text copies as empty. Returns the length written.
size_t launcher_text_copy_clean(char* out, size_t size, const char* text);
