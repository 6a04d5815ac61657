#include "title/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/game_state.h"
#include "shell/scenes.h"

namespace {

constexpr const char* kRecordFile = "time.txt";
// A record is a handful of bytes; anything past this is not a file the game wrote, and
// reading it every title frame would stall the screen.
constexpr std::size_t kMaxRead = 8u << 20;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Opens without blocking (a FIFO of that name must not hang the game) and keeps only
// regular files.
int OpenRegular(const char* path, int flags) {
  const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// A record appended after a last line without its line break would fuse with it.
bool EndsWithoutLineBreak(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  return pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

bool AppendRecord(std::int32_t frames) {
  const int fd = OpenRegular(kRecordFile, O_RDWR | O_CREAT | O_APPEND);
  if (fd < 0) return false;
  const std::string line =
      (EndsWithoutLineBreak(fd) ? "\n" : "") + std::to_string(frames) + "\n";
  bool ok = WriteAll(fd, line.data(), line.size());
  ok = fsync(fd) == 0 && ok;  // a crash right after the finish must keep the record
  ok = close(fd) == 0 && ok;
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
  const int fd = OpenRegular(kRecordFile, O_RDONLY);
  if (fd < 0) return kNoRecord;
  std::string text;
  char buffer[16384];
  while (text.size() < kMaxRead) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, kMaxRead - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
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
                 static_cast<int>(raceFrames), kRecordFile, std::strerror(errno));
  return TitleScene;
}
