// The replays folder beside time.txt: one file per finished race.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "replay/replay.h"

namespace replay {

constexpr const char* kReplayFolder = "replays";
constexpr const char* kReplaySuffix = ".zrp";

// Writes the run as a new file in the replays folder, named for when it was ridden and its
// time; never replaces a file, never leaves a partial one. `path` gets the file's path.
bool StoreNew(const Replay& run, std::string* path, std::string* why);

// A file's bytes, refusing anything larger than a replay can be without reading it all.
std::optional<std::string> ReadReplayFile(const std::string& path, std::string* why);

// The stored run with the smallest time of one kind: the classic race (date 0) or one
// day's race; the earliest ridden on a tie. Files that do not read as replays are passed by.
std::optional<Replay> BestStoredRun(std::uint32_t dailyDate = 0);

// The time of that day's best stored run, or kNoRecord's ten minutes.
std::int32_t BestDailyTime(std::uint32_t date);

// A run shared by another player (zorvan-replay import, a link opened in the browser), kept
// beside the player's own: the title offers it until the player's next race is stored.
constexpr const char* kSharedRun = "replays/shared.zrp";
std::optional<Replay> FreshSharedRun();

// The UTC calendar date (yyyymmdd) and "yyyy-mm-ddThh:mm:ssZ" of seconds since 1970.
std::uint32_t UtcDate(std::int64_t seconds);
std::string UtcStamp(std::int64_t seconds);

}  // namespace replay
