// The race's picture and sound, drawn from the race value after its step: the platform
// calls of one frame, in the order the game defines. Nothing here changes the race.
#pragma once

#include <functional>

#include "race/race.h"

// The pictures and sounds the race shows beside its sprites, as LoadScene loaded them.
struct RaceMedia {
  const int* roadFrames;  // kRoadFrames graphic handles
  int sePass, bgmStart, bgmLoop, bgmResult;
};

// The road picture for where this frame's motion began.
void DrawRoad(const Race& race, const RaceMedia& media);
// Items farther than the rider, the rider (and `withRider` beside it, given the rider's
// depth), then the rest; each run from the farthest to the nearest, so nearer pictures
// cover farther ones. An item taken this frame is drawn a last time.
void DrawItemsAndRider(const Race& race, const std::function<void(float)>& withRider);
// The caution warnings the step showed this frame.
void DrawCautionSigns(const Race& race);
// The start tune's hand-over to the race tune, and the finish tune on the goal frame.
void StepMusic(const Race& race, const RaceMedia& media);
// The race's three tunes stop.
void StopRaceMusic(const RaceMedia& media);
