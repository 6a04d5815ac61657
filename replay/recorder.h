// Recording a race as it is ridden, and keeping it beside its time.
#pragma once

#include <cstdint>

#include "race/race_scene.h"
#include "replay/replay.h"

namespace replay {

// A run's keys and checks, built frame by frame: by the keyboard race and by `make`.
class Recording {
 public:
  // Notes the engine, the key counters and the race kind as the race begins.
  Recording();
  // One frame's key state, as the race read it.
  void Keys(const char keys[256]);
  // Frame `frame` has run its rules: every 60th one adds a check of the race state.
  void After(std::uint32_t frame);
  // The whole run, once the race has been left.
  Replay Finish() const;
  // Frames whose keys were given so far.
  std::uint32_t Frames() const { return frames_; }
  // More frames than a replay may hold: the run is not kept.
  bool Overflowed() const { return overflowed_; }

 private:
  Replay replay_;
  std::uint32_t frames_ = 0;
  bool overflowed_ = false;
};

// The keyboard as the race's driver, keeping the run as it goes.
class RecordingKeyboard : public RaceDriver {
 public:
  bool Read(char keys[256]) override;
  void AfterFrame(std::uint32_t frame) override;
  // The race was left with SPACE: its run waits for StoreKeptRace.
  void Keep();

 protected:
  // Frames of this race so far, the one being read included.
  std::uint32_t Frames() const { return recording_.Frames(); }

 private:
  Recording recording_;
};

// The race date (yyyymmdd) a race now starting is ridden for; 0 for the classic race.
extern std::uint32_t raceDailyDate;

// Writes the last kept run as a new file in the replays folder, once; a failure is one
// line on stderr. RecordScene calls it after the time is stored.
void StoreKeptRace();

}  // namespace replay
