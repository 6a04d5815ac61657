// Re-running a recorded race headless, and the verdict on a replay file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/race.h"
#include "replay/replay.h"

namespace replay {

// A run's keys, frame by frame, as a race reads them.
class KeyPlayer {
 public:
  explicit KeyPlayer(const std::vector<KeyRun>& runs) : runs_(runs) {}
  // The next frame's race keys (RaceKey bits); false after the last frame.
  bool Next(std::uint8_t& keys);

 private:
  const std::vector<KeyRun>& runs_;
  std::size_t at_ = 0;
  std::uint32_t used_ = 0;
};

struct RunResult {
  bool left = false;                  // the race was left in its `frames`th frame
  std::uint32_t frames = 0;           // frames run (those that had keys)
  std::int32_t time = 0;              // the race time it ended with
  std::vector<std::uint16_t> checks;  // the race state after every 60th frame
};

// Sets the race engine, the key counters and the start line as the run's race began.
void StartRecordedRace(Race& race, const Replay& run);

// Sees a re-run's race after each frame, numbered from 1.
using RaceObserver = std::function<void(std::uint32_t frame, const Race& race)>;

// Runs the run's race with the rules alone, on a race value of its own: its engine, key
// counters and keys, no platform call and no shared state, so any number run at once on
// any threads. `observe` may be empty; `start` (may be null) gets the race as it stood
// before its first frame.
RunResult RunRecorded(const Replay& run, const RaceObserver& observe = {},
                      Race* start = nullptr);

// RunRecorded a slice at a time, for a frame loop that goes on while a run is ridden
// again: each call draws a bounded part of the engine's skip, then steps a bounded number
// of frames, so the slices of one run give what one call of RunRecorded gives. `run` must
// outlive it.
class Rerun {
 public:
  // With `keepStart`, Start() gives the race as it stood before its first frame.
  Rerun(const Replay& run, RaceObserver observe, bool keepStart);
  Rerun(const Rerun&) = delete;
  Rerun& operator=(const Rerun&) = delete;

  // Draws at most `outputs` more outputs of the skip, then steps at most `frames` frames;
  // true once the race is over (left, or out of keys).
  bool Advance(std::uint64_t outputs, std::uint32_t frames);
  const Race& Start() const { return start_; }
  // What the whole re-run gave, once Advance has said it is over.
  RunResult& Result() { return result_; }

 private:
  const Replay& run_;
  RaceObserver observe_;
  bool keepStart_;
  Race race_;
  Race start_;
  KeyPlayer keys_;
  std::uint64_t drawn_ = 0;  // outputs of the skip drawn so far
  bool started_ = false;     // the skip is drawn and the race at its start line
  bool over_ = false;
  RunResult result_;
};

enum class Outcome {
  kAgrees,     // the re-run gives the time, frames and checks the file claims
  kDisagrees,  // a whole, readable replay the rules take another way
  kRefused,    // not a replay this program can run
};

struct Verdict {
  Outcome outcome = Outcome::kRefused;
  std::string why;                // one line: what disagrees, or why it was refused
  std::optional<Replay> replay;   // what the file holds, once it reads
  Problem problem = Problem::kNone;
  std::int32_t replayedTime = -1;
  std::uint32_t replayedFrames = 0;
  std::uint32_t firstDifferingSecond = 0;  // 1-based; 0 when every check agrees
};

// Bytes in, verdict out: reads the file and re-runs its race.
Verdict Verify(std::string_view bytes);

// The same for a run already read (a replay made from its text, a stored one).
Verdict VerifyRun(const Replay& run);
// The verdict on a run from its re-run's result.
Verdict Judge(const Replay& run, const RunResult& result);

// Completes a run read from its text: the race re-run gives its time, frame count and
// checks. Refused, with one line saying at which frame, when its keys end before the race
// is left or go on past it.
std::optional<Replay> CompleteRun(Replay run, std::string* why);

}  // namespace replay
