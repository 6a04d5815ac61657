// A recorded race: everything needed to run it again bit for bit, and its file format
// (described field by field in FORMAT.md beside this file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "race/race.h"

namespace replay {

constexpr std::uint16_t kFormatVersion = 1;
// Raised whenever a rule of the race changes: a run ridden under other rules is refused by
// name instead of going its own way.
constexpr std::uint16_t kRulesVersion = 1;
// Bounds past any race a player rides: hours of racing, and more engine outputs than months
// of races draw. The worst file they admit costs seconds to re-run (FORMAT.md gives the
// figure); a caller that must answer sooner, such as a board, sets bounds of its own.
constexpr std::uint32_t kMaxFrames = 1u << 20;
constexpr std::uint64_t kMaxSkip = 1ull << 30;
constexpr std::size_t kMaxFileBytes = 4u << 20;
constexpr std::uint32_t kFramesPerCheck = 60;

// A daily race's date (yyyymmdd) is a real calendar date from the game's first day on; a
// riding time is seconds since 1970 up to the end of year 9999, UTC.
constexpr std::uint32_t kFirstDailyDate = 20260101;
constexpr std::int64_t kFirstRidingTime = 0;
constexpr std::int64_t kLastRidingTime = 253402300799;  // 9999-12-31T23:59:59Z
bool ValidDailyDate(std::uint32_t date);
bool ValidRidingTime(std::int64_t seconds);

// A frame's keys are the race's own input bits (race/race.h), kept as they are.
using ::kLeft;
using ::kRight;
using ::kSpace;

// `frames` consecutive frames with the same keys held.
struct KeyRun {
  std::uint32_t frames = 0;
  std::uint8_t keys = 0;
  bool operator==(const KeyRun&) const = default;
};

struct Replay {
  std::uint32_t seed = 0;  // the race engine's seed
  std::uint64_t skip = 0;  // engine outputs drawn before the race began
  // The LEFT, RIGHT and SPACE key counters as the race began: they run on across races.
  std::int8_t counters[3] = {0, 0, 0};
  std::uint32_t dailyDate = 0;  // yyyymmdd of a daily race; 0 for the classic race
  std::vector<KeyRun> runs;     // every frame's keys, from the first to the one that left
  std::int32_t time = 0;        // the race time in frames
  std::uint32_t frames = 0;     // frames from the first to the one that left, that one too
  std::vector<std::uint16_t> checks;  // the race state after every 60th frame
  // For information only: when (seconds since 1970, UTC), by which version, where.
  std::int64_t riddenAt = 0;
  std::string gameVersion;
  std::string platform;

  bool operator==(const Replay&) const = default;
};

// Why a file is not a replay this program can run; each has its own line.
enum class Problem {
  kNone,
  kEmpty,
  kTooLarge,
  kForeign,
  kTruncated,
  kNewerFormat,
  kUnknownFormat,
  kOtherRules,
  kDamaged,
  kTrailing,
  kInvalid,
};

struct Decoded {
  std::optional<Replay> replay;  // set when problem is kNone
  Problem problem = Problem::kNone;
  std::string why;  // one line, for a message
  std::uint16_t rulesVersion = 0;  // what the file said, where it got that far
};

// The file's bytes.
std::string Encode(const Replay& replay);
// Reads a file's bytes; refuses anything damaged, foreign, of another version or beyond
// the bounds above, with one line saying which.
Decoded Decode(std::string_view bytes);

// The total of the runs' frames; what `frames` must equal.
std::uint64_t RunFrames(const std::vector<KeyRun>& runs);

}  // namespace replay
