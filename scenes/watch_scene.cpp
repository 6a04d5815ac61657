// WatchScene: a stored run played back as it was ridden, then back to the title. The run
// plays on a race of its own, its engine and key counters the run's, so watching changes
// nothing of the races to come.
#include <string>

#include "platform/platform.h"
#include "records/record_file.h"
#include "replay/run.h"
#include "scenes/race_scene.h"
#include "scenes/scenes.h"
#include "scenes/watch.h"
#include "state/shared.h"

namespace replay {

namespace {

// The run's keys drive the race; any key the player presses ends it.
class Watching : public RaceDriver {
 public:
  Watching(const Replay& run, const std::string& marker) : keys_(run.runs), marker_(marker) {}

  bool Read(std::uint8_t& keys) override {
    char pressed[256];
    GetHitKeyStateAll(pressed);
    bool fresh = false;
    for (int k = 0; k < 256; ++k) {
      // A key still held from the title does not count until it has been let go.
      if (pressed[k] != 0 && released_[k]) fresh = true;
      if (pressed[k] == 0) released_[k] = true;
    }
    if (fresh) return false;
    return keys_.Next(keys);
  }

  void DrawOverFrame(const Race&) override {
    const int width = static_cast<int>(marker_.size()) * 8 + 16;
    DrawBox(632 - width, 8, 632, 30, GetColor(0, 0, 0), TRUE);
    DrawString(640 - width, 11, marker_.c_str(), GetColor(255, 220, 0));
  }

 private:
  KeyPlayer keys_;
  const std::string& marker_;
  bool released_[256] = {};
};

}  // namespace

std::optional<Replay> DemoRun() {
  static constexpr unsigned char kDemo[] = {
#include "demo_run.inc"
  };
  return Decode(std::string_view(reinterpret_cast<const char*>(kDemo), sizeof kDemo)).replay;
}

}  // namespace replay

SceneFunc WatchScene(WatchRun watch) {
  using namespace replay;
  Race race;
  if (watch.start) {
    race = std::move(*watch.start);
    ResetRace(race);
  } else {
    StartRecordedRace(race, watch.run);
  }
  Watching watching(watch.run, watch.marker);
  if (RunShownRace(race, ReadBestTime(), watching) == RaceEnd::kClosed) return {};
  // Stopped by a key: the tunes of the race stop with it.
  StopRaceMusic(raceMedia);
  return {TitleScene, std::move(watch.shown)};
}
