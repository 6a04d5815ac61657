// The JSON that `show --json` and `verify --json` print: the same fields as their text.
#pragma once

#include <string>

#include "replay/replay.h"
#include "replay/run.h"

namespace tool {

// The header and the keys as one object.
std::string ShowJson(const replay::Replay& run);
// A verdict as one object; the file's name as given, invalid UTF-8 in it replaced visibly.
std::string VerdictJson(const std::string& file, const replay::Verdict& verdict);

}  // namespace tool
