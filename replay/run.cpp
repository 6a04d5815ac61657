#include "replay/run.h"

#include <cstring>
#include <memory>
#include <random>

#include "platform/platform.h"
#include "replay/engine.h"
#include "shell/game_state.h"

namespace replay {

namespace {

// The game state a re-run changes, put back as it was when the re-run ends.
class SavedGame {
 public:
  SavedGame()
      : distance_(distance), startDistance_(startDistance), goalDistance_(goalDistance),
        raceFrames_(raceFrames), items_(std::move(items)), player_(player),
        mushroom_(mushroomSprite), headfoot_(headfootSprite), caution_(cautionSprite) {
    std::memcpy(keyState_, keyState, sizeof keyState_);
    std::memcpy(cautions_, cautions, sizeof cautions_);
    items.clear();
    // A rider and sprites of its own: the rules read the rider, and an item's sprite says
    // whether it is still on the road. None of them is ever drawn.
    player = std::make_shared<Watashi>();
    if (!mushroomSprite) mushroomSprite = std::make_shared<itemdraw>();
    if (!headfootSprite) headfootSprite = std::make_shared<itemdraw>();
    if (!cautionSprite) cautionSprite = std::make_shared<itemdraw>();
  }
  ~SavedGame() {
    distance = distance_;
    startDistance = startDistance_;
    goalDistance = goalDistance_;
    raceFrames = raceFrames_;
    items = std::move(items_);
    player = player_;
    mushroomSprite = mushroom_;
    headfootSprite = headfoot_;
    cautionSprite = caution_;
    std::memcpy(keyState, keyState_, sizeof keyState_);
    std::memcpy(cautions, cautions_, sizeof cautions_);
  }
  SavedGame(const SavedGame&) = delete;
  SavedGame& operator=(const SavedGame&) = delete;

 private:
  SavedEngine engine_{true};  // rng, its seed and count, and the key counters
  float distance_, startDistance_, goalDistance_;
  std::int32_t raceFrames_;
  std::vector<std::shared_ptr<Item>> items_;
  std::shared_ptr<Watashi> player_;
  std::shared_ptr<ImgBase> mushroom_, headfoot_, caution_;
  char keyState_[256];
  CautionSlot cautions_[kCautionSlots];
};

// Plays the runs back frame by frame, and checks every 60th frame.
class Playback : public RaceDriver {
 public:
  Playback(const Replay& run, const std::function<void(std::uint32_t)>& observe,
           RunResult& result)
      : keys_(run.runs), observe_(observe), result_(result) {}

  bool Read(char keys[256]) override { return keys_.Next(keys); }

  void AfterFrame(std::uint32_t frame) override {
    result_.frames = frame;
    if (frame % kFramesPerCheck == 0) result_.checks.push_back(RaceStateCheck());
    if (observe_) observe_(frame);
  }

 private:
  KeyPlayer keys_;
  const std::function<void(std::uint32_t)>& observe_;
  RunResult& result_;
};

}  // namespace

bool KeyPlayer::Next(char keys[256]) {
  while (at_ < runs_.size() && used_ == runs_[at_].frames) {
    ++at_;
    used_ = 0;
  }
  if (at_ == runs_.size()) return false;
  ++used_;
  const std::uint8_t held = runs_[at_].keys;
  std::memset(keys, 0, 256);
  keys[KEY_INPUT_LEFT] = (held & kLeft) != 0;
  keys[KEY_INPUT_RIGHT] = (held & kRight) != 0;
  keys[KEY_INPUT_SPACE] = (held & kSpace) != 0;
  return true;
}

void StartRecordedRace(const Replay& run) {
  SeedRaceEngine(run.seed);
  rng.discard(run.skip);
  rngUsed = run.skip;
  std::memset(keyCount, 0, sizeof keyCount);
  keyCount[KEY_INPUT_LEFT] = run.counters[0];
  keyCount[KEY_INPUT_RIGHT] = run.counters[1];
  keyCount[KEY_INPUT_SPACE] = run.counters[2];
  ResetRace();
}

RunResult RunRecorded(const Replay& run, const std::function<void(std::uint32_t)>& observe) {
  SavedGame saved;
  StartRecordedRace(run);

  RunResult result;
  Playback playback(run, observe, result);
  result.checks.reserve(run.frames / kFramesPerCheck);
  result.end = RunRace(playback, false);
  result.time = raceFrames;
  return result;
}

Verdict VerifyRun(const Replay& run) {
  Verdict v;
  v.replay = run;
  if (run.dailyDate != 0 && (run.seed != DailySeed(run.dailyDate) || run.skip != 0)) {
    v.outcome = Outcome::kDisagrees;
    v.why = "a daily race of " + std::to_string(run.dailyDate) + " starts from seed " +
            std::to_string(DailySeed(run.dailyDate)) + " with no engine output drawn";
    return v;
  }
  const RunResult result = RunRecorded(run);
  v.replayedTime = result.time;
  v.replayedFrames = result.frames;
  for (std::size_t i = 0; i < run.checks.size() && i < result.checks.size(); ++i) {
    if (run.checks[i] != result.checks[i]) {
      v.firstDifferingSecond = static_cast<std::uint32_t>(i + 1);
      break;
    }
  }
  std::string detail;
  if (result.end != RaceEnd::kLeft)
    detail = "its keys end at frame " + std::to_string(result.frames) + " before the race is left";
  else if (result.frames != run.frames)
    detail = "the race is left at frame " + std::to_string(result.frames) +
             " but its keys go on to frame " + std::to_string(run.frames);
  else if (result.time != run.time)
    detail = "it claims a time of " + std::to_string(run.time) + " frames; the race takes " +
             std::to_string(result.time);
  if (v.firstDifferingSecond == 0 && detail.empty()) {
    v.outcome = Outcome::kAgrees;
    return v;
  }
  v.outcome = Outcome::kDisagrees;
  v.why = v.firstDifferingSecond == 0
              ? detail
              : "its race parts from the rules in second " +
                    std::to_string(v.firstDifferingSecond) + (detail.empty() ? "" : "; " + detail);
  return v;
}

std::optional<Replay> CompleteRun(Replay run, std::string* why) {
  run.frames = static_cast<std::uint32_t>(RunFrames(run.runs));
  run.checks.clear();
  const RunResult result = RunRecorded(run);
  if (result.end != RaceEnd::kLeft) {
    *why = "the keys end at frame " + std::to_string(result.frames) +
           " before the race is left";
    return std::nullopt;
  }
  if (result.frames != run.frames) {
    *why = "the race is left at frame " + std::to_string(result.frames) +
           "; the keys go on to frame " + std::to_string(run.frames);
    return std::nullopt;
  }
  run.time = result.time;
  run.checks = result.checks;
  return run;
}

Verdict Verify(std::string_view bytes) {
  Decoded decoded = Decode(bytes);
  if (!decoded.replay) {
    Verdict v;
    v.problem = decoded.problem;
    v.why = decoded.why;
    return v;
  }
  return VerifyRun(*decoded.replay);
}

}  // namespace replay
