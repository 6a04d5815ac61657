// The replays folder beside time.txt: one file per finished race.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "replay/replay.h"

namespace replay {

constexpr const char* kReplayFolder = "replays";
constexpr const char* kReplaySuffix = ".zrp";
constexpr const char* kReplayIndex = "replays.index";

// A run's name in the replays folder, its suffix aside: when it was ridden (UTC) and its time
// in frames, yyyymmdd-hhmmss-TIME. The board's outbox keeps the run under the same name.
std::string StoredName(const Replay& run);

// Writes the run as a new file in the replays folder, named StoredName (with -2, -3 ... after
// it when that is taken); never replaces a file, never leaves a partial one. `path` gets the
// file's path.
bool StoreNew(const Replay& run, std::string* path, std::string* why);

// A file's bytes, refusing anything larger than a replay can be without reading it all.
std::optional<std::string> ReadReplayFile(const std::string& path, std::string* why);

// What the title needs of one stored run, as the index beside the replays keeps it.
struct StoredRun {
  std::string name;            // the file's name in the replays folder
  std::int32_t time = -1;      // -1: the file does not read as a replay
  std::uint32_t dailyDate = 0;
  std::int64_t riddenAt = 0;
};

// The one rule for "the best run" of a kind, the title's R and the page's copied link
// alike: the smaller time, then the earlier ride, then the name that sorts first.
bool BetterRun(const StoredRun& a, const StoredRun& b);

// Every replay in the folder (shared.zrp aside) as the index knows it, the index first
// brought up to date with the folder: files it lacks are read, files gone are dropped. The
// index is "replays.index" beside the folder, a cache rebuilt whenever it is missing or
// damaged; the folder is always the truth.
std::vector<StoredRun> StoredRuns();
// Drops what this process has learnt of the folder: the next look reads the index file
// again, as a new process does.
void ForgetStoredRuns();

// The stored run with the best time of one kind (BetterRun): the classic race (date 0) or
// one day's race. Files that do not read as replays are passed by; the run is read from its
// file, and an index that does not match the file is rebuilt from all of them.
std::optional<Replay> BestStoredRun(std::uint32_t dailyDate = 0);
// That run's file name in the replays folder, by the same rule; empty when there is none.
std::string BestStoredRunName(std::uint32_t dailyDate = 0);

// The time of that day's best stored run, or kNoRecord's ten minutes.
std::int32_t BestDailyTime(std::uint32_t date);

// A run shared by another player (zorvan-replay import, a link opened in the browser), kept
// beside the player's own: the title offers it until the player's next race is stored.
constexpr const char* kSharedRun = "replays/shared.zrp";
std::optional<Replay> FreshSharedRun();

// What the title offers, from one look at the folder: a fresh shared run, the best
// classic run, and that day's best daily run.
struct TitleRuns {
  std::optional<Replay> shared, best, daily;
};
TitleRuns LookAtStoredRuns(std::uint32_t today);

// LookAtStoredRuns a slice at a time, for the title's frames: a folder the index does not
// know yet (the first visit after an update, an index deleted, files copied in) is listed
// and read a bounded part a call, however many files it holds.
class StoreLook {
 public:
  explicit StoreLook(std::uint32_t today);
  ~StoreLook();
  StoreLook(const StoreLook&) = delete;
  StoreLook& operator=(const StoreLook&) = delete;

  // At most `entries` more folder entries listed or matched with the index and `files` more
  // files read; true once the runs are known.
  bool Advance(std::size_t entries, std::size_t files);
  // What the title offers, once Advance has said so.
  TitleRuns& Runs() { return *runs_; }
  // Files read so far, and of how many (known once the folder is listed).
  std::size_t Read() const;
  std::size_t ToRead() const;

  class Refresh;

 private:
  std::uint32_t today_;
  std::unique_ptr<Refresh> refresh_;
  bool full_ = false;  // the second pass, after an index its files did not bear out
  std::optional<TitleRuns> runs_;
};

// The UTC calendar date (yyyymmdd) and "yyyy-mm-ddThh:mm:ssZ" of seconds since 1970, on
// <chrono>'s civil calendar.
std::uint32_t UtcDate(std::int64_t seconds);
std::string UtcStamp(std::int64_t seconds);
// Midnight UTC of a yyyymmdd date in seconds since 1970; none for a date the calendar has not.
std::optional<std::int64_t> DayStart(std::uint32_t date);

}  // namespace replay
