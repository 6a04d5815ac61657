#include "race/race_scene.h"

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "race/hud.h"
#include "race/spawner.h"
#include "shell/game_state.h"
#include "shell/scenes.h"
#include "sprites/process_item.h"

int RoadFrameIndex(float riderDistance, float goal) {
  const float d = riderDistance - goal;
  const float m = d > 0.0f ? riderDistance - d : riderDistance;
  const float t = (m * 3.0f + 1000.0f) / 10.0f;
  const auto n = static_cast<std::int64_t>(static_cast<double>(t) * 8.0);
  return static_cast<int>(n % 8);
}

namespace {

int afterGoalFrames = 0;  // frames since the goal; the goal frame makes it 1
float lean = 0.0f;        // this frame's steering: -2, 0 or +2

void CountKeys() {
  for (int k = 0; k < 256; ++k)
    keyCount[k] = keyState[k] != 0
                      ? static_cast<std::int8_t>(static_cast<std::uint8_t>(keyCount[k]) + 1u)
                      : std::int8_t{0};
}

void DrawRoad() {
  const int i = RoadFrameIndex(distance, goalDistance);
  DrawModiGraph(-320, 0, 960, 0, 960, 480, -320, 480, roadFrames[i], FALSE);
}

void SteerAndMove() {
  lean = 0.0f;
  if (keyCount[KEY_INPUT_LEFT] != 0) lean = -2.0f;
  if (keyCount[KEY_INPUT_RIGHT] != 0) lean = lean + 2.0f;
  Watashi& rider = *player;
  rider.x = lean / 60.0f + rider.x;
  // Leaning costs forward travel, whatever the speed.
  distance = (rider.speed - lean * lean * 0.5f) / 60.0f + distance;
  if (rider.x < -1.0f) rider.x = -1.0f;
  if (rider.x > 1.0f) rider.x = 1.0f;
}

float RiderDepth() { return std::max(distance - goalDistance, 0.0f); }

// Items farther than the rider are drawn before it, the rest after it; each run from the
// farthest to the nearest, so nearer pictures cover farther ones.
void DrawItemsAndRider() {
  const float riderDepth = RiderDepth();
  const auto split = std::partition_point(items.begin(), items.end(),
      [&](const std::shared_ptr<Item>& item) { return !(item->z - distance > riderDepth); });
  for (auto it = items.end(); it != split;) ProcessItem(*--it);

  const Watashi& rider = *player;
  const auto& sprite = lean > 0.0f ? rider.spriteRight
                       : lean < 0.0f ? rider.spriteLeft
                                     : rider.sprite;
  sprite->Draw(rider.x, riderDepth);

  for (auto it = split; it != items.begin();) ProcessItem(*--it);
}

void SpendBoosts() {
  Watashi& rider = *player;
  const int c = keyCount[KEY_INPUT_SPACE];
  if (c == 1) {
    if (rider.boosts != 0) {
      rider.boosts -= 1;
      rider.speed = rider.speed * 1.1f;
    }
  } else if (c > 90) {
    while (rider.boosts != 0) {
      rider.boosts -= 1;
      rider.speed = rider.speed * 1.1f;
    }
  }
}

// Counts the frames between the start line and the goal, then the frames after it.
void RunRaceClock() {
  if (distance < 0.0f) return;
  if (distance < goalDistance)
    raceFrames += 1;
  else
    afterGoalFrames += 1;
}

void StepMusic() {
  if (afterGoalFrames == 1) {
    StopSoundMem(bgmStart);
    StopSoundMem(bgmLoop);
    PlaySoundMem(bgmResult, DX_PLAYTYPE_LOOP, TRUE);
    PlaySoundMem(sePass, DX_PLAYTYPE_BACK, TRUE);
  } else if (afterGoalFrames == 0) {
    // A tune that failed to load reports -1. The race tune's -1 counts as still playing; a
    // start tune that failed has nothing left to play, or the whole race would be silent.
    const int start = CheckSoundMem(bgmStart);
    if ((start == 0 || start == -1) && CheckSoundMem(bgmLoop) == 0)
      PlaySoundMem(bgmLoop, DX_PLAYTYPE_LOOP, TRUE);
  }
}

bool LeavesFinishedRace() {
  if (!(afterGoalFrames > 120 && keyCount[KEY_INPUT_SPACE] == 1)) return false;
  StopSoundMem(bgmStart);
  StopSoundMem(bgmLoop);
  StopSoundMem(bgmResult);
  return true;
}

}  // namespace

SceneFunc RaceScene() {
  PlaySoundMem(bgmStart, DX_PLAYTYPE_BACK, TRUE);
  afterGoalFrames = 0;
  if (ProcessMessage() != 0) return {};

  for (;;) {
    ClearDrawScreen();
    GetHitKeyStateAll(keyState);
    CountKeys();
    SpawnItem();
    DrawRoad();
    SteerAndMove();
    DrawItemsAndRider();
    DrawCautions();
    SpendBoosts();
    DrawHudPanel();
    RunRaceClock();
    StepMusic();
    DrawHudBestTime();
    DrawProgressGauge();
    ScreenFlip();
    WaitVSync(0);
    if (LeavesFinishedRace()) return RecordScene;
    if (ProcessMessage() != 0) return {};
  }
}
