// Checkpoints at each tenth of the way from the start line to the goal, and a run's race
// time at each: what a ghost race, a comparison and the goal screen's splits all measure.
#pragma once

#include <array>
#include <cstdint>

#include "race/race.h"
#include "replay/replay.h"

namespace replay {

constexpr int kCheckpoints = 10;

// Where checkpoint `k` (1 .. kCheckpoints) lies: k tenths of the way from the start line
// (distance 0) to `goal`; the last is the goal itself. Exact in single precision for the
// race's goal, whose tenth is a whole number of sixteenths.
float CheckpointDistance(int k, float goal = kGoalDistance);

struct Splits {
  // The race clock (raceFrames) as the frame that first reached each checkpoint ended; the
  // last is the race time. -1 for a checkpoint not reached.
  std::array<std::int32_t, kCheckpoints> time;
  // That frame, counted from the race's first (the run-up's) as a re-run counts them.
  std::array<std::uint32_t, kCheckpoints> frame;
  int reached = 0;  // checkpoints reached so far, in order

  Splits() { time.fill(-1); frame.fill(0); }
  // Notes the checkpoints `race` reached in its `frameNumber`th frame, just stepped; true
  // when it reached one.
  bool See(std::uint32_t frameNumber, const Race& race);
};

// A run's splits from its own re-run, never from anything its file claims.
Splits SplitsOf(const Replay& run);

}  // namespace replay
