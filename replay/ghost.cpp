#include "replay/ghost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "replay/run.h"

namespace replay {

namespace {

// Keeps the path of a re-run's rider in `path`.
RaceObserver Tracer(GhostPath& path, std::uint32_t frames) {
  path.distance.reserve(frames);
  path.x.reserve(frames);
  path.lean.reserve(frames);
  return [&path](std::uint32_t, const Race& race) {
    path.distance.push_back(race.distance);
    path.x.push_back(race.player.x);
    path.lean.push_back(static_cast<std::int8_t>(race.lean > 0.0f ? 1 : race.lean < 0.0f ? -1 : 0));
  };
}

}  // namespace

GhostPath TracePath(const Replay& run) {
  GhostPath path;
  RunRecorded(run, Tracer(path, run.frames));
  return path;
}

RunCheck::RunCheck(const Replay& run)
    : run_(run), rerun_(run_, Tracer(path_, run.frames), true) {}

CheckedRun RunCheck::Result() {
  CheckedRun checked;
  checked.verdict = Judge(run_, rerun_.Result());
  checked.start = rerun_.Start();
  checked.path = std::move(path_);
  return checked;
}

std::optional<double> GhostGap(const GhostPath& path, std::uint32_t frame, float at) {
  const auto& d = path.distance;
  // The first frame after which the ghost was at `at` or beyond; distance only grows.
  const auto it = std::lower_bound(d.begin(), d.end(), at);
  if (it == d.end()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(it - d.begin());
  double ghostFrame = static_cast<double>(i + 1);
  // Within that frame's step, in proportion, for hundredths finer than a frame.
  const double before = i == 0 ? -33.333332 : static_cast<double>(d[i - 1]);
  const double step = static_cast<double>(d[i]) - before;
  if (step > 0) ghostFrame -= (static_cast<double>(d[i]) - static_cast<double>(at)) / step;
  return (static_cast<double>(frame) - ghostFrame) / 60.0;
}

std::string GapText(double seconds) {
  const long hundredths = std::lround(seconds * 100.0);
  char text[32];
  std::snprintf(text, sizeof text, "%c%ld.%02ld", hundredths < 0 ? '-' : '+',
                std::labs(hundredths) / 100, std::labs(hundredths) % 100);
  return text;
}

}  // namespace replay
