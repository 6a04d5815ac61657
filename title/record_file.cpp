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

bool AppendRecord(std::int32_t frames) {
  using namespace record_io;
  const File file = OpenForAppending(kRecordFile);
  if (file == kNoFile) return false;
  // A record appended after a last line without its line break would fuse with it.
  const std::int64_t length = Length(file);
  const int last = length > 0 ? ByteAt(file, length - 1) : '\n';
  const std::string line =
      (last >= 0 && last != '\n' ? "\n" : "") + std::to_string(frames) + "\n";
  bool ok = Append(file, line.data(), line.size()) == line.size();
  ok = Sync(file) && ok;  // a crash right after the finish must keep the record
  Close(file);
  return ok;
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
  while (text.size() < kMaxRead) {
    const std::ptrdiff_t n =
        record_io::Read(file, buffer, std::min(sizeof buffer, kMaxRead - text.size()));
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  record_io::Close(file);
  if (text.size() == kMaxRead) {
    // The bound may cut a number short; what was cut is not read.
    std::size_t end = text.size();
    while (end > 0 && !IsSpace(text[end - 1])) --end;
    text.resize(end);
  }
  return BestTimeIn(text.data(), text.size());
}

SceneFunc RecordScene() {
  if (!AppendRecord(raceFrames))
    std::fprintf(stderr, "zorvan: could not store the race time %d in %s: %s\n",
                 static_cast<int>(raceFrames), kRecordFile, record_io::LastFailure().c_str());
  return TitleScene;
}
