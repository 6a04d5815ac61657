// RecordScene: the finished race's time into the record file, and its replay beside it.
#include <cstdio>

#include "records/record_file.h"
#include "scenes/keyboard.h"
#include "scenes/scenes.h"

SceneFunc RecordScene(FinishedRace finished) {
  const std::int32_t raceFrames = finished.shown.race.raceFrames;
  const AppendOutcome outcome = AppendRecord(raceFrames);
  struct Words {
    const char* before;
    const char* after;
  } words{};
  switch (outcome.stored) {
    case Stored::kWhole: break;
    case Stored::kWholeUnsynced: words = {"is stored in", ", but may not be on the disk"}; break;
    case Stored::kNothing: words = {"was not stored in", ""}; break;
    case Stored::kPart: words = {"was not stored in", ", and part of it is left there"}; break;
  }
  if (words.before != nullptr)
    std::fprintf(stderr, "zorvan: the race time %d %s %s%s: %s\n", static_cast<int>(raceFrames),
                 words.before, kRecordFile, words.after, outcome.failure.c_str());
  // The replay is stored on its own: neither store can cost the other its record.
  const std::string queued = StoreKeptRun(finished.kept);
  const std::int32_t bestBefore = finished.shown.bestTime;
  return AfterRace(std::move(finished.shown), raceFrames, bestBefore, queued);
}
