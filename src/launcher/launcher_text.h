// Text from peers, devices and mod packages, made safe to show and to store.
#pragma once
#include <cstddef>

// Copies text into out (size bytes, always terminated when size > 0), dropping control
// characters and never leaving half a UTF-8 sequence where the copy is cut. A null text
// copies as empty. Returns the length written.
size_t launcher_text_copy_clean(char* out, size_t size, const char* text);
