/*
 * Reads the race keys through the player's bindings and feeds each frame's keys, and the race
 * after each frame, to a replay::Recording. At the end it hands back the finished run unless the
 * recording overflowed. StoreKeptRun then queues that run for the board and writes it as a new
 * replay file.
 */
#include "scenes/keyboard.h"

#include <cstdio>
#include <optional>
#include <string>

#include "online/board.h"
#include "options/bindings.h"
#include "platform/platform.h"
#include "replay/store.h"

// Always true: the keyboard never runs out of frames, so only leaving or closing ends the race.
bool RecordingKeyboard::Read(std::uint8_t& keys) {
  keys = options::ReadRaceKeys();
  recording_.Keys(keys);
  return true;
}

void RecordingKeyboard::AfterFrame(std::uint32_t frame, const Race& race) {
  recording_.After(frame, race);
}

std::optional<replay::Replay> RecordingKeyboard::Keep(const Race& race) {
  if (recording_.Overflowed()) {
    std::fprintf(stderr, "zorvan: the race's replay was not stored: the race ran past %u frames\n",
                 replay::kMaxFrames);
    return std::nullopt;
  }
  return recording_.Finish(race);
}

std::string StoreKeptRun(const std::optional<replay::Replay>& kept) {
  if (!kept) return {};
  const replay::Replay& run = *kept;
  // The run is queued before it is written, so a failed write still leaves it queued.
  std::string queued = online::Queue(run);
  std::string why;
  if (!replay::StoreNew(run, nullptr, &why))
    std::fprintf(stderr, "zorvan: the replay of the race time %d was not stored in %s: %s\n",
                 static_cast<int>(run.time), replay::kReplayFolder, why.c_str());
  return queued;
}
