/*
 * Turns a stepped Race into one frame's drawing and music calls and never writes to it.
 * DrawItemsAndRider splits the items at the rider's depth so that drawing runs from back to front.
 * StepMusic reads afterGoalFrames: at 0 it hands the start tune over to the loop, and at 1 it
 * starts the finish tune once.
 */
#include "race/draw.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

bool TakenThisFrame(const Race& race, std::size_t i) {
  return std::find(race.taken.begin(), race.taken.end(), i) != race.taken.end();
}

void DrawItem(const Race& race, const RaceMedia& media, std::size_t i) {
  const Item& item = race.items[i];
  // A taken item is hidden, except on the frame it was taken, whose index PassItems recorded in
  // race.taken.
  if (item.taken && !TakenThisFrame(race, i)) return;
  if (const ImgBase* sprite = media.ItemSprite(item.type))
    sprite->Draw(item.x, item.z - race.distance);
}

}  // namespace

void DrawRoad(const Race& race, const RaceMedia& media) {
  const int i = RoadFrameIndex(race.roadDistance, race.goalDistance);
  DrawModiGraph(-320, 0, 960, 0, 960, 480, -320, 480, media.roadFrames[i], FALSE);
}

void DrawItemsAndRider(const Race& race, const RaceMedia& media,
                       const std::function<void(float)>& withRider) {
  // Before the goal the rider sits at depth 0; past it the rider recedes, for example to depth 50
  // at distance 1050 with the goal at 1000.
  const float riderDepth = std::max(race.distance - race.goalDistance, 0.0f);
  const auto& items = race.items;
  const auto nearer = [&](const Item& item) { return !(item.z - race.distance > riderDepth); };
  // partition_point relies on the items lying in ascending z; split counts those whose screen
  // depth is at most riderDepth.
  const auto split = static_cast<std::size_t>(
      std::partition_point(items.begin(), items.end(), nearer) - items.begin());
  // Counting down from the last index draws the farthest item first.
  for (std::size_t i = items.size(); i-- > split;) DrawItem(race, media, i);

  media.rider.ForLean(race.lean).Draw(race.player.x, riderDepth);
  if (withRider) withRider(riderDepth);

  for (std::size_t i = split; i-- > 0;) DrawItem(race, media, i);
}

void DrawCautionSigns(const Race& race, const RaceMedia& media) {
  // Bit i of cautionsShown selects slot i.
  for (int i = 0; i < kCautionSlots; ++i)
    if ((race.cautionsShown >> i) & 1u) media.cautionSprite->Draw(race.cautions[i].x, 0.0f);
}

void StepMusic(const Race& race, const RaceMedia& media) {
  if (race.afterGoalFrames == 1) {
    StopSoundMem(media.bgmStart);
    StopSoundMem(media.bgmLoop);
    PlaySoundMem(media.bgmResult, DX_PLAYTYPE_LOOP, TRUE);
    PlaySoundMem(media.sePass, DX_PLAYTYPE_BACK, TRUE);
  } else if (race.afterGoalFrames == 0) {
    // A tune that failed to load reports -1. The race tune's -1 counts as still playing; a
    // start tune that failed has nothing left to play, or the whole race would be silent.
    const int start = CheckSoundMem(media.bgmStart);
    if ((start == 0 || start == -1) && CheckSoundMem(media.bgmLoop) == 0)
      PlaySoundMem(media.bgmLoop, DX_PLAYTYPE_LOOP, TRUE);
  }
}

void StopRaceMusic(const RaceMedia& media) {
  StopSoundMem(media.bgmStart);
  StopSoundMem(media.bgmLoop);
  StopSoundMem(media.bgmResult);
}
