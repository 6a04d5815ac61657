#include "race/hud.h"

#include "platform/platform.h"
#include "race/time_display.h"

namespace {

constexpr int kTopKmh = 9999;  // the speedometer's last reading

void DrawTime(int x, int y, unsigned int color, std::int32_t frames) {
  const TimeDisplay t = SplitTime(frames);
  DrawFormatString(x, y, color, "%02d:%02d:%02d", t.minutes, t.seconds, t.frames);
}

}  // namespace

void DrawHudPanel(const Race& race) {
  const Watashi& rider = race.player;
  SetDrawBlendMode(DX_BLENDMODE_ADD, 128);
  DrawBox(5, 5, 150, 90, GetColor(255, 255, 255), TRUE);
  SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);

  // Speed has no bound (a long hold spends hundreds of boosts, up to infinity), the dial's
  // four digits do: past 9999 km/h it stays pegged there, the Mach line with it.
  const float k = rider.speed * 10.8f + 0.5f;
  const bool pegged = !(k < 10000.0f);
  const int kmh = pegged ? kTopKmh : static_cast<int>(k);
  DrawFormatString(20, 10, GetColor(0, 255, 0), "%4d km/h", kmh);
  const double mach = pegged ? kTopKmh / 1225.0 : static_cast<double>(rider.speed * 10.8f / 1225.0f);
  DrawFormatString(20, 30, GetColor(0, 255, 0), "%4.2f M (x%d)", mach, rider.boosts);

  // The clock counted this frame exactly when its motion ended between start and goal.
  const bool counted = race.distance >= 0.0f && race.distance < race.goalDistance;
  if (race.distance < 0.0f)
    DrawFormatString(20, 50, GetColor(255, 0, 0), "00:00:00");
  else
    DrawTime(20, 50, GetColor(255, 0, 0), counted ? race.raceFrames - 1 : race.raceFrames);
}

void DrawHudBestTime(std::int32_t bestTime) { DrawTime(20, 70, GetColor(255, 0, 0), bestTime); }

void DrawProgressGauge(const Race& race) {
  const float distance = race.distance;
  const float goalDistance = race.goalDistance;
  const float startDistance = race.startDistance;
  DrawBox(30, 120, 35, 400, GetColor(0, 0, 255), TRUE);
  if (goalDistance > distance) {
    const float d = distance * 280.0f / (goalDistance - startDistance);
    const int a = static_cast<int>(400.0f - d);
    const int b = static_cast<int>(395.0f - d);
    DrawBox(25, a, 45, b, GetColor(255, 0, 0), TRUE);
  } else {
    DrawBox(25, 120, 45, 115, GetColor(255, 0, 0), TRUE);
  }
  DrawString(29, 100, "G", GetColor(255, 255, 0), 0);
  DrawString(29, 405, "S", GetColor(255, 255, 0), 0);
}
