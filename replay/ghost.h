// A ghost: where a stored run's rider was after each frame, and the gap to it in seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "race/race.h"
#include "replay/replay.h"
#include "replay/run.h"

namespace replay {

// Where a run's rider was after each frame, from its headless re-run (never from the file).
struct GhostPath {
  std::vector<float> distance;
  std::vector<float> x;
  std::vector<std::int8_t> lean;  // -1 left, 0 upright, +1 right
};

GhostPath TracePath(const Replay& run);

// A stored run checked before it is watched or raced, by one re-run on a race of its own:
// its verdict, its race as it starts (the engine past its skip), and its rider's path.
struct CheckedRun {
  Verdict verdict;
  Race start;
  GhostPath path;
};

// The check a slice at a time (Rerun's), for a frame loop that goes on while it checks.
class RunCheck {
 public:
  explicit RunCheck(const Replay& run);
  // At most `outputs` outputs of the skip and `frames` frames more; true once it is done.
  bool Advance(std::uint64_t outputs, std::uint32_t frames) {
    return rerun_.Advance(outputs, frames);
  }
  // The check, once Advance has said it is done.
  CheckedRun Result();

 private:
  Replay run_;
  GhostPath path_;
  Rerun rerun_;
};

// Seconds between the rider reaching `distance` after `frame` frames and the ghost reaching
// it: positive when the rider is behind. None once the rider is past the ghost's path.
std::optional<double> GhostGap(const GhostPath& path, std::uint32_t frame, float distance);

// "+1.25" behind, "-0.40" ahead.
std::string GapText(double seconds);

}  // namespace replay
