/*
 * Runs a shown race frame by frame, with a RaceDriver supplying its keys and any extra drawing.
 * ResetScene resets the keyboard race and rereads the best time. RaceScene then records that race
 * and hands the run, with the race, to RecordScene.
 */
#include "scenes/race_scene.h"

#include "platform/platform.h"
#include "race/draw.h"
#include "race/hud.h"
#include "records/record_file.h"
#include "scenes/keyboard.h"
#include "scenes/scenes.h"
#include "state/shared.h"

namespace {

// The frame's picture and sound, in the order the game defines, from the race as its step
// left it.
void DrawFrame(const Race& race, std::int32_t bestTime, RaceDriver& driver,
               const RaceMedia& media) {
  DrawRoad(race, media);
  DrawItemsAndRider(race, media, [&](float depth) { driver.DrawWithRider(race, depth); });
  DrawCautionSigns(race, media);
  DrawHudPanel(race);
  StepMusic(race, media);
  DrawHudBestTime(bestTime);
  DrawProgressGauge(race);
}

}  // namespace

RaceEnd RunShownRace(Race& race, std::int32_t bestTime, RaceDriver& driver) {
  const RaceMedia& media = raceMedia;
  PlaySoundMem(media.bgmStart, DX_PLAYTYPE_BACK, TRUE);
  // Cleared here so each run starts counting after-goal frames from zero.
  race.afterGoalFrames = 0;
  if (ProcessMessage() != 0) return RaceEnd::kClosed;

  // Frames are numbered from 1, as AfterFrame expects.
  for (std::uint32_t frame = 1;; ++frame) {
    ClearDrawScreen();
    std::uint8_t keys = 0;
    if (!driver.Read(keys)) return RaceEnd::kKeysEnded;
    StepRace(race, keys);
    DrawFrame(race, bestTime, driver, media);
    // Called after the step and its drawing, but before the frame is presented.
    driver.AfterFrame(frame, race);
    driver.DrawOverFrame(race);
    ScreenFlip();
    WaitVSync(0);
    // Checked after the frame is shown. The race music is stopped only when the race is left.
    if (LeavesRace(race)) {
      StopRaceMusic(media);
      return RaceEnd::kLeft;
    }
    if (ProcessMessage() != 0) return RaceEnd::kClosed;
  }
}

SceneFunc ResetScene(ShownRace shown) {
  ResetRace(shown.race);
  shown.bestTime = ReadBestTime();
  return {RaceScene, std::move(shown)};
}

SceneFunc RaceScene(ShownRace shown) {
  RecordingKeyboard keyboard(shown.race, 0);
  // A window close, or any other end besides leaving, returns an empty SceneFunc and stores
  // nothing.
  if (RunShownRace(shown.race, shown.bestTime, keyboard) != RaceEnd::kLeft) return {};
  std::optional<replay::Replay> kept = keyboard.Keep(shown.race);  // stored beside the time
  return {RecordScene, FinishedRace{std::move(shown), std::move(kept)}};
}
