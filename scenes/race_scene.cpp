#include "scenes/race_scene.h"

#include "platform/platform.h"
#include "race/draw.h"
#include "race/hud.h"
#include "scenes/keyboard.h"
#include "shell/game_state.h"
#include "shell/scenes.h"
#include "records/record_file.h"

namespace {

// The frame's picture and sound, in the order the game defines, from the race as its step
// left it.
void DrawFrame(const Race& race, RaceDriver& driver, const RaceMedia& media) {
  DrawRoad(race, media);
  DrawItemsAndRider(race, media, [&](float depth) { driver.DrawWithRider(race, depth); });
  DrawCautionSigns(race, media);
  DrawHudPanel(race);
  StepMusic(race, media);
  DrawHudBestTime(bestTime);
  DrawProgressGauge(race);
}

}  // namespace

RaceEnd RunShownRace(RaceDriver& driver) {
  const RaceMedia& media = raceMedia;
  PlaySoundMem(media.bgmStart, DX_PLAYTYPE_BACK, TRUE);
  shownRace.afterGoalFrames = 0;
  if (ProcessMessage() != 0) return RaceEnd::kClosed;

  for (std::uint32_t frame = 1;; ++frame) {
    ClearDrawScreen();
    std::uint8_t keys = 0;
    if (!driver.Read(keys)) return RaceEnd::kKeysEnded;
    StepRace(shownRace, keys);
    DrawFrame(shownRace, driver, media);
    driver.AfterFrame(frame, shownRace);
    driver.DrawOverFrame(shownRace);
    ScreenFlip();
    WaitVSync(0);
    if (LeavesRace(shownRace)) {
      StopRaceMusic(media);
      return RaceEnd::kLeft;
    }
    if (ProcessMessage() != 0) return RaceEnd::kClosed;
  }
}

SceneFunc ResetScene() {
  ResetRace(shownRace);
  bestTime = ReadBestTime();
  return RaceScene;
}

SceneFunc RaceScene() {
  RecordingKeyboard keyboard(shownRace, 0);
  if (RunShownRace(keyboard) != RaceEnd::kLeft) return {};
  return {RecordScene, keyboard.Keep(shownRace)};  // stored beside the time
}
