#pragma once

// The road animation frame (0..7) shown for a rider at `riderDistance`; it stands still
// from the goal on.
int RoadFrameIndex(float riderDistance, float goal);
