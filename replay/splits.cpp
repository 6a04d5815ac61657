#include "replay/splits.h"

#include "replay/run.h"

namespace replay {

float CheckpointDistance(int k, float goal) {
  return goal / static_cast<float>(kCheckpoints) * static_cast<float>(k);
}

bool Splits::See(std::uint32_t frameNumber, const Race& race) {
  const int before = reached;
  // One fast frame may pass more than one checkpoint: each takes the same clock.
  while (reached < kCheckpoints && race.distance >= CheckpointDistance(reached + 1, race.goalDistance)) {
    time[static_cast<std::size_t>(reached)] = race.raceFrames;
    frame[static_cast<std::size_t>(reached)] = frameNumber;
    ++reached;
  }
  return reached != before;
}

Splits SplitsOf(const Replay& run) {
  Splits splits;
  RunRecorded(run, [&splits](std::uint32_t frame, const Race& race) { splits.See(frame, race); });
  return splits;
}

}  // namespace replay
