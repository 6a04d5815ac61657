// The keyboard as the shown race's driver, keeping the run as it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "replay/recorder.h"
#include "scenes/race_scene.h"

class RecordingKeyboard : public RaceDriver {
 public:
  // Records a race that begins as `race` stands now: the classic race (dailyDate 0) or the
  // daily race of that day.
  RecordingKeyboard(const Race& race, std::uint32_t dailyDate) : recording_(race, dailyDate) {}
  bool Read(std::uint8_t& keys) override;
  void AfterFrame(std::uint32_t frame, const Race& race) override;
  // The race was left with SPACE: its run, for StoreKeptRun; none when it ran too long to
  // be kept.
  std::optional<replay::Replay> Keep(const Race& race);

 protected:
  // Frames of this race so far, the one being read included.
  std::uint32_t Frames() const { return recording_.Frames(); }
  std::uint32_t DailyDate() const { return recording_.DailyDate(); }

 private:
  replay::Recording recording_;
};

// Queues a kept run for the board and writes it as a new file in the replays folder; a
// failure is one line on stderr. Its name in the board's outbox, empty when not queued.
// RecordScene calls it after the time is stored.
std::string StoreKeptRun(const std::optional<replay::Replay>& kept);
