// A replay as text: `zorvan-replay show` writes it, `make` reads it back.
#pragma once

#include <optional>
#include <string>

#include "replay/replay.h"
#include "replay/run.h"

namespace replay {

// The header as `name value` lines, then a `COUNT KEYS` line per run of frames with the
// same keys: L, R and S in that order, or - for none.
std::string ShowText(const Replay& run);
// The same fields as one JSON object.
std::string ShowJson(const Replay& run);
// A verdict as one JSON object, for `verify --json`.
std::string VerdictJson(const std::string& file, const Verdict& verdict);
// A JSON string literal.
std::string JsonString(const std::string& text);

struct Parsed {
  std::optional<Replay> run;  // seed, skip, counters, date, keys and what was given of the rest
  std::string why;            // one line, naming the line that is wrong
};
// Reads ShowText's form. Only `seed`, `skip` and the key lines are needed; the time, the
// frame count and the checks are left for a re-run to compute.
Parsed ParseText(const std::string& text);

// "2026-12-17" for 20261217.
std::string DateText(std::uint32_t date);

}  // namespace replay
