/*
 * Returns the race to the start line by clearing cautions and items and resetting the rider and
 * clock; ResetScene also rereads the best time.
 */
#include "race/race_scene.h"
#include "shell/game_state.h"
#include "shell/scenes.h"
#include "title/record_file.h"

void ResetRace() {
  for (CautionSlot& slot : cautions) slot = CautionSlot{};
  items.clear();

  player->speed = initialSpeed;
  startDistance = -33.333332f;  // nearest float to -100/3
  distance = -33.333332f;
  goalDistance = 1758.125f;
  raceFrames = 0;
  player->x = 0.0f;
  player->boosts = 0;
}

SceneFunc ResetScene() {
  ResetRace();
  bestTime = ReadBestTime();
  return RaceScene;
}
