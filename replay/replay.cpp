/*
 * Encodes a Replay as a 16-byte header, a body of little-endian fields and a CRC-32 of both, and
 * decodes such files with a one-line refusal naming a Problem. Writer appends fields to one
 * string. Reader takes them back off a view of the body, bounded, and keeps the line for the first
 * read that runs out. Decode checks the outer shape first, in this order: size, magic, versions,
 * length, then the sum. After that it reads the body and holds every field to the bounds in
 * replay.h, and the key runs and check values must fill the body exactly.
 */
#include "replay/replay.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace replay {

namespace {

constexpr char kMagic[8] = {'Z', 'O', 'R', 'V', 'A', 'N', 'R', 'P'};
// Laid out 8 + 2 + 2 + 4: the versions sit at offsets 8 and 10, the body length at 12.
constexpr std::size_t kHeaderBytes = 16;  // magic, versions, body length
constexpr std::size_t kSumBytes = 4;
constexpr std::size_t kMaxText = 32;  // version and platform names

// CRC-32 as PNG and zip have it.
std::uint32_t Crc32(std::string_view bytes) {
  uLong c = crc32(0L, Z_NULL, 0);
  // zlib takes a length of uInt; a replay is far shorter, but the loop keeps that true.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    c = crc32(c, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(c);
}

// Every multi-byte integer goes out lowest byte first.
class Writer {
 public:
  void U8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v) { Le(v, 2); }
  void U32(std::uint32_t v) { Le(v, 4); }
  void U64(std::uint64_t v) { Le(v, 8); }
  // Seven bits a byte, low bits first, high bit set on every byte but the last: 801 (100 frames
  // with keys 1, as Encode packs a run) is written 0xA1 0x06, since 801 & 0x7f is 0x21 and 801 >>
  // 7 is 6.
  void Varint(std::uint64_t v) {
    while (v >= 0x80) {
      U8(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    U8(static_cast<std::uint8_t>(v));
  }
  // One length byte, then the text cut to kMaxText bytes, so a 40-byte platform name is stored as
  // its first 32.
  void Text(const std::string& s) {
    const std::size_t n = std::min(s.size(), kMaxText);
    U8(static_cast<std::uint8_t>(n));
    out_.append(s, 0, n);
  }
  std::string& Bytes() { return out_; }

 private:
  void Le(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) U8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  std::string out_;
};

// Reads the body; every read is bounded, and the first one that runs out names its field.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool U8(std::uint8_t& v, const char* field) {
    std::uint64_t w;
    if (!Le(w, 1, field)) return false;
    v = static_cast<std::uint8_t>(w);
    return true;
  }
  bool U16(std::uint16_t& v, const char* field) {
    std::uint64_t w;
    if (!Le(w, 2, field)) return false;
    v = static_cast<std::uint16_t>(w);
    return true;
  }
  bool U32(std::uint32_t& v, const char* field) {
    std::uint64_t w;
    if (!Le(w, 4, field)) return false;
    v = static_cast<std::uint32_t>(w);
    return true;
  }
  bool U64(std::uint64_t& v, const char* field) { return Le(v, 8, field); }
  // Takes at most five bytes (35 bits): a fifth byte that still has its high bit set is refused
  // rather than read on.
  bool Varint(std::uint64_t& v, const char* field) {
    v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      std::uint8_t b;
      if (!U8(b, field)) return false;
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return Fail(std::string("invalid ") + field + ": a number longer than five bytes");
  }
  // A length over 32 is refused before it is set against what is left, so the line names the real
  // cause.
  bool Text(std::string& s, const char* field) {
    std::uint8_t n;
    if (!U8(n, field)) return false;
    if (n > kMaxText) return Fail(std::string("invalid ") + field + ": longer than 32 bytes");
    if (bytes_.size() - at_ < n) return Short(field);
    s.assign(bytes_.substr(at_, n));
    at_ += n;
    return true;
  }
  bool Fail(std::string why) {
    why_ = std::move(why);
    return false;
  }
  // Decode uses this to bound the run count and to demand that the check values fill the rest
  // exactly.
  std::size_t Left() const { return bytes_.size() - at_; }
  const std::string& Why() const { return why_; }

 private:
  bool Le(std::uint64_t& v, int n, const char* field) {
    if (bytes_.size() - at_ < static_cast<std::size_t>(n)) return Short(field);
    v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + i])) << (8 * i);
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  bool Short(const char* field) {
    return Fail(std::string("invalid: its ") + field + " runs past the length it states");
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  std::string why_;
};

std::uint32_t ReadLe(std::string_view bytes, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

Decoded Refuse(Problem problem, std::string why, std::uint16_t rules = 0) {
  Decoded d;
  d.problem = problem;
  d.why = std::move(why);
  d.rulesVersion = rules;
  return d;
}

}  // namespace

// Splits yyyymmdd and lets chrono judge the date: 20260230 fails, as February has no 30th.
// chrono's years run past 9999, so the upper bound is kept by hand.
bool ValidDailyDate(std::uint32_t date) {
  const std::chrono::year_month_day day{std::chrono::year(static_cast<int>(date / 10000)),
                                        std::chrono::month(date / 100 % 100),
                                        std::chrono::day(date % 100)};
  return day.ok() && date >= kFirstDailyDate && date <= 99991231;
}

// The line for a daily date the reader refuses: the date as written, and why.
static std::string DateRefusal(std::uint32_t date) {
  if (date == 0) return "invalid date: a daily race without its date";
  char shown[32];
  std::snprintf(shown, sizeof shown, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  const std::chrono::year_month_day day{std::chrono::year(static_cast<int>(date / 10000)),
                                        std::chrono::month(date / 100 % 100),
                                        std::chrono::day(date % 100)};
  // The same tests as ValidDailyDate, so a date left after them is a real one before
  // kFirstDailyDate: 20251231 is shown as 2025-12-31.
  if (!day.ok() || date > 99991231) return std::string("invalid date: ") + shown + " is not in the calendar";
  return std::string("invalid date: ") + shown + ", before the first daily race (2026-01-01)";
}

bool ValidRidingTime(std::int64_t seconds) {
  return seconds >= kFirstRidingTime && seconds <= kLastRidingTime;
}

// Summed in 64 bits, so runs totalling more than 2^32 frames do not wrap.
std::uint64_t RunFrames(const std::vector<KeyRun>& runs) {
  std::uint64_t total = 0;
  for (const KeyRun& run : runs) total += run.frames;
  return total;
}

// The body is built first, because its length goes in the header ahead of it; the field order here
// must match Decode's reads one for one.
std::string Encode(const Replay& r) {
  Writer body;
  body.U32(r.seed);
  body.U64(r.skip);
  for (std::int8_t c : r.counters) body.U8(static_cast<std::uint8_t>(c));
  // The race kind is not kept in Replay but derived: 1 whenever dailyDate is set.
  body.U8(r.dailyDate != 0 ? 1 : 0);
  body.U32(r.dailyDate);
  // A negative time keeps its two's-complement bits; Decode casts them back before refusing it.
  body.U32(static_cast<std::uint32_t>(r.time));
  body.U32(r.frames);
  body.U64(static_cast<std::uint64_t>(r.riddenAt));
  body.Text(r.gameVersion);
  body.Text(r.platform);
  body.Varint(r.runs.size());
  // Each run packs its frames above three key bits, so keys must fit in three bits: 5 frames with
  // keys 2 is 5 << 3 | 2 = 42, one byte.
  for (const KeyRun& run : r.runs) body.Varint(static_cast<std::uint64_t>(run.frames) << 3 | run.keys);
  for (std::uint16_t check : r.checks) body.U16(check);

  Writer file;
  for (char c : kMagic) file.U8(static_cast<std::uint8_t>(c));
  file.U16(kFormatVersion);
  file.U16(kRulesVersion);
  file.U32(static_cast<std::uint32_t>(body.Bytes().size()));
  file.Bytes() += body.Bytes();
  // The sum covers the header and the body, everything before it.
  file.U32(Crc32(file.Bytes()));
  return std::move(file.Bytes());
}

Decoded Decode(std::string_view bytes) {
  // The checks go from cheapest and outermost inward, so a file gets the refusal for the first
  // thing wrong with it.
  if (bytes.empty()) return Refuse(Problem::kEmpty, "empty file");
  if (bytes.size() > kMaxFileBytes)
    return Refuse(Problem::kTooLarge,
                  "too large to be a replay (" + std::to_string(bytes.size()) + " bytes)");
  // Only as much magic as the file has is compared, so a 5-byte file that starts like a replay is
  // refused as cut short rather than as foreign.
  const std::size_t magicSeen = std::min(bytes.size(), sizeof kMagic);
  if (std::memcmp(bytes.data(), kMagic, magicSeen) != 0)
    return Refuse(Problem::kForeign, "not a Zorvan replay");
  const auto cut = [&](std::size_t needed) {
    return Refuse(Problem::kTruncated, "cut short: " + std::to_string(bytes.size()) +
                                           " of " + std::to_string(needed) + " bytes");
  };
  // Twelve bytes reach both versions, so a short file of another version is refused for its
  // version first.
  if (bytes.size() < 12) return cut(kHeaderBytes);
  const std::uint16_t format = static_cast<std::uint16_t>(ReadLe(bytes, 8, 2));
  const std::uint16_t rules = static_cast<std::uint16_t>(ReadLe(bytes, 10, 2));
  if (format > kFormatVersion)
    return Refuse(Problem::kNewerFormat, "format version " + std::to_string(format) +
                                             " is newer than this program's " +
                                             std::to_string(kFormatVersion), rules);
  if (format < 1)
    return Refuse(Problem::kUnknownFormat, "unknown format version " + std::to_string(format),
                  rules);
  // Older rules are refused as well as newer ones, since a race under other rules would not re-run
  // the same.
  if (rules != kRulesVersion)
    return Refuse(Problem::kOtherRules, "ridden under rules version " + std::to_string(rules) +
                                            "; this program keeps rules version " +
                                            std::to_string(kRulesVersion), rules);
  if (bytes.size() < kHeaderBytes) return cut(kHeaderBytes);
  const std::uint64_t bodyBytes = ReadLe(bytes, 12, 4);
  // In 64 bits: with a 100-byte body the file must be exactly 16 + 100 + 4 = 120 bytes, with
  // nothing shorter and nothing after.
  const std::uint64_t whole = kHeaderBytes + bodyBytes + kSumBytes;
  if (bytes.size() < whole) return cut(static_cast<std::size_t>(whole));
  if (bytes.size() > whole)
    return Refuse(Problem::kTrailing,
                  std::to_string(bytes.size() - whole) +
                      (bytes.size() - whole == 1 ? " byte" : " bytes") + " after its end",
                  rules);
  const std::size_t sumAt = static_cast<std::size_t>(kHeaderBytes + bodyBytes);
  if (Crc32(bytes.substr(0, sumAt)) != ReadLe(bytes, sumAt, 4))
    return Refuse(Problem::kDamaged, "damaged: its check sum does not match", rules);

  Replay r;
  // The Reader sees only the body, so each field read is bounded by the stated length rather than
  // by the file.
  Reader in(bytes.substr(kHeaderBytes, static_cast<std::size_t>(bodyBytes)));
  std::uint8_t u8 = 0, kind = 0;
  std::uint32_t time = 0;
  std::uint64_t ridden = 0, runCount = 0;
  const auto invalid = [&](const std::string& why) {
    return Refuse(Problem::kInvalid, why.empty() ? in.Why() : why, rules);
  };
  // Every field is read in file order before any value is checked, so a short body is named before
  // a bad value.
  if (!in.U32(r.seed, "seed") || !in.U64(r.skip, "skip")) return invalid("");
  for (std::int8_t& c : r.counters) {
    if (!in.U8(u8, "key counters")) return invalid("");
    c = static_cast<std::int8_t>(u8);
  }
  if (!in.U8(kind, "race kind") || !in.U32(r.dailyDate, "date") || !in.U32(time, "time") ||
      !in.U32(r.frames, "frame count") || !in.U64(ridden, "riding time") ||
      !in.Text(r.gameVersion, "game version") || !in.Text(r.platform, "platform") ||
      !in.Varint(runCount, "key run count"))
    return invalid("");
  r.time = static_cast<std::int32_t>(time);
  r.riddenAt = static_cast<std::int64_t>(ridden);
  if (r.skip > kMaxSkip)
    return invalid("invalid skip: " + std::to_string(r.skip) + " is over the limit of " +
                   std::to_string(kMaxSkip));
  if (kind > 1) return invalid("invalid race kind: " + std::to_string(kind) + " (0 classic, 1 daily)");
  // A classic race must carry date 0, so the kind and the date cannot disagree.
  if (kind == 0 && r.dailyDate != 0)
    return invalid("invalid date: a classic race with the daily date " + std::to_string(r.dailyDate));
  if (kind == 1 && !ValidDailyDate(r.dailyDate)) return invalid(DateRefusal(r.dailyDate));
  if (!ValidRidingTime(r.riddenAt))
    return invalid("invalid riding time: " + std::to_string(r.riddenAt) +
                   " seconds since 1970 (0 to " + std::to_string(kLastRidingTime) + ")");
  if (r.frames == 0 || r.frames > kMaxFrames)
    return invalid("invalid frame count: " + std::to_string(r.frames) + " (1 to " +
                   std::to_string(kMaxFrames) + ")");
  // The time counts frames within the race, so it lies in 0 .. frames - 1.
  if (r.time < 0 || static_cast<std::uint32_t>(r.time) >= r.frames)
    return invalid("invalid time: " + std::to_string(time) + " frames in a race of " +
                   std::to_string(r.frames));
  // Each run covers at least one frame, so more runs than frames can never add up.
  if (runCount == 0 || runCount > r.frames)
    return invalid("invalid key run count: " + std::to_string(runCount) + " for " +
                   std::to_string(r.frames) + " frames");
  // Each run takes at least one byte, so a count the body cannot hold is refused before
  // anything is allocated for it.
  if (runCount > in.Left()) return invalid("invalid: its key runs run past the length it states");
  r.runs.reserve(static_cast<std::size_t>(runCount));
  std::uint64_t covered = 0;
  for (std::uint64_t i = 0; i < runCount; ++i) {
    std::uint64_t v;
    if (!in.Varint(v, "key runs")) return invalid("");
    // Undoes Encode's packing: 42 gives 5 frames and keys 2; v >> 3 fits 32 bits because Varint
    // stops at 35.
    const KeyRun run{static_cast<std::uint32_t>(v >> 3), static_cast<std::uint8_t>(v & 7)};
    covered += v >> 3;
    // Checked run by run, so the loop stops as soon as the runs overshoot; a zero-frame run is
    // refused outright.
    if (run.frames == 0 || covered > r.frames)
      return invalid("invalid key runs: they do not cover the race's " +
                     std::to_string(r.frames) + " frames");
    r.runs.push_back(run);
  }
  if (covered != r.frames)
    return invalid("invalid key runs: they cover " + std::to_string(covered) + " of the race's " +
                   std::to_string(r.frames) + " frames");
  // One check for each full 60 frames: 125 frames hold 2 checks, 4 bytes, and the body must end
  // exactly there.
  const std::uint32_t checkCount = r.frames / kFramesPerCheck;
  if (in.Left() != static_cast<std::size_t>(checkCount) * 2)
    return invalid("invalid: " + std::to_string(in.Left()) + " bytes of check values where " +
                   std::to_string(checkCount * 2) + " belong");
  r.checks.resize(checkCount);
  // Left() was just checked against the count, so each of these reads succeeds.
  for (std::uint16_t& check : r.checks) in.U16(check, "check values");

  // On success problem stays kNone and why stays empty.
  Decoded d;
  d.replay = std::move(r);
  d.rulesVersion = rules;
  return d;
}

}  // namespace replay
