#pragma once

// The next output of rng as a double in [0, 1): u / 2^32.
double NextUniform();
// One frame's chance (1 in 90) of a new item 100/3 units ahead of the rider; a head-foot
// person also raises a caution warning.
void SpawnItem();
// Draws every showing caution warning at depth 0 and retires those shown for 60 frames;
// `draw` false ages them alone, for a race re-run headless.
void DrawCautions(bool draw = true);
