// Racing a ghost: a stored run's path, drawn half-transparent ahead of the rider, with the
// live difference in seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replay/recorder.h"
#include "replay/replay.h"

namespace replay {

// Where a run's rider was after each frame, from its headless re-run (never from the file).
struct GhostPath {
  std::vector<float> distance;
  std::vector<float> x;
  std::vector<std::int8_t> lean;  // -1 left, 0 upright, +1 right
};

GhostPath TracePath(const Replay& run);

// Seconds between the rider reaching `distance` after `frame` frames and the ghost reaching
// it: positive when the rider is behind. None once the rider is past the ghost's path.
std::optional<double> GhostGap(const GhostPath& path, std::uint32_t frame, float distance);

// "+1.25" behind, "-0.40" ahead.
std::string GapText(double seconds);

// The keyboard race, kept as any race is, with a ghost to chase. The ghost touches nothing.
class GhostKeyboard : public RecordingKeyboard {
 public:
  explicit GhostKeyboard(GhostPath path) : path_(std::move(path)) {}
  void DrawWithRider(float riderDepth) override;
  void DrawOverFrame() override;

 private:
  GhostPath path_;
};

// The run the title's G races against next; a daily run's race is ridden on its own day's
// layout.
void GhostNext(std::optional<Replay> run, std::uint32_t dailyDate);

}  // namespace replay
