// A replay as text: `zorvan-replay show` writes it, `make` reads it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "replay/replay.h"
#include "replay/run.h"

namespace replay {

// The header as `name value` lines, then a `COUNT KEYS` line per run of frames with the
// same keys: L, R and S in that order, or - for none.
std::string ShowText(const Replay& run);

struct Parsed {
  std::optional<Replay> run;  // seed, skip, counters, date, keys and what was given of the rest
  std::string why;            // one line, naming the line that is wrong
  bool ridden = false;        // a `ridden` line was given (1970-01-01T00:00:00Z is a time too)
  std::optional<std::int32_t> time;  // the `time` line's, for the re-run to confirm
};
// Reads ShowText's form. Only `seed`, `skip` and the key lines are needed (a daily race's
// date gives both); the time, the frame count and the checks are left for a re-run to
// compute, and where the text gives them they must agree with it. A field given twice, a
// daily race off its date's engine, and a date that is not in the calendar are refused.
Parsed ParseText(const std::string& text);

// "2026-12-17" for 20261217.
std::string DateText(std::uint32_t date);

}  // namespace replay
