// Ending the binding captures: while one runs, SDL events go here instead of to ImGui and the
// first suitable key, mouse button, controller button or stick push becomes the binding.
#pragma once
#include <SDL.h>

struct LauncherModel;
struct LauncherGamepadInfo;

// Any capture running: a button row (key or pad), an assist action, a hotkey or a camera action.
bool launcher_capture_active(const LauncherModel* model);
// One event while a capture runs; pads are this frame's polled controllers.
void launcher_capture_event(LauncherModel* model, const SDL_Event& event, const LauncherGamepadInfo* pads, int count);
// The checks after each poll: the release wait of map-all, d-pad presses that arrive as no event.
void launcher_capture_frame(LauncherModel* model);
