#pragma once

#include "race/race.h"

// The next output of the race's engine as a double in [0, 1): u / 2^32.
double NextUniform(Race& race);
// One frame's chance (1 in 90) of a new item 100/3 units ahead of the rider; a head-foot
// person also raises a caution warning.
void SpawnItem(Race& race);
// Ages every showing caution warning by the frame it is drawn in and retires those shown
// for 60 frames; cautionsShown names the slots drawn in this frame.
void AgeCautions(Race& race);
