// Racing a ghost, and the daily race.
#pragma once

#include <cstdint>
#include <optional>

#include "replay/ghost.h"
#include "replay/replay.h"

namespace replay {

// The run the title's G races against next; a daily run's race is ridden on its own day's
// layout. `path`, when given, is the run's ghost path (CheckRun's), so the scene need not
// ride the run again.
void GhostNext(std::optional<Replay> run, std::uint32_t dailyDate,
               std::optional<GhostPath> path = std::nullopt);

}  // namespace replay
