// The boards' rules: who a player is, which board a run belongs to, when a daily board takes
// runs, and what a run must be before and after it is ridden again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "replay/replay.h"
#include "replay/run.h"

namespace board {

// The longest run a board takes (ten minutes), and the most engine outputs drawn before it:
// discarding them one by one is a worker's time.
constexpr std::uint32_t kMaxBoardFrames = 36000;
constexpr std::uint64_t kMaxBoardSkip = 1ull << 24;
// A daily board takes runs until this long after its date ends: a race begun before midnight.
constexpr std::int64_t kDailyGraceSeconds = 15 * 60;

// True for valid UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view s);
// A player's name with the spaces at both ends trimmed: 1 to 16 characters of UTF-8, none of
// them a control character. None, with one line in `why`, otherwise.
std::optional<std::string> PlayerName(std::string_view raw, std::string* why);
// The hex of the hash kept for a key given as 64 hex digits; none when it is not that.
std::optional<std::string> KeyHash(std::string_view hex);
// Bytes as lower-case hex digits, two a byte.
std::string Hex(std::string_view bytes);
// A run's id: the hex of a hash of its bytes, so the same bytes are the same run.
std::string RunId(std::string_view bytes);
// True for a run id's form.
bool IsRunId(std::string_view id);

// "daily/2026-12-17" for a daily run, "layout/ID" for any other, ID from its seed, skip and
// key counters.
std::string BoardOf(const replay::Replay& run);
// A board's name as a client gives it; the date of a daily board, 0 for a layout. None when
// it names no board.
std::optional<std::uint32_t> ParseBoard(std::string_view name);

// Whether the daily board of `date` takes a run at `now` (seconds since 1970, the server's
// clock); when it does not, one line saying when it opens or closed.
bool DailyOpen(std::uint32_t date, std::int64_t now, std::string* why);

// What the board knows of a run before riding it: it reads, it is within the board's bounds,
// and a daily board still takes it. None, with the line, otherwise.
std::optional<replay::Replay> CheckRun(std::string_view bytes, std::int64_t now, std::string* why);

// The re-run's verdict on a run CheckRun passed: its time, frames and checks as the rules
// ride them, or the line saying where they part.
replay::Verdict Judge(const replay::Replay& run);

}  // namespace board
