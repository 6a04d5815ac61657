// Watching a stored run on the title screen.
#pragma once

#include <optional>

#include "replay/replay.h"

namespace replay {

// The run the idle title plays when the player has none stored: it ships with the game.
std::optional<Replay> DemoRun();

}  // namespace replay
