// Watching a stored run on the title screen.
#pragma once

#include "replay/replay.h"

namespace replay {

// The run WatchScene plays next, and the word it shows over the race ("REPLAY", "DEMO").
void WatchNext(Replay run, const char* marker);

}  // namespace replay
