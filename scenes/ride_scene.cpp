// RideScene: a race from the keyboard against a stored run's ghost, drawn half-transparent
// ahead of the rider with the live difference in seconds, or the daily race.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "records/record_file.h"
#include "replay/engine.h"
#include "replay/ghost.h"
#include "replay/store.h"
#include "replay/text.h"
#include "scenes/keyboard.h"
#include "scenes/scenes.h"
#include "state/shared.h"

namespace {

// Beyond this depth the road's steep perspective puts a rider above the top of the screen.
constexpr float kGhostView = 8.0f;

// A box of text at the top right, on the given line.
void Label(int line, const std::string& text, unsigned int colour) {
  const int width = static_cast<int>(text.size()) * 8 + 16;
  const int top = 8 + 26 * line;
  DrawBox(632 - width, top, 632, top + 22, GetColor(0, 0, 0), TRUE);
  DrawString(640 - width, top + 3, text.c_str(), colour);
}

// The keyboard race, kept as any race is, with a ghost to chase. The ghost touches nothing.
class GhostKeyboard : public RecordingKeyboard {
 public:
  GhostKeyboard(const Race& race, std::uint32_t dailyDate, replay::GhostPath path)
      : RecordingKeyboard(race, dailyDate), path_(std::move(path)) {}

  void DrawWithRider(const Race& race, float) override {
    const std::uint32_t frame = Frames();
    if (frame == 0 || frame > path_.distance.size()) return;
    const std::size_t i = frame - 1;
    const float depth = path_.distance[i] - race.distance;
    if (!(depth > 0.0f && depth < kGhostView)) return;
    SetDrawBlendMode(DX_BLENDMODE_ALPHA, 128);
    raceMedia.rider.ForLean(path_.lean[i]).Draw(path_.x[i], depth);
    SetDrawBlendMode(DX_BLENDMODE_NOBLEND, 0);
  }

  void DrawOverFrame(const Race& race) override {
    int line = 0;
    if (const auto gap = replay::GhostGap(path_, Frames(), race.distance)) {
      Label(line++, "GHOST " + replay::GapText(*gap),
            *gap > 0.0 ? GetColor(255, 96, 96) : GetColor(96, 255, 128));
    }
    if (DailyDate() != 0)
      Label(line, "DAILY " + replay::DateText(DailyDate()), GetColor(255, 160, 0));
  }

 private:
  replay::GhostPath path_;
};

}  // namespace

// A race ridden from the keyboard with its ghost, if any: the classic race (its time stored
// in time.txt and its replay kept), or one day's race (its replay alone), ridden on a race
// of its own with the day's engine, which hands the key counters back as they run on.
SceneFunc RideScene(RideRun ride) {
  using namespace replay;
  const std::uint32_t date = ride.dailyDate;
  GhostPath path;
  if (ride.path) path = std::move(*ride.path);
  else if (ride.ghost) path = TracePath(*ride.ghost);  // before the first frame, never inside one

  ShownRace& shown = ride.shown;
  if (date == 0) {
    ResetRace(shown.race);
    shown.bestTime = ReadBestTime();
    GhostKeyboard keyboard(shown.race, 0, std::move(path));
    if (RunShownRace(shown.race, shown.bestTime, keyboard) != RaceEnd::kLeft) return {};
    std::optional<Replay> kept = keyboard.Keep(shown.race);
    return {RecordScene, FinishedRace{std::move(shown), std::move(kept)}};
  }

  Race daily;
  std::copy(std::begin(shown.race.keyCount), std::end(shown.race.keyCount), daily.keyCount);
  daily.SeedEngine(DailySeed(date));
  ResetRace(daily);
  const std::int32_t best = BestDailyTime(date);
  GhostKeyboard keyboard(daily, date, std::move(path));
  const RaceEnd end = RunShownRace(daily, best, keyboard);
  if (end != RaceEnd::kLeft) return {};
  std::copy(std::begin(daily.keyCount), std::end(daily.keyCount), shown.race.keyCount);
  // A daily time goes into its replay, not into time.txt.
  const std::string queued = StoreKeptRun(keyboard.Keep(daily));
  return AfterRace(std::move(shown), daily.raceFrames, best, queued);
}
