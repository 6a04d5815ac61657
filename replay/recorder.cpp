/*
 * Builds a replay as a race runs. It notes the engine's seed and draw count, the starting key
 * counters, each frame's keys merged into runs of repeated key sets, and a state check every
 * kFramesPerCheck frames.
 */
#include "replay/recorder.h"

#include <algorithm>
#include <ctime>
#include <iterator>

namespace replay {

Recording::Recording(const Race& race, std::uint32_t dailyDate) {
  replay_.seed = race.rngSeed;
  replay_.skip = race.rngUsed;
  std::copy(std::begin(race.keyCount), std::end(race.keyCount), replay_.counters);
  replay_.dailyDate = dailyDate;
}

void Recording::Keys(std::uint8_t keys) {
  // Past kMaxFrames, no more keys are kept and After adds no more checks.
  if (frames_ >= kMaxFrames) {
    overflowed_ = true;
    return;
  }
  frames_ += 1;
  const std::uint8_t held = keys & (kLeft | kRight | kSpace);
  // For example, three frames of LEFT then one with no key give {3, kLeft}, {1, 0}.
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
