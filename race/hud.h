#pragma once

// The heads-up display's first piece: the translucent panel, km/h, Mach with the stored
// boosts, and the race time (zero during the run-up).
void DrawHudPanel();
// The heads-up display's second piece: the best time read at the reset.
void DrawHudBestTime();
// The vertical progress bar from "S" to "G" with the rider's marker.
void DrawProgressGauge();
