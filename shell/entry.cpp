#include "shell/entry.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "online/board.h"
#include "options/settings_keys.h"
#include "settings/settings.h"

int GameMain(SceneFunc first) {
  std::srand(static_cast<std::uint32_t>(std::time(nullptr)));
  options::DeclareSettings();
  // Every module declares its settings before this reads the file and judges its lines.
  online::DeclareSettings();
  settings::Load();
  SetMainWindowText("Zorvan");
  options::LoadSettings();
  if (DxLib_Init() != 0) return 1;
  SetDrawScreen(DX_SCREEN_BACK);

  SceneFunc scene = first;
  while (scene) scene = scene();

  DxLib_End();
  return 0;
}
