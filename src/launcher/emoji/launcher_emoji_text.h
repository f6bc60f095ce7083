// Colour emoji inside ImGui text: each emoji cluster of a name or chat line becomes one
// private-use character (U+E000 + sprite index) whose glyph is the cluster's colour bitmap in the
// font atlas. Without a colour rasteriser the text is shown as it is.
#pragma once
#include <imgui.h>

#include <cstddef>

inline constexpr unsigned kEmojiSpriteBase = 0xE000;
inline constexpr int kEmojiSpriteMax = 1024;

// Copies text into out with control characters removed and every emoji cluster replaced by
// its sprite's character when the sprite is rendered (registering and rendering new clusters at
// the current pixel size; none before the first font build). A cluster without a sprite stays
// as its own bytes. Always terminated when out_size > 0.
void emoji_display(const char* text, char* out, size_t out_size);
// The inverse: sprite characters back to their clusters.
void emoji_restore(const char* text, char* out, size_t out_size = 1024);
// Text-field callback (ImGuiInputTextFlags_CallbackEdit) that turns typed emoji into sprites and
// keeps the cursor after what was typed; an edit whose display form would not fit stays as typed.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

int emoji_sprite_count();
// The cluster of a sprite character, or null.
const char* emoji_sprite_cluster(unsigned codepoint);
// Forgets every sprite (tests; a new launcher run); the pixel size stays.
void emoji_sprites_reset();
// The pixel height sprites are rendered at: set by the font build; 0 until the first one.
void emoji_set_pixel_size(int px);
int emoji_pixel_size();

// Font building: true when a sprite became ready since the last build, so the frame rebuilds
// its fonts. emoji_fonts_add re-renders every sprite when the pixel size changed (at most
// 8,388,607 bytes of sprite pixels) and reserves the ready ones' glyphs before the atlas is
// built; emoji_fonts_fill copies them into the built RGBA32 texture.
bool emoji_sprites_changed();
void emoji_fonts_add(ImFontAtlas* atlas, ImFont* font, float pixel_size);
void emoji_fonts_fill(ImFontAtlas* atlas);
