// Watching a stored run on the title screen.
#pragma once

#include <optional>

#include "replay/replay.h"

namespace replay {

// The run the idle title plays when the player has none stored: it ships with the game.
std::optional<Replay> DemoRun();

// The run WatchScene plays next, and the word it shows over the race ("REPLAY", "DEMO").
void WatchNext(Replay run, const char* marker);

}  // namespace replay
