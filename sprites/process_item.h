#pragma once

#include <memory>

struct Item;

// Draws one road item and, in the frame the rider rides through it, applies its effect
// (a stored boost, or the speed halved down to initialSpeed) and takes it off the road.
// `draw` false applies the rules alone, for a race re-run headless.
void ProcessItem(std::shared_ptr<Item>& item, bool draw = true);
