#include "records/record_file.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/system.h"

namespace {

// A record is a handful of bytes; anything past this is not a file the game wrote, and
// reading it every title frame would stall the screen.
constexpr std::size_t kMaxRead = 8u << 20;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The reading rules over a file's text as it arrives, piece by piece: a number may
// straddle two pieces.
class RecordReader {
 public:
  bool Reading() const { return state_ != State::kStopped; }

  void Feed(const char* text, std::size_t length) {
    const char* p = text;
    const char* const end = text + length;
    while (p < end) {
      switch (state_) {
        case State::kSpace:
          while (p < end && IsSpace(*p)) ++p;
          if (p == end) return;
          negative_ = *p == '-';
          value_ = 0;
          if (*p == '+' || *p == '-') {
            state_ = State::kSign;
            ++p;
          } else {
            state_ = IsDigit(*p) ? State::kDigits : State::kStopped;
          }
          break;
        case State::kSign:  // a sign without digits stops reading
          state_ = IsDigit(*p) ? State::kDigits : State::kStopped;
          break;
        case State::kDigits: {
          std::int64_t value = value_;  // a local: the text's bytes may alias any member
          for (; p < end && IsDigit(*p); ++p) {
            value = value * 10 + (*p - '0');
            if (value > 2147483648LL) {  // outside 32 bits even with a minus sign
              state_ = State::kStopped;
              return;
            }
          }
          value_ = value;
          if (p < end) EndNumber();
          break;
        }
        case State::kStopped:
          return;
      }
    }
  }

  // The best time once the text has ended; `cut` says the text ended inside a number
  // whose rest is unknown, which then does not count.
  std::int32_t Finish(bool cut) {
    if (state_ == State::kDigits && !cut) EndNumber();
    return best_;
  }

 private:
  enum class State { kSpace, kSign, kDigits, kStopped };

  void EndNumber() {
    const std::int64_t value = negative_ ? -value_ : value_;
    if (value > 2147483647LL) {
      state_ = State::kStopped;
      return;
    }
    best_ = std::min(best_, static_cast<std::int32_t>(value));
    state_ = State::kSpace;
  }

  State state_ = State::kSpace;
  bool negative_ = false;
  std::int64_t value_ = 0;  // the digits so far, without the sign
  std::int32_t best_ = kNoRecord;
};

}  // namespace

std::int32_t ReadBestTime() {
  const record_io::File file = record_io::OpenForReading(kRecordFile);
  if (file == record_io::kNoFile) return kNoRecord;
  // The title reads the file every frame: one buffer on the stack, nothing allocated.
  char buffer[16384];
  RecordReader reader;
  std::size_t total = 0;
  // A number that the bound or a failed read cuts short is not read; one that ends right
  // at the bound is whole. One byte past the bound tells which.
  bool cut = false;
  while (total <= kMaxRead && reader.Reading()) {
    const std::ptrdiff_t n =
        record_io::Read(file, buffer, std::min(sizeof buffer, kMaxRead + 1 - total));
    if (n <= 0) {
      cut = n < 0;
      break;
    }
    const std::size_t inBound = std::min(static_cast<std::size_t>(n), kMaxRead - total);
    reader.Feed(buffer, inBound);
    if (inBound < static_cast<std::size_t>(n)) cut = IsDigit(buffer[inBound]);
    total += static_cast<std::size_t>(n);
  }
  record_io::Close(file);
  return reader.Finish(cut);
}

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

