#include "race/spawner.h"

#include <memory>

#include "shell/game_state.h"

double NextUniform() {
  rngUsed += 1;  // a recorded race starts from the seed and this count
  return static_cast<double>(rng()) / 4294967296.0;
}

namespace {

void RaiseCaution(float x) {
  for (CautionSlot& slot : cautions) {
    if (slot.active != 0) continue;
    slot.x = x;
    slot.frames = 0;
    slot.active = 1;
    return;
  }
}

}  // namespace

void SpawnItem() {
  if (!(NextUniform() < 1.0 / 90.0)) return;

  auto item = std::make_shared<Item>();
  item->x = static_cast<float>(NextUniform() * 2.0 - 1.0);
  item->z = static_cast<float>(static_cast<double>(distance) + 100.0 / 3.0);
  item->type = kItemMushroom;
  if (NextUniform() < 0.25) item->type = kItemHeadFoot;

  if (!(item->z > 0.0f && item->z < goalDistance)) return;
  if (item->type == kItemMushroom) {
    item->width = 0.3f;
    item->sprite = mushroomSprite;
  } else {
    item->width = 0.2f;
    item->sprite = headfootSprite;
    RaiseCaution(item->x);
  }
  items.push_back(item);
}

void DrawCautions(bool draw) {
  for (CautionSlot& slot : cautions) {
    if (slot.active != 0 && slot.frames < 60) {
      if (draw) cautionSprite->Draw(slot.x, 0.0f);
      slot.frames += 1;
    }
    if (slot.frames == 60) slot.active = 0;
  }
}
