// The PlayStation binding box of the controller configuration view: a gamepad table for a
// player on a controller with a known GUID, else a keyboard table with a primary and an
// alternate key per button. Other consoles use the generic binding editor.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// player is the view's configuration player (index from 0); the stores take player + 1.
void draw_psx_binding_tables(LauncherModel* model, const LauncherTheme& theme, int player);
// Forgets the "Input Profile Saved!" times (tests).
void psx_binding_tables_reset();
