/*
 * Starts the game: seeds the shown race's engine, reads the settings, opens the platform and runs
 * each scene until one returns no next scene.
 */
#include "shell/entry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

#include "online/board.h"
#include "options/settings_keys.h"
#include "platform/system.h"
#include "settings/settings.h"

int GameMain() {
  ShownRace shown;
  try {
    // A failing random source ends the start here, before any setting is read or the window opens.
    shown.race.SeedEngine(SystemRandomValue());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvan: cannot start: %s\n", e.what());
    return 1;
  }
  return GameMain({LoadScene, std::move(shown)});
}

int GameMain(SceneFunc first) {
  // Seeds std::rand, which the title uses for its one-in-ten picture.
  std::srand(static_cast<std::uint32_t>(std::time(nullptr)));
  options::DeclareSettings();
  // Every module declares its settings before this reads the file and judges its lines.
  online::DeclareSettings();
  // Must run after every DeclareSettings call above, or lines naming later keys would be reported
  // as unknown.
  settings::Load();
  SetMainWindowText("Zorvan");
  options::LoadSettings();
  if (DxLib_Init() != 0) return 1;
  SetDrawScreen(DX_SCREEN_BACK);

  SceneFunc scene = std::move(first);
  while (scene) scene = scene();

  DxLib_End();
  return 0;
}
