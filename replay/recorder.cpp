#include "replay/recorder.h"

#include <ctime>

#include "platform/platform.h"  // the key codes

namespace replay {

namespace {

std::uint8_t RaceKeys(const char keys[256]) {
  return static_cast<std::uint8_t>((keys[KEY_INPUT_LEFT] != 0 ? kLeft : 0) |
                                   (keys[KEY_INPUT_RIGHT] != 0 ? kRight : 0) |
                                   (keys[KEY_INPUT_SPACE] != 0 ? kSpace : 0));
}

}  // namespace

Recording::Recording(const Race& race, std::uint32_t dailyDate) {
  replay_.seed = race.rngSeed;
  replay_.skip = race.rngUsed;
  replay_.counters[0] = race.keyCount[KEY_INPUT_LEFT];
  replay_.counters[1] = race.keyCount[KEY_INPUT_RIGHT];
  replay_.counters[2] = race.keyCount[KEY_INPUT_SPACE];
  replay_.dailyDate = dailyDate;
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

void Recording::After(std::uint32_t frame, const Race& race) {
  if (frame % kFramesPerCheck == 0 && !overflowed_) replay_.checks.push_back(RaceStateCheck(race));
}

Replay Recording::Finish(const Race& race) const {
  Replay r = replay_;
  r.frames = frames_;
  r.time = race.raceFrames;
  r.riddenAt = static_cast<std::int64_t>(std::time(nullptr));
  r.gameVersion = ZORVAN_VERSION;
  r.platform = ZORVAN_PLATFORM;
  return r;
}

}  // namespace replay
