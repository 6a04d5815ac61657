// The shown race's frame loop, shared by the scenes that show a race: the keyboard race,
// a watched run, a race against a ghost, the daily race.
#pragma once

#include <cstdint>

#include "race/race.h"

// What drives one shown race: where its keys come from (the keyboard, a recorded run, a
// test's script), what it sees after each frame, and what it draws beside the race's own
// pictures.
class RaceDriver {
 public:
  virtual ~RaceDriver() = default;
  // This frame's race keys (RaceKey bits); false when there are no more frames to run.
  virtual bool Read(std::uint8_t& keys) = 0;
  // Frame `frame` (1 for the first) has run its rules; it is not presented yet.
  virtual void AfterFrame(std::uint32_t frame, const Race& race) { (void)frame; (void)race; }
  // Drawn with the rider, between the farther items and the nearer ones.
  virtual void DrawWithRider(const Race& race, float riderDepth) { (void)race; (void)riderDepth; }
  // Drawn over the finished frame, just before it is presented.
  virtual void DrawOverFrame(const Race& race) { (void)race; }
};

enum class RaceEnd {
  kLeft,       // the finished race was left with SPACE
  kClosed,     // the window is closing
  kKeysEnded,  // the driver had no more frames
};

// Runs `race` from the state ResetRace leaves, a frame a display refresh: the step, then its
// picture and sound, with `bestTime` on the heads-up display.
RaceEnd RunShownRace(Race& race, std::int32_t bestTime, RaceDriver& driver);
