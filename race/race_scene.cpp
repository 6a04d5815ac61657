#include "race/race_scene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "race/hud.h"
#include "race/spawner.h"
#include "shell/game_state.h"
#include "replay/recorder.h"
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
void DrawItemsAndRider(RaceDriver& driver, bool shown) {
  const float riderDepth = RiderDepth();
  const auto split = std::partition_point(items.begin(), items.end(),
      [&](const std::shared_ptr<Item>& item) { return !(item->z - distance > riderDepth); });
  for (auto it = items.end(); it != split;) ProcessItem(*--it, shown);

  if (shown) {
    const Watashi& rider = *player;
    const auto& sprite = lean > 0.0f ? rider.spriteRight
                         : lean < 0.0f ? rider.spriteLeft
                                       : rider.sprite;
    sprite->Draw(rider.x, riderDepth);
    driver.DrawWithRider(riderDepth);
  }

  for (auto it = split; it != items.begin();) ProcessItem(*--it, shown);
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

bool LeavesFinishedRace(bool shown) {
  if (!(afterGoalFrames > 120 && keyCount[KEY_INPUT_SPACE] == 1)) return false;
  if (shown) {
    StopSoundMem(bgmStart);
    StopSoundMem(bgmLoop);
    StopSoundMem(bgmResult);
  }
  return true;
}

// FNV-1a over little-endian words: the same value on every platform.
class Check {
 public:
  void Add(std::uint32_t word) {
    for (int i = 0; i < 4; ++i) {
      hash_ ^= (word >> (8 * i)) & 0xffu;
      hash_ *= 16777619u;
    }
  }
  void Add(float value) {
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    Add(word);
  }
  std::uint32_t Value() const { return hash_; }

 private:
  std::uint32_t hash_ = 2166136261u;
};

}  // namespace

std::uint16_t RaceStateCheck() {
  Check check;
  check.Add(distance);
  check.Add(player->x);
  check.Add(player->speed);
  check.Add(static_cast<std::uint32_t>(player->boosts));
  check.Add(static_cast<std::uint32_t>(raceFrames));
  check.Add(static_cast<std::uint32_t>(items.size()));
  for (const auto& item : items) {
    check.Add(item->x);
    check.Add(item->z);
    check.Add(static_cast<std::uint32_t>(item->type));
    check.Add(item->sprite ? 1u : 0u);
  }
  return static_cast<std::uint16_t>(check.Value() ^ (check.Value() >> 16));
}

RaceEnd RunRace(RaceDriver& driver, bool shown) {
  if (shown) PlaySoundMem(bgmStart, DX_PLAYTYPE_BACK, TRUE);
  afterGoalFrames = 0;
  if (shown && ProcessMessage() != 0) return RaceEnd::kClosed;

  for (std::uint32_t frame = 1;; ++frame) {
    if (shown) ClearDrawScreen();
    if (!driver.Read(keyState)) return RaceEnd::kKeysEnded;
    CountKeys();
    SpawnItem();
    if (shown) DrawRoad();
    SteerAndMove();
    DrawItemsAndRider(driver, shown);
    DrawCautions(shown);
    SpendBoosts();
    if (shown) DrawHudPanel();
    RunRaceClock();
    if (shown) {
      StepMusic();
      DrawHudBestTime();
      DrawProgressGauge();
    }
    driver.AfterFrame(frame);
    if (shown) {
      driver.DrawOverFrame();
      ScreenFlip();
      WaitVSync(0);
    }
    if (LeavesFinishedRace(shown)) return RaceEnd::kLeft;
    if (shown && ProcessMessage() != 0) return RaceEnd::kClosed;
  }
}

SceneFunc RaceScene() {
  replay::RecordingKeyboard keyboard;
  if (RunRace(keyboard, true) != RaceEnd::kLeft) return {};
  keyboard.Keep();  // RecordScene stores it beside the time
  return RecordScene;
}
