#include "scenes/keyboard.h"

#include <cstdio>
#include <optional>
#include <string>

#include "online/board.h"
#include "options/bindings.h"
#include "platform/platform.h"
#include "replay/store.h"

namespace {

std::optional<replay::Replay> keptRun;  // from the race's last frame to RecordScene

}  // namespace

bool RecordingKeyboard::Read(char keys[256]) {
  options::ReadRaceKeys(keys);
  recording_.Keys(keys);
  return true;
}

void RecordingKeyboard::AfterFrame(std::uint32_t frame, const Race& race) {
  recording_.After(frame, race);
}

void RecordingKeyboard::Keep(const Race& race) {
  keptRun.reset();
  if (recording_.Overflowed()) {
    std::fprintf(stderr, "zorvan: the race's replay was not stored: the race ran past %u frames\n",
                 replay::kMaxFrames);
    return;
  }
  keptRun = recording_.Finish(race);
}

void StoreKeptRace() {
  if (!keptRun) return;
  const replay::Replay run = std::move(*keptRun);
  keptRun.reset();
  online::Queue(run);
  std::string why;
  if (!replay::StoreNew(run, nullptr, &why))
    std::fprintf(stderr, "zorvan: the replay of the race time %d was not stored in %s: %s\n",
                 static_cast<int>(run.time), replay::kReplayFolder, why.c_str());
}
