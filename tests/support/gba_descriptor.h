// This game's launcher descriptor as the boot seam fills it, for the page tests.
#pragma once
#include "launcher/model/launcher_model.h"

inline RecompLauncherCConfig gba_descriptor() {
  RecompLauncherCConfig d{};
  d.title = "Orvikan";
  d.system_id = "gba";
  d.platform = "GAME BOY ADVANCE";
  d.players = 1;
  d.offers_screen_kind = 1;
  d.bios_required = 1;
  return d;
}
