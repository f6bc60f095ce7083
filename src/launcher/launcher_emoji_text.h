// Colour emoji inside ImGui text: each emoji cluster of a name or chat line becomes one
// private-use character (U+E000 + sprite index) whose glyph is the cluster's colour bitmap in the
// font atlas. Without a colour rasteriser the text is shown as it is.
#pragma once
#include <imgui.h>

#include <cstddef>

inline constexpr unsigned kEmojiSpriteBase = 0xE000;
inline constexpr int kEmojiSpriteMax = 1024;

// Copies text into out with control characters removed and every emoji cluster replaced by
// its sprite's character (registering new sprites). Always terminated when out_size > 0.
void emoji_display(const char* text, char* out, size_t out_size);
// The inverse: sprite characters back to their clusters (out at most 1023 bytes used).
void emoji_restore(const char* text, char* out, size_t out_size = 1024);
// Text-field callback (ImGuiInputTextFlags_CallbackEdit) that turns typed emoji into sprites.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

int emoji_sprite_count();
// The cluster of a sprite character, or null.
const char* emoji_sprite_cluster(unsigned codepoint);
// Forgets every sprite (tests; a new launcher run).
void emoji_sprites_reset();

// Font building: true when sprites were registered since the last build, so the frame rebuilds
// its fonts. emoji_fonts_add reserves the glyphs before the atlas is built; emoji_fonts_fill
// rasterises them into the built RGBA32 texture (at most 8,388,607 bytes of sprite pixels).
bool emoji_sprites_changed();
void emoji_fonts_add(ImFontAtlas* atlas, ImFont* font, float pixel_size);
void emoji_fonts_fill(ImFontAtlas* atlas);
