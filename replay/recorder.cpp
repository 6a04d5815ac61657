#include "replay/recorder.h"

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "options/bindings.h"
#include "platform/platform.h"
#include "replay/store.h"
#include "shell/game_state.h"

namespace replay {

std::uint32_t raceDailyDate = 0;

namespace {

std::optional<Replay> keptRun;

std::uint8_t RaceKeys(const char keys[256]) {
  return static_cast<std::uint8_t>((keys[KEY_INPUT_LEFT] != 0 ? kLeft : 0) |
                                   (keys[KEY_INPUT_RIGHT] != 0 ? kRight : 0) |
                                   (keys[KEY_INPUT_SPACE] != 0 ? kSpace : 0));
}

}  // namespace

Recording::Recording() {
  replay_.seed = rngSeed;
  replay_.skip = rngUsed;
  replay_.counters[0] = keyCount[KEY_INPUT_LEFT];
  replay_.counters[1] = keyCount[KEY_INPUT_RIGHT];
  replay_.counters[2] = keyCount[KEY_INPUT_SPACE];
  replay_.dailyDate = raceDailyDate;
}

void Recording::Keys(const char keys[256]) {
  if (frames_ >= kMaxFrames) {
    overflowed_ = true;
    return;
  }
  frames_ += 1;
  const std::uint8_t held = RaceKeys(keys);
  if (!replay_.runs.empty() && replay_.runs.back().keys == held)
    replay_.runs.back().frames += 1;
  else
    replay_.runs.push_back({1, held});
}

void Recording::After(std::uint32_t frame) {
  if (frame % kFramesPerCheck == 0 && !overflowed_) replay_.checks.push_back(RaceStateCheck());
}

Replay Recording::Finish() const {
  Replay r = replay_;
  r.frames = frames_;
  r.time = raceFrames;
  r.riddenAt = static_cast<std::int64_t>(std::time(nullptr));
  r.gameVersion = ZORVAN_VERSION;
  r.platform = ZORVAN_PLATFORM;
  return r;
}

bool RecordingKeyboard::Read(char keys[256]) {
  options::ReadRaceKeys(keys);
  recording_.Keys(keys);
  return true;
}

void RecordingKeyboard::AfterFrame(std::uint32_t frame) { recording_.After(frame); }

void RecordingKeyboard::Keep() {
  keptRun.reset();
  if (recording_.Overflowed()) {
    std::fprintf(stderr, "zorvan: the race's replay was not stored: the race ran past %u frames\n",
                 kMaxFrames);
    return;
  }
  keptRun = recording_.Finish();
}

void StoreKeptRace() {
  if (!keptRun) return;
  const Replay run = std::move(*keptRun);
  keptRun.reset();
  std::string why;
  if (!StoreNew(run, nullptr, &why))
    std::fprintf(stderr, "zorvan: the replay of the race time %d was not stored in %s: %s\n",
                 static_cast<int>(run.time), kReplayFolder, why.c_str());
}

}  // namespace replay
