// The race's picture and sound, drawn from the race value after its step: the platform
// calls of one frame, in the order the game defines. Nothing here changes the race.
#pragma once

#include <functional>
#include <memory>

#include "race/race.h"
#include "sprites/img_base.h"

// The rider's three poses.
struct RiderSprites {
  std::shared_ptr<ImgBase> sprite;       // upright
  std::shared_ptr<ImgBase> spriteRight;  // leaning right
  std::shared_ptr<ImgBase> spriteLeft;   // leaning left

  // The pose for a lean: right above 0, left below, else upright.
  const ImgBase& ForLean(float lean) const {
    return lean > 0.0f ? *spriteRight : lean < 0.0f ? *spriteLeft : *sprite;
  }
};

// The pictures and sounds the race shows, as LoadScene loaded them.
struct RaceMedia {
  int roadFrames[kRoadFrames] = {};  // graphic handles of the road animation
  RiderSprites rider;
  std::shared_ptr<ImgBase> mushroomSprite;  // every mushroom's
  std::shared_ptr<ImgBase> headfootSprite;  // every head-foot person's
  std::shared_ptr<ImgBase> cautionSprite;   // the caution sign
  int sePass = 0;     // sound: the bike passing at the goal
  int bgmStart = 0;   // sound: start tune, once per race
  int bgmLoop = 0;    // sound: race tune, looped
  int bgmResult = 0;  // sound: finish tune, looped

  // The sprite of an item's kind; none for a kind the race does not place.
  const ImgBase* ItemSprite(std::int32_t type) const {
    return type == kItemMushroom ? mushroomSprite.get()
           : type == kItemHeadFoot ? headfootSprite.get()
                                   : nullptr;
  }
};

// The road picture for where this frame's motion began.
void DrawRoad(const Race& race, const RaceMedia& media);
// Items farther than the rider, the rider (and `withRider` beside it, given the rider's
// depth), then the rest; each run from the farthest to the nearest, so nearer pictures
// cover farther ones. An item taken this frame is drawn a last time.
void DrawItemsAndRider(const Race& race, const RaceMedia& media,
                       const std::function<void(float)>& withRider);
// The caution warnings the step showed this frame.
void DrawCautionSigns(const Race& race, const RaceMedia& media);
// The start tune's hand-over to the race tune, and the finish tune on the goal frame.
void StepMusic(const Race& race, const RaceMedia& media);
// The race's three tunes stop.
void StopRaceMusic(const RaceMedia& media);
