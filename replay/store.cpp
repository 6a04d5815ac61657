#include "replay/store.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/system.h"

namespace replay {

namespace {

// Days since 1970-01-01 to a civil date, valid for every date a replay can hold.
void CivilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400) + (m <= 2 ? 1 : 0);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

std::uint32_t UtcDate(std::int64_t seconds) {
  int y;
  unsigned m, d;
  CivilFromDays(FloorDiv(seconds, 86400), y, m, d);
  return static_cast<std::uint32_t>(y) * 10000 + m * 100 + d;
}

std::string UtcStamp(std::int64_t seconds) {
  const std::int64_t inDay = seconds - FloorDiv(seconds, 86400) * 86400;
  const std::uint32_t date = UtcDate(seconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02d:%02d:%02dZ", date / 10000,
                date / 100 % 100, date % 100, static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return text;
}

bool StoreNew(const Replay& run, std::string* path, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  if (!replay_io::MakeFolder(kReplayFolder, why)) return false;
  const std::string bytes = Encode(run);
  const std::string stamp = UtcStamp(run.riddenAt);  // yyyy-mm-ddThh:mm:ssZ
  const std::string base = stamp.substr(0, 4) + stamp.substr(5, 2) + stamp.substr(8, 2) + "-" +
                           stamp.substr(11, 2) + stamp.substr(14, 2) + stamp.substr(17, 2) +
                           "-" + std::to_string(run.time);
  for (int n = 1; n <= 100; ++n) {
    const std::string name =
        base + (n == 1 ? "" : "-" + std::to_string(n)) + kReplaySuffix;
    switch (replay_io::PutNew(kReplayFolder, name, bytes, why)) {
      case replay_io::Put::kDone:
        if (path != nullptr) *path = std::string(kReplayFolder) + "/" + name;
        return true;
      case replay_io::Put::kExists:
        continue;
      case replay_io::Put::kFailed:
        return false;
    }
  }
  *why = "a hundred replays of the same second and time are there already";
  return false;
}

std::optional<std::string> ReadReplayFile(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot be opened";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  while (in && bytes.size() <= kMaxFileBytes) {
    in.read(buffer, sizeof buffer);
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    *why = "cannot be read";
    return std::nullopt;
  }
  if (bytes.size() > kMaxFileBytes) {
    *why = "too large to be a replay (over " + std::to_string(kMaxFileBytes) + " bytes)";
    return std::nullopt;
  }
  return bytes;
}

std::optional<Replay> BestStoredRun(std::uint32_t dailyDate) {
  std::optional<Replay> best;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(kReplayFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::filesystem::path& file = it->path();
    if (file.extension() != kReplaySuffix || file.filename() == "shared.zrp") continue;
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError) || it->file_size(sizeError) > kMaxFileBytes) continue;
    std::string why;
    const auto bytes = ReadReplayFile(file.string(), &why);
    if (!bytes) continue;
    Decoded decoded = Decode(*bytes);
    if (!decoded.replay || decoded.replay->dailyDate != dailyDate) continue;
    const Replay& r = *decoded.replay;
    if (!best || r.time < best->time || (r.time == best->time && r.riddenAt < best->riddenAt))
      best = std::move(decoded.replay);
  }
  return best;
}

std::int32_t BestDailyTime(std::uint32_t date) {
  const auto best = BestStoredRun(date);
  return best && best->time < 36000 ? best->time : 36000;
}

std::optional<Replay> FreshSharedRun() {
  std::error_code ec;
  const auto shared = std::filesystem::last_write_time(kSharedRun, ec);
  if (ec) return std::nullopt;
  for (std::filesystem::directory_iterator it(kReplayFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code timeError;
    if (it->path().extension() == kReplaySuffix && it->path().filename() != "shared.zrp" &&
        it->last_write_time(timeError) > shared && !timeError)
      return std::nullopt;  // the player has raced since
  }
  std::string why;
  const auto bytes = ReadReplayFile(kSharedRun, &why);
  if (!bytes) return std::nullopt;
  return Decode(*bytes).replay;
}

}  // namespace replay
