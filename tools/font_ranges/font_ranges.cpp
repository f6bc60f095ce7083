// Prints Dear ImGui's Japanese glyph ranges, one "U+XXXX-YYYY" per line (pyftsubset's
// --unicodes-file), so the build's Japanese subset holds exactly what the launcher asks for.
#include <imgui.h>

#include <cstdio>

int main() {
  ImFontAtlas atlas;
  for (const ImWchar* r = atlas.GetGlyphRangesJapanese(); r[0]; r += 2)
    std::printf("U+%04X-%04X\n", unsigned(r[0]), unsigned(r[1]));
  return 0;
}
