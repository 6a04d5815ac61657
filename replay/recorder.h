// Recording a race as it is ridden.
#pragma once

#include <cstdint>

#include "race/race.h"
#include "replay/replay.h"

namespace replay {

// A run's keys and checks, built frame by frame: by the keyboard race and by `make`.
class Recording {
 public:
  // Notes the engine and the key counters as `race` begins, and its kind: the day of a
  // daily race (yyyymmdd), 0 for the classic race.
  Recording(const Race& race, std::uint32_t dailyDate);
  // One frame's race keys (RaceKey bits), as the race read them.
  void Keys(std::uint8_t keys);
  // Frame `frame` has run its rules: every 60th one adds a check of the race state.
  void After(std::uint32_t frame, const Race& race);
  // The whole run, once the race has been left.
  Replay Finish(const Race& race) const;
  // Frames whose keys were given so far.
  std::uint32_t Frames() const { return frames_; }
  // The day of a daily race, 0 for the classic race.
  std::uint32_t DailyDate() const { return replay_.dailyDate; }
  // More frames than a replay may hold: the run is not kept.
  bool Overflowed() const { return overflowed_; }

 private:
  Replay replay_;
  std::uint32_t frames_ = 0;
  bool overflowed_ = false;
};

}  // namespace replay
