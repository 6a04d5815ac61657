/*
 * Re-runs a recorded race from its seed, engine skip, key counters and key runs, and judges a
 * replay by what the re-run gives. KeyPlayer feeds the runs one frame at a time. Rerun draws the
 * skip and steps frames in bounded slices, and RunRecorded is one Rerun given everything at once.
 * Judge compares the re-run's frames, time and per-second checks with the file's.
 */
#include "replay/run.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "replay/engine.h"
#include "replay/text.h"

namespace replay {

// Passes runs whose frames are used up, zero-frame runs included: runs {3 LEFT, 2 RIGHT} give LEFT
// three times, RIGHT twice, then false.
bool KeyPlayer::Next(std::uint8_t& keys) {
  while (at_ < runs_.size() && used_ == runs_[at_].frames) {
    ++at_;
    used_ = 0;
  }
  if (at_ == runs_.size()) return false;
  ++used_;
  keys = runs_[at_].keys;
  return true;
}

namespace {

// The rest of a recorded race's start once its engine is drawn past the skip.
void StartAfterSkip(Race& race, const Replay& run) {
  race.rngUsed = run.skip;
  std::copy(std::begin(run.counters), std::end(run.counters), race.keyCount);
  ResetRace(race);
}

}  // namespace

void StartRecordedRace(Race& race, const Replay& run) {
  race.SeedEngine(run.seed);
  race.rng.discard(run.skip);
  StartAfterSkip(race, run);
}

Rerun::Rerun(const Replay& run, RaceObserver observe, bool keepStart)
    : run_(run), observe_(std::move(observe)), keepStart_(keepStart), keys_(run.runs) {
  race_.SeedEngine(run.seed);
  result_.checks.reserve(run.frames / kFramesPerCheck);
}

bool Rerun::Advance(std::uint64_t outputs, std::uint32_t frames) {
  if (over_) return true;
  if (!started_) {
    // Draws only what the skip still owes: with a skip of 2500 and 1000 outputs a call, the third
    // call draws 500 and starts the race; a skip of 0 starts on the first call.
    const std::uint64_t now = std::min(outputs, run_.skip - drawn_);
    race_.rng.discard(now);
    drawn_ += now;
    if (drawn_ < run_.skip) return false;
    StartAfterSkip(race_, run_);
    if (keepStart_) start_ = race_;
    started_ = true;
  }
  std::uint8_t held = 0;
  for (std::uint32_t i = 0; i < frames; ++i) {
    if (!keys_.Next(held)) {
      over_ = true;
      break;
    }
    const std::uint32_t frame = ++result_.frames;
    StepRace(race_, held);
    if (frame % kFramesPerCheck == 0) result_.checks.push_back(RaceStateCheck(race_));
    if (observe_) observe_(frame, race_);
    // The loop stops on the frame that leaves; keys that end first make the run over with left
    // unset.
    if (LeavesRace(race_)) {
      result_.left = true;
      over_ = true;
      break;
    }
  }
  result_.time = race_.raceFrames;
  return over_;
}

RunResult RunRecorded(const Replay& run, const RaceObserver& observe, Race* start) {
  Rerun rerun(run, observe, start != nullptr);
  // One call given the whole skip and the largest frame bound runs the race to its end.
  rerun.Advance(run.skip, std::numeric_limits<std::uint32_t>::max());
  if (start != nullptr) *start = rerun.Start();
  return std::move(rerun.Result());
}

namespace {

bool DailyStartsRight(const Replay& run) {
  // A classic race (date 0) always passes; a daily one must use its day's seed with no output
  // drawn.
  return run.dailyDate == 0 || (run.seed == DailySeed(run.dailyDate) && run.skip == 0);
}

}  // namespace

Verdict VerifyRun(const Replay& run) {
  // A daily race that does not start from its day's engine is refused before any re-run.
  return Judge(run, DailyStartsRight(run) ? RunRecorded(run) : RunResult{});
}

Verdict Judge(const Replay& run, const RunResult& result) {
  Verdict v;
  v.replay = run;
  if (!DailyStartsRight(run)) {
    v.outcome = Outcome::kDisagrees;
    v.why = "a daily race of " + DateText(run.dailyDate) + " starts from seed " +
            std::to_string(DailySeed(run.dailyDate)) + " with no engine output drawn; this one from seed " +
            std::to_string(run.seed) + " with " + std::to_string(run.skip) + " drawn";
    return v;
  }
  v.replayedTime = result.time;
  v.replayedFrames = result.frames;
  // Only checks both lists hold are compared; check i follows frame 60(i+1), so a difference at
  // index 2 is second 3.
  for (std::size_t i = 0; i < run.checks.size() && i < result.checks.size(); ++i) {
    if (run.checks[i] != result.checks[i]) {
      v.firstDifferingSecond = static_cast<std::uint32_t>(i + 1);
      break;
    }
  }
  std::string detail;
  // Only the first of these is named: keys ending before the race is left, the race left at
  // another frame, then another time.
  if (!result.left)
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
  // The frame count and checks are rebuilt from the keys alone; why must point to a string, as
  // each refusal writes it.
  run.frames = static_cast<std::uint32_t>(RunFrames(run.runs));
  run.checks.clear();
  const RunResult result = RunRecorded(run);
  if (!result.left) {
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
