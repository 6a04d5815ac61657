#pragma once

#include <cstdint>

#include "race/race.h"

// The heads-up display's first piece: the translucent panel, km/h, Mach with the stored
// boosts, and the race time (zero during the run-up) as it stood before this frame's count.
void DrawHudPanel(const Race& race);
// The heads-up display's second piece: the best time read at the reset.
void DrawHudBestTime(std::int32_t bestTime);
// The vertical progress bar from "S" to "G" with the rider's marker.
void DrawProgressGauge(const Race& race);
