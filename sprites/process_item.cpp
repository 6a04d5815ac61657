/*
 * Draws one road item and applies its effect once the rider has passed through it.
 */
#include "sprites/process_item.h"

#include <cmath>

#include "shell/game_state.h"

void ProcessItem(std::shared_ptr<Item>& item, bool draw) {
  const float dz = item->z - distance;
  // A taken item has no sprite, so it is never drawn or applied again.
  if (!item->sprite) return;
  if (draw) item->sprite->Draw(item->x, dz);

  Watashi& rider = *player;
  const bool withinReach = item->width > std::fabs(item->x - rider.x);
  const bool passed = dz < 0.0f;
  // Hit only within this frame's step: at speed 30, dz must lie between -0.5 and 0.
  const bool withinLastStep = rider.speed / 60.0f + dz > 0.0f;
  if (!(withinReach && passed && withinLastStep)) return;

  item->sprite.reset();
  if (item->type == kItemMushroom) {
    rider.boosts += 1;
  } else if (item->type == kItemHeadFoot) {
    rider.speed = rider.speed * 0.5f;
    if (initialSpeed > rider.speed) rider.speed = initialSpeed;
  }
}
