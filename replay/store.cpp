#include "replay/store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/system.h"

namespace replay {

std::uint32_t UtcDate(std::int64_t seconds) {
  using namespace std::chrono;
  const year_month_day day{floor<days>(sys_seconds{std::chrono::seconds{seconds}})};
  return static_cast<std::uint32_t>(static_cast<int>(day.year())) * 10000 +
         static_cast<unsigned>(day.month()) * 100 + static_cast<unsigned>(day.day());
}

namespace {

// Seconds since 1970 as their UTC date and time of day, in `format`'s six fields.
std::string UtcText(const char* format, std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds{seconds}};
  const sys_days midnight = floor<days>(at);
  const year_month_day day{midnight};
  const int inDay = static_cast<int>((at - midnight).count());
  char text[40];
  std::snprintf(text, sizeof text, format, static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), inDay / 3600,
                inDay / 60 % 60, inDay % 60);
  return text;
}

}  // namespace

std::string UtcStamp(std::int64_t seconds) {
  return UtcText("%04d-%02u-%02uT%02d:%02d:%02dZ", seconds);
}

std::optional<std::int64_t> DayStart(std::uint32_t date) {
  using namespace std::chrono;
  const year_month_day day{year(static_cast<int>(date / 10000)), month(date / 100 % 100),
                           std::chrono::day(date % 100)};
  if (!day.ok()) return std::nullopt;
  return sys_seconds{sys_days{day}}.time_since_epoch().count();
}

std::string StoredName(const Replay& run) {
  return UtcText("%04d%02u%02u-%02d%02d%02d", run.riddenAt) + "-" + std::to_string(run.time);
}

namespace {

std::int64_t FolderTicks();
void NoteStored(const std::string& name, const Replay& run, std::int64_t folderBefore);

}  // namespace

bool StoreNew(const Replay& run, std::string* path, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  if (!replay_io::MakeFolder(kReplayFolder, why)) return false;
  const std::int64_t folderBefore = FolderTicks();
  const std::string bytes = Encode(run);
  const std::string base = StoredName(run);
  for (int n = 1; n <= 100; ++n) {
    const std::string name =
        base + (n == 1 ? "" : "-" + std::to_string(n)) + kReplaySuffix;
    switch (replay_io::PutNew(kReplayFolder, name, bytes, why)) {
      case replay_io::Put::kDone:
        if (path != nullptr) *path = std::string(kReplayFolder) + "/" + name;
        NoteStored(name, run, folderBefore);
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

bool BetterRun(const StoredRun& a, const StoredRun& b) {
  if (a.time != b.time) return a.time < b.time;
  if (a.riddenAt != b.riddenAt) return a.riddenAt < b.riddenAt;
  return a.name < b.name;
}

namespace {

constexpr std::string_view kIndexHeader = "zorvan replays index 1\n";

struct Index {
  // The folder's last write time as the index last saw it, 0 for unknown: while it stands,
  // no file has come or gone.
  std::int64_t folderTime = 0;
  std::int64_t newest = std::numeric_limits<std::int64_t>::min();  // the newest run's write time
  std::vector<StoredRun> runs;  // by name
  // In memory only: which folder (the working folder may change), its time when it was
  // listed, settled or not, and whether that time is of this process's own last write.
  std::string folder;
  std::int64_t listedTime = 0;
  bool own = false;
};

std::int64_t Ticks(std::filesystem::file_time_type t) {
  return static_cast<std::int64_t>(t.time_since_epoch().count());
}

bool ParseNumber(std::string_view& text, std::int64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
  return true;
}

// The index file, or none when it is missing or not whole.
std::optional<Index> ReadIndex() {
  std::ifstream in(kReplayIndex, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view rest(text);
  if (rest.substr(0, kIndexHeader.size()) != kIndexHeader) return std::nullopt;
  rest.remove_prefix(kIndexHeader.size());
  Index index;
  std::int64_t count = 0;
  if (!ParseNumber(rest, index.folderTime) || !ParseNumber(rest, index.newest) ||
      !ParseNumber(rest, count) || rest.empty() || rest.front() != '\n' || count < 0)
    return std::nullopt;
  rest.remove_prefix(1);
  index.runs.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 24)));
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;  // cut short
    std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol + 1);
    std::int64_t time = 0, date = 0;
    StoredRun run;
    if (!ParseNumber(line, time) || !ParseNumber(line, date) || !ParseNumber(line, run.riddenAt) ||
        line.empty())
      return std::nullopt;
    run.time = static_cast<std::int32_t>(time);
    run.dailyDate = static_cast<std::uint32_t>(date);
    run.name = std::string(line);
    if (!index.runs.empty() && !(index.runs.back().name < run.name)) return std::nullopt;
    index.runs.push_back(std::move(run));
  }
  if (static_cast<std::int64_t>(index.runs.size()) != count) return std::nullopt;
  return index;
}

// Writes the index whole or not at all; a failure only costs the next visit a re-read.
// One run's line of the index.
void AddLine(std::string& lines, const StoredRun& run) {
  lines += std::to_string(run.time) + " " + std::to_string(run.dailyDate) + " " +
           std::to_string(run.riddenAt) + " " + run.name + "\n";
}

// `lines` are the runs' lines, made beforehand (AddLine) when they are many.
void WriteIndex(const Index& index, const std::string* lines = nullptr) {
  std::string made;
  if (lines == nullptr) {
    for (const StoredRun& run : index.runs) AddLine(made, run);
    lines = &made;
  }
  std::string header(kIndexHeader);
  header += std::to_string(index.folderTime) + " " + std::to_string(index.newest) + " " +
            std::to_string(index.runs.size()) + " \n";
  const std::string part = std::string(kReplayIndex) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << header << *lines;
    if (!out.flush()) return;
  }
  std::error_code ec;
  std::filesystem::rename(part, kReplayIndex, ec);
  if (ec) {  // a system whose rename does not replace
    std::filesystem::remove(kReplayIndex, ec);
    std::filesystem::rename(part, kReplayIndex, ec);
  }
}

std::optional<Replay> ReadRun(const std::string& name) {
  std::string why;
  const auto bytes = ReadReplayFile(std::string(kReplayFolder) + "/" + name, &why);
  if (!bytes) return std::nullopt;
  return Decode(*bytes).replay;
}

StoredRun Summary(const std::string& name, const std::optional<Replay>& run) {
  StoredRun s;
  s.name = name;
  if (run) {
    s.time = run->time;
    s.dailyDate = run->dailyDate;
    s.riddenAt = run->riddenAt;
  }
  return s;
}

// The last index read or made, while the folder's time stands: a title visit asks three
// times (the shared run, the best run, the day's best).
std::mutex cacheLock;
std::shared_ptr<const Index> cached;

}  // namespace

// The index brought up to date with the folder: first the listing, then the files the
// index lacks, each phase resumable between calls.
class StoreLook::Refresh {
 public:
  // `full` reads every file again, whatever the index says.
  explicit Refresh(bool full) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_time_type folderTime = fs::last_write_time(kReplayFolder, ec);
    if (ec) {  // no folder, no runs
      done_ = std::make_shared<const Index>();
      return;
    }
    folderTime_ = Ticks(folderTime);
    folder_ = fs::absolute(kReplayFolder, ec).string();
    {
      const std::lock_guard<std::mutex> lock(cacheLock);
      if (cached && cached->folder != folder_) cached.reset();
      if (!full && cached && cached->listedTime == folderTime_ &&
          (cached->folderTime != 0 || cached->own)) {
        done_ = cached;
        return;
      }
      if (!full && cached) known_ = *cached;
    }
    if (!full && !known_) known_ = ReadIndex();
    if (known_ && known_->folderTime != 0 && known_->folderTime == folderTime_) {
      known_->folder = folder_;
      known_->listedTime = known_->folderTime;
      Keep(std::move(*known_));
      return;
    }
    // A folder written to within the two seconds before it is listed may be written again
    // within the same tick of its clock: its time then proves nothing, and the next visit
    // lists it again.
    settled_ = fs::file_time_type::clock::now() - folderTime > std::chrono::seconds(2);
    listing_ = fs::directory_iterator(kReplayFolder, ec);
    if (ec) done_ = std::make_shared<const Index>();
  }

  // A look left unfinished (the title left before it was done) keeps what it has read, for
  // the next look to go on from: as an index that names no folder time, never current.
  ~Refresh() {
    if (done_ || !listed_ || read_ == 0) return;
    Index partial;
    partial.newest = index_.newest;
    partial.runs = std::move(index_.runs);
    if (known_) {
      const auto rest = known_->runs.begin() + static_cast<std::ptrdiff_t>(knownAt_);
      partial.runs.insert(partial.runs.end(), rest, known_->runs.end());
    }
    WriteIndex(partial);
    partial.folder = folder_;
    Keep(std::move(partial));
  }
  Refresh(const Refresh&) = delete;
  Refresh& operator=(const Refresh&) = delete;

  // At most `entries` more entries listed (or matched with the index) and `files` more
  // files read; true once the index is current.
  bool Advance(std::size_t entries, std::size_t files) {
    if (done_) return true;
    if (!listed_) {
      // Each slice's names sorted on their own, and all of them merged as they are taken:
      // one sort of a hundred thousand names holds a frame for tens of milliseconds.
      std::vector<std::string>& chunk = chunks_.emplace_back();
      for (; entries > 0 && listing_ != std::filesystem::directory_iterator(); --entries) {
        Note(*listing_, chunk);
        std::error_code ec;
        listing_.increment(ec);
        if (ec) {
          done_ = std::make_shared<const Index>();
          return true;
        }
      }
      std::sort(chunk.begin(), chunk.end());
      if (listing_ != std::filesystem::directory_iterator()) return false;
      listed_ = true;
      std::size_t names = 0;
      for (std::size_t c = 0; c < chunks_.size(); ++c) {
        names += chunks_[c].size();
        if (!chunks_[c].empty()) heads_.push_back({c, 0});
      }
      std::make_heap(heads_.begin(), heads_.end(), ByName());
      index_.folderTime = settled_ ? folderTime_ : 0;
      if (known_) index_.newest = known_->newest;
      index_.runs.reserve(names);
      changed_ = !known_ || known_->runs.size() != names;
      toRead_ = names - std::min(names, known_ ? known_->runs.size() : 0);
    }
    while (!heads_.empty() && (entries > 0 || files > 0)) {
      const std::string& name = chunks_[heads_.front().chunk][heads_.front().at];
      if (known_) {
        const auto& runs = known_->runs;
        while (knownAt_ < runs.size() && runs[knownAt_].name < name) ++knownAt_;
        if (knownAt_ < runs.size() && runs[knownAt_].name == name) {
          if (entries == 0) break;
          --entries;
          index_.runs.push_back(runs[knownAt_]);
          AddLine(lines_, runs[knownAt_++]);
          Took();
          continue;
        }
      }
      if (files == 0) break;
      --files;
      ++read_;
      changed_ = true;
      index_.runs.push_back(Summary(name, ReadRun(name)));
      AddLine(lines_, index_.runs.back());
      std::error_code timeError;
      const auto written =
          std::filesystem::last_write_time(std::filesystem::path(kReplayFolder) / name, timeError);
      if (!timeError) index_.newest = std::max(index_.newest, Ticks(written));
      Took();
    }
    if (!heads_.empty()) return false;
    if (changed_ || !known_ || known_->folderTime != index_.folderTime) WriteIndex(index_, &lines_);
    index_.folder = folder_;
    index_.listedTime = folderTime_;
    Keep(std::move(index_));
    return true;
  }

  std::shared_ptr<const Index> Result() const { return done_; }
  std::size_t Read() const { return read_; }
  std::size_t ToRead() const { return std::max(toRead_, read_); }

 private:
  void Keep(Index index) {
    const std::lock_guard<std::mutex> lock(cacheLock);
    cached = std::make_shared<const Index>(std::move(index));
    done_ = cached;
  }

  // Where a sorted chunk of names has got to; the heap puts the smallest name first.
  struct Head {
    std::size_t chunk, at;
  };
  struct Later {
    const Refresh* self = nullptr;
    bool operator()(const Head& a, const Head& b) const { return self->Name(a) > self->Name(b); }
  };
  const std::string& Name(const Head& h) const { return chunks_[h.chunk][h.at]; }
  Later ByName() const { return {this}; }

  // The smallest name is in the index: the next of its chunk takes its place.
  void Took() {
    std::pop_heap(heads_.begin(), heads_.end(), ByName());
    Head& h = heads_.back();
    if (++h.at < chunks_[h.chunk].size()) {
      std::push_heap(heads_.begin(), heads_.end(), ByName());
    } else {
      chunks_[h.chunk] = {};
      heads_.pop_back();
    }
  }

  // A listed entry, kept when it is a replay (shared.zrp aside).
  void Note(const std::filesystem::directory_entry& entry, std::vector<std::string>& names) {
    // By the path's own text: a hundred thousand names, and path's parts cost as much as
    // the listing.
    const std::string full = entry.path().string();
    const std::size_t slash = full.find_last_of("/\\");
    std::string_view name(full);
    if (slash != std::string::npos) name.remove_prefix(slash + 1);
    const std::string_view suffix(kReplaySuffix);
    std::error_code typeError;
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix ||
        name == "shared.zrp" || name.find('\n') != std::string_view::npos ||
        !entry.is_regular_file(typeError))
      return;
    names.emplace_back(name);
  }

  std::shared_ptr<const Index> done_;  // the index, once current
  std::int64_t folderTime_ = 0;
  std::string folder_;
  std::optional<Index> known_;  // what the index knew before
  bool settled_ = false;
  std::filesystem::directory_iterator listing_;
  bool listed_ = false;
  std::vector<std::vector<std::string>> chunks_;  // the folder's replays, a sorted chunk a slice
  std::vector<Head> heads_;                       // the names not yet in the index
  std::size_t knownAt_ = 0;  // the first of known_'s runs not passed yet
  Index index_;
  std::string lines_;  // index_'s lines, made as it grows
  bool changed_ = false;
  std::size_t read_ = 0, toRead_ = 0;
};

namespace {

// The index as the folder stands now, in one call.
std::shared_ptr<const Index> CurrentIndex(bool full) {
  StoreLook::Refresh refresh(full);
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  refresh.Advance(all, all);
  return refresh.Result();
}

std::int64_t FolderTicks() {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(kReplayFolder, ec);
  return ec ? 0 : Ticks(t);
}

// A run this process has just stored joins the index it knows, when that index saw the
// folder as it was just before: the title after the race need not list the folder again.
void NoteStored(const std::string& name, const Replay& run, std::int64_t folderBefore) {
  const std::lock_guard<std::mutex> lock(cacheLock);
  std::error_code ec;
  if (!cached || folderBefore == 0 || cached->listedTime != folderBefore ||
      cached->folder != std::filesystem::absolute(kReplayFolder, ec).string())
    return;
  Index index = *cached;
  const StoredRun summary = Summary(name, run);
  const auto at = std::lower_bound(index.runs.begin(), index.runs.end(), summary,
                                   [](const StoredRun& a, const StoredRun& b) {
                                     return a.name < b.name;
                                   });
  if (at != index.runs.end() && at->name == name) return;
  index.runs.insert(at, summary);
  const auto written = std::filesystem::last_write_time(
      std::filesystem::path(kReplayFolder) / name, ec);
  if (!ec) index.newest = std::max(index.newest, Ticks(written));
  index.folderTime = 0;  // just written: not settled
  index.listedTime = FolderTicks();
  index.own = true;  // what this process wrote last, so known whole
  WriteIndex(index);
  cached = std::make_shared<const Index>(std::move(index));
}

const StoredRun* BestOfKind(const Index& index, std::uint32_t dailyDate) {
  const StoredRun* best = nullptr;
  for (const StoredRun& run : index.runs)
    if (run.time >= 0 && run.dailyDate == dailyDate && (!best || BetterRun(run, *best)))
      best = &run;
  return best;
}

// The best run of a kind by the index, read from its file; `borne` is cleared when the file
// does not bear the index out.
std::optional<std::pair<std::string, Replay>> ReadBest(const Index& index,
                                                       std::uint32_t dailyDate, bool& borne) {
  const StoredRun* best = BestOfKind(index, dailyDate);
  if (!best) return std::nullopt;
  auto run = ReadRun(best->name);
  if (run && run->time == best->time && run->dailyDate == best->dailyDate &&
      run->riddenAt == best->riddenAt)
    return std::make_pair(best->name, std::move(*run));
  borne = false;
  return std::nullopt;
}

// The best run of a kind; an index its file does not bear out is rebuilt from every file
// before the second try.
std::optional<std::pair<std::string, Replay>> BestRun(std::uint32_t dailyDate) {
  for (bool full : {false, true}) {
    bool borne = true;
    auto best = ReadBest(*CurrentIndex(full), dailyDate, borne);
    if (borne) return best;
  }
  return std::nullopt;  // the folder changed while it was read
}

std::optional<Replay> SharedIfFresh(const Index& index) {
  std::error_code ec;
  const auto shared = std::filesystem::last_write_time(kSharedRun, ec);
  if (ec || index.newest > Ticks(shared)) return std::nullopt;  // none, or raced since
  std::string why;
  const auto bytes = ReadReplayFile(kSharedRun, &why);
  if (!bytes) return std::nullopt;
  return Decode(*bytes).replay;
}

}  // namespace

std::vector<StoredRun> StoredRuns() { return CurrentIndex(false)->runs; }

void ForgetStoredRuns() {
  const std::lock_guard<std::mutex> lock(cacheLock);
  cached.reset();
}

std::optional<Replay> BestStoredRun(std::uint32_t dailyDate) {
  auto best = BestRun(dailyDate);
  if (!best) return std::nullopt;
  return std::move(best->second);
}

std::string BestStoredRunName(std::uint32_t dailyDate) {
  const auto best = BestRun(dailyDate);
  return best ? best->first : std::string();
}

std::int32_t BestDailyTime(std::uint32_t date) {
  const auto best = BestStoredRun(date);
  return best && best->time < 36000 ? best->time : 36000;
}

std::optional<Replay> FreshSharedRun() { return SharedIfFresh(*CurrentIndex(false)); }

StoreLook::StoreLook(std::uint32_t today)
    : today_(today), refresh_(std::make_unique<Refresh>(false)) {}

StoreLook::~StoreLook() = default;

bool StoreLook::Advance(std::size_t entries, std::size_t files) {
  if (runs_) return true;
  if (!refresh_->Advance(entries, files)) return false;
  const auto index = refresh_->Result();
  TitleRuns runs;
  bool borne = true;
  runs.shared = SharedIfFresh(*index);
  if (auto best = ReadBest(*index, 0, borne)) runs.best = std::move(best->second);
  if (auto daily = ReadBest(*index, today_, borne)) runs.daily = std::move(daily->second);
  if (!borne && !full_) {  // every file read again, whatever the index says
    full_ = true;
    refresh_ = std::make_unique<Refresh>(true);
    return false;
  }
  runs_ = std::move(runs);
  return true;
}

std::size_t StoreLook::Read() const { return refresh_->Read(); }
std::size_t StoreLook::ToRead() const { return refresh_->ToRead(); }

TitleRuns LookAtStoredRuns(std::uint32_t today) {
  StoreLook look(today);
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  while (!look.Advance(all, all)) {
  }
  return std::move(look.Runs());
}

}  // namespace replay

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// For the page's "Copy the link of my best run": the file R would play, by the store's own
// rule (BetterRun), as a name in the replays folder; "" when none is stored.
extern "C" EMSCRIPTEN_KEEPALIVE const char* zorvan_best_run_name() {
  static std::string name;
  name = replay::BestStoredRunName(0);
  return name.c_str();
}
#endif
