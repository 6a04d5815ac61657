#pragma once

#include <cstdint>

// The road animation frame (0..7) shown for a rider at `riderDistance`; it stands still
// from the goal on.
int RoadFrameIndex(float riderDistance, float goal);

// Puts the race back to the start line: ResetScene without reading the best time.
void ResetRace();

// What drives one race: where its keys come from (the keyboard, a recorded run, a test's
// script), what it sees after each frame, and what it draws beside the rules' own pictures.
class RaceDriver {
 public:
  virtual ~RaceDriver() = default;
  // Fills this frame's key state, 256 entries by key code; false when there are no more
  // frames to run.
  virtual bool Read(char keys[256]) = 0;
  // Frame `frame` (1 for the first) has run its rules; it is not presented yet.
  virtual void AfterFrame(std::uint32_t frame) { (void)frame; }
  // Drawn with the rider, between the farther items and the nearer ones.
  virtual void DrawWithRider(float riderDepth) { (void)riderDepth; }
  // Drawn over the finished frame, just before it is presented.
  virtual void DrawOverFrame() {}
};

enum class RaceEnd {
  kLeft,       // the finished race was left with SPACE
  kClosed,     // the window is closing
  kKeysEnded,  // the driver had no more frames
};

// Runs one race from the state ResetScene leaves. `shown` false runs the rules alone, with
// no platform call at all: a race re-run headless, thousands of times faster than real time.
RaceEnd RunRace(RaceDriver& driver, bool shown);

// The race state every 60 frames, as a recorded run checks it: distance, the rider, the
// clock and every item, hashed to 16 bits (enough to name the second where two runs part).
std::uint16_t RaceStateCheck();
