// Watching a stored run on the title screen.
#pragma once

#include <optional>

#include "race/race.h"
#include "replay/replay.h"

namespace replay {

// The run the idle title plays when the player has none stored: it ships with the game.
std::optional<Replay> DemoRun();

// The run WatchScene plays next, and the word it shows over the race ("REPLAY", "DEMO");
// `start`, when given, is the run's race as it starts (CheckRun's), so the scene need not
// draw its engine past the run's skip again.
void WatchNext(Replay run, const char* marker, std::optional<Race> start = std::nullopt);

}  // namespace replay
