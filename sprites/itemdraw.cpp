#include "platform/platform.h"
#include "sprites/img_base.h"

namespace {

// Whether truncating v to an int is defined.
bool FitsInt(float v) { return v >= -2147483648.0f && v < 2147483648.0f; }

}  // namespace

std::optional<Projection> Project(float x, float z) {
  const float d = z + 6.0f;
  const float scale = 6.0f / d;
  const float y = 480.0f - (z * 800.0f + 600.0f) / d;
  const float screenX = (600.0f / d) * x * 3.0f + 320.0f;
  if (!FitsInt(y) || !FitsInt(screenX)) return std::nullopt;
  return Projection{static_cast<int>(screenX), static_cast<int>(y), scale};
}

int itemdraw::Load(const char* path) {
  handle = LoadGraph(path, FALSE);
  return 0;
}

int itemdraw::Draw(float x, float z) const {
  // At six units behind the rider and beyond the projection has no sound result, and
  // nothing of a sprite there could reach the screen; nor from a point too far off the
  // screen for an int, which a passed item's depth reaches just in front of -6.
  if (!(z + 6.0f > 0.0f)) return 0;
  const std::optional<Projection> p = Project(x, z);
  if (!p) return 0;
  DrawRotaGraph(p->x, p->y, p->scale, 0.0, handle, TRUE, FALSE);
  return 0;
}
