// Racing a ghost, and the daily race.
#pragma once

#include <cstdint>
#include <optional>

#include "replay/replay.h"

namespace replay {

// The run the title's G races against next; a daily run's race is ridden on its own day's
// layout.
void GhostNext(std::optional<Replay> run, std::uint32_t dailyDate);

}  // namespace replay
