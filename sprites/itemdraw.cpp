#include "platform/platform.h"
#include "sprites/img_base.h"

Projection Project(float x, float z) {
  const float d = z + 6.0f;
  const float scale = 6.0f / d;
  const int screenY = static_cast<int>(480.0f - (z * 800.0f + 600.0f) / d);
  const int screenX = static_cast<int>((600.0f / d) * x * 3.0f + 320.0f);
  return {screenX, screenY, scale};
}

int itemdraw::Load(const char* path) {
  handle = LoadGraph(path, FALSE);
  return 0;
}

int itemdraw::Draw(float x, float z) {
  // At six units behind the rider and beyond the projection has no sound result, and
  // nothing of a sprite there could reach the screen.
  if (!(z + 6.0f > 0.0f)) return 0;
  const Projection p = Project(x, z);
  DrawRotaGraph(p.x, p.y, p.scale, 0.0, handle, TRUE, FALSE);
  return 0;
}
