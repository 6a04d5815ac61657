#include "title/record_file.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "shell/game_state.h"
#include "shell/scenes.h"
#include "title/record_io.h"

namespace {

constexpr const char* kRecordFile = "time.txt";
// A record is a handful of bytes; anything past this is not a file the game wrote, and
// reading it every title frame would stall the screen.
constexpr std::size_t kMaxRead = 8u << 20;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where a record ended up, for the player's message.
enum class Stored { kWhole, kWholeUnsynced, kNothing, kPart };

struct AppendOutcome {
  Stored stored;
  std::string failure;  // the system's word on what went wrong
};

// Appends one record whole or not at all: a short write (a full disk) is cut back to the
// length the file had, so no partial number can become the best time.
AppendOutcome AppendRecord(std::int32_t frames) {
  using namespace record_io;
  const File file = OpenForAppending(kRecordFile);
  if (file == kNoFile) return {Stored::kNothing, LastFailure()};
  const std::int64_t length = Length(file);
  if (length < 0) {
    AppendOutcome outcome{Stored::kNothing, LastFailure()};
    Close(file);
    return outcome;
  }
  // A record appended after a last line without its line break would fuse with it; in a
  // file that may only be written, the last byte is unknown and the record goes on as is.
  const int last = length > 0 ? ByteAt(file, length - 1) : '\n';
  const std::string line =
      (last >= 0 && last != '\n' ? "\n" : "") + std::to_string(frames) + "\n";
  AppendOutcome outcome{Stored::kWhole, {}};
  const std::size_t written = Append(file, line.data(), line.size());
  if (written < line.size()) {
    outcome = {Stored::kNothing, LastFailure()};
    if (written > 0 && !Truncate(file, length)) outcome.stored = Stored::kPart;
  } else if (!Sync(file)) {  // a crash right after the finish must keep the record
    outcome = {Stored::kWholeUnsynced, LastFailure()};
  }
  Close(file);
  return outcome;
}

// The best time the reading rules give for a record file's text.
std::int32_t BestTimeIn(const char* text, std::size_t length) {
  std::int32_t best = kNoRecord;
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < length && IsSpace(text[i])) ++i;
  };
  for (;;) {
    skipSpace();
    std::size_t j = i;
    const bool negative = j < length && text[j] == '-';
    if (j < length && (text[j] == '+' || text[j] == '-')) ++j;
    if (j >= length || !IsDigit(text[j])) break;
    std::int64_t value = 0;
    bool inRange = true;
    for (; j < length && IsDigit(text[j]); ++j) {
      value = value * 10 + (text[j] - '0');
      if (value > 2147483648LL) {
        inRange = false;
        break;
      }
    }
    if (negative) value = -value;
    if (!inRange || value > 2147483647LL) break;
    i = j;
    best = std::min(best, static_cast<std::int32_t>(value));
  }
  return best;
}

}  // namespace

std::int32_t ReadBestTime() {
  const record_io::File file = record_io::OpenForReading(kRecordFile);
  if (file == record_io::kNoFile) return kNoRecord;
  std::string text;
  char buffer[16384];
  bool failed = false;
  // One byte past the bound tells whether a number runs on across it.
  while (text.size() <= kMaxRead) {
    const std::ptrdiff_t n =
        record_io::Read(file, buffer, std::min(sizeof buffer, kMaxRead + 1 - text.size()));
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  record_io::Close(file);
  // A number that the bound or a failed read cuts short is not read; one that ends right
  // at the bound is whole.
  const bool runsOn = failed || (text.size() > kMaxRead && IsDigit(text[kMaxRead]));
  text.resize(std::min(text.size(), kMaxRead));
  if (runsOn) {
    while (!text.empty() && IsDigit(text.back())) text.pop_back();
  }
  return BestTimeIn(text.data(), text.size());
}

SceneFunc RecordScene() {
  const AppendOutcome outcome = AppendRecord(raceFrames);
  struct Words {
    const char* before;
    const char* after;
  } words{};
  switch (outcome.stored) {
    case Stored::kWhole: return TitleScene;
    case Stored::kWholeUnsynced: words = {"is stored in", ", but may not be on the disk"}; break;
    case Stored::kNothing: words = {"was not stored in", ""}; break;
    case Stored::kPart: words = {"was not stored in", ", and part of it is left there"}; break;
  }
  std::fprintf(stderr, "zorvan: the race time %d %s %s%s: %s\n", static_cast<int>(raceFrames),
               words.before, kRecordFile, words.after, outcome.failure.c_str());
  return TitleScene;
}
