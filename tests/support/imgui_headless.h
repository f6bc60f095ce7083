// Dear ImGui without a renderer or window, for page tests: a context with its font atlas built,
// frames run on demand, mouse and keys injected through io, and the launcher's journal of the
// controls each frame drew (labels, rectangles, enabled state).
#pragma once
#include <SDL.h>
#include <imgui.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "launcher/frame/launcher_backend.h"
#include "launcher/util/launcher_journal.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/launcher_widgets.h"

namespace halvern::test {

class HeadlessImGui {
 public:
  explicit HeadlessImGui(float width = 1100, float height = 880, const char* system_id = "gba")
      : theme_(launcher_theme_for(system_id)) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    map_keys(io);
    launcher_apply_scale(theme_, 1.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    g_th = &theme_;
    launcher_journal_attach(&journal_);
  }
  ~HeadlessImGui() {
    launcher_journal_attach(nullptr);
    g_th = nullptr;
    ImGui::DestroyContext(ctx_);
  }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  const LauncherTheme& theme() const { return theme_; }
  const LauncherJournal& journal() const { return journal_; }

  // One frame: the journal then holds what draw drew.
  void frame(const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    launcher_journal_new_frame();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }

  // Holds or releases a key (SDL scancode, as the SDL back end maps them) for the next frames.
  static void key(SDL_Scancode code, bool down) { ImGui::GetIO().KeysDown[code] = down; }

  // Draws one frame (a new window or popup takes a frame to find its place), moves the mouse
  // onto the control labelled label as that frame drew it and clicks it: one frame to hover, one
  // pressed, one released. False when the frame had no such control.
  bool click(const char* label, const std::function<void()>& draw) {
    frame(draw);
    const LauncherJournalItem* item = journal_.find(label);
    if (!item) return false;
    click_at(*item, draw);
    return true;
  }

  // Clicks mouse button (0 left, 1 right) on the middle of item as an earlier frame drew it
  // (for a control whose label repeats): one frame to hover, one pressed, one released.
  void click_at(LauncherJournalItem item, const std::function<void()>& draw, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((item.x0 + item.x1) * 0.5f, (item.y0 + item.y1) * 0.5f);
    frame(draw);
    io.MouseDown[button] = true;
    frame(draw);
    io.MouseDown[button] = false;
    frame(draw);
  }

  // Whether the last frame drew any vertex of this colour inside item's rectangle (text,
  // fills and outlines all count).
  static bool drew_colour(const LauncherJournalItem* item, const ImVec4& colour) {
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(colour);
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int l = 0; item && dd && l < dd->CmdListsCount; ++l)
      for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
        if (v.col == want && v.pos.x >= item->x0 && v.pos.x <= item->x1 && v.pos.y >= item->y0 &&
            v.pos.y <= item->y1)
          return true;
    return false;
  }

 private:
  // The key map of the SDL back end, so tests press keys by scancode.
  static void map_keys(ImGuiIO& io) {
    const struct {
      ImGuiKey key;
      SDL_Scancode code;
    } map[] = {{ImGuiKey_Tab, SDL_SCANCODE_TAB},           {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
               {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},  {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
               {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},    {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
               {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN}, {ImGuiKey_Home, SDL_SCANCODE_HOME},
               {ImGuiKey_End, SDL_SCANCODE_END},           {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
               {ImGuiKey_Delete, SDL_SCANCODE_DELETE},     {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
               {ImGuiKey_Space, SDL_SCANCODE_SPACE},       {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
               {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},     {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
               {ImGuiKey_A, SDL_SCANCODE_A},               {ImGuiKey_C, SDL_SCANCODE_C},
               {ImGuiKey_V, SDL_SCANCODE_V},               {ImGuiKey_X, SDL_SCANCODE_X},
               {ImGuiKey_Y, SDL_SCANCODE_Y},               {ImGuiKey_Z, SDL_SCANCODE_Z}};
    for (const auto& m : map) io.KeyMap[m.key] = m.code;
  }

  LauncherTheme theme_;
  ImGuiContext* ctx_ = nullptr;
  LauncherJournal journal_;
};

}  // namespace halvern::test
