/*
 * Draws the items' random numbers from the race's engine, counting each draw so the engine's
 * position can be restored, places new items ahead of the rider, and ages caution warnings frame
 * by frame.
 */
#include "race/spawner.h"

double NextUniform(Race& race) {
  race.rngUsed += 1;  // a recorded race starts from the seed and this count
  return static_cast<double>(race.rng()) / 4294967296.0;
}

namespace {

// Takes the first free slot; with all 32 showing, the warning is silently dropped.
void RaiseCaution(Race& race, float x) {
  for (CautionSlot& slot : race.cautions) {
    if (slot.active != 0) continue;
    slot.x = x;
    slot.frames = 0;
    slot.active = 1;
    return;
  }
}

}  // namespace

void SpawnItem(Race& race) {
  if (!(NextUniform(race) < 1.0 / 90.0)) return;

  Item item{};
  item.x = static_cast<float>(NextUniform(race) * 2.0 - 1.0);
  item.z = static_cast<float>(static_cast<double>(race.distance) + 100.0 / 3.0);
  item.type = kItemMushroom;
  if (NextUniform(race) < 0.25) item.type = kItemHeadFoot;

  // Tested only after all three draws, so an item outside the road still uses up its draws.
  if (!(item.z > 0.0f && item.z < race.goalDistance)) return;
  if (item.type == kItemMushroom) {
    item.width = 0.3f;
  } else {
    item.width = 0.2f;
    RaiseCaution(race, item.x);
  }
  race.items.push_back(item);
}

void AgeCautions(Race& race) {
  race.cautionsShown = 0;
  for (int i = 0; i < kCautionSlots; ++i) {
    CautionSlot& slot = race.cautions[i];
    if (slot.active != 0 && slot.frames < 60) {
      race.cautionsShown |= 1u << i;
      slot.frames += 1;
    }
    // A slot is retired right after its 60th drawn frame.
    if (slot.frames == 60) slot.active = 0;
  }
}
