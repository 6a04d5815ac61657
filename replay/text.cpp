/*
 * Turns a replay into a line-per-field text and back again. ShowText writes the header fields in a
 * fixed order, then one "COUNT KEYS" line per key run. ParseText accepts the fields in any order,
 * along with blank lines, # comment lines, CRLF endings and a leading byte-order mark. It rejects
 * repeated or unknown fields and checks each value as it reads it. Once every line is read, it
 * supplies or checks seed and skip and compares any given frames and checks with what the key
 * lines add up to. Every error is reported as a message, mostly prefixed with its line number.
 */
#include "replay/text.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>

#include "replay/engine.h"
#include "replay/store.h"

namespace replay {

namespace {

// Letters come out in the order L, R, S, the only order ParseText accepts, so kLeft|kSpace gives
// "LS" and no keys gives "-".
std::string KeysText(std::uint8_t keys) {
  std::string s;
  if (keys & kLeft) s += 'L';
  if (keys & kRight) s += 'R';
  if (keys & kSpace) s += 'S';
  return s.empty() ? "-" : s;
}

// Names as the file holds them are anyone's bytes: one printable line each.
std::string Printable(const std::string& s) {
  // Only bytes 0x21 to 0x7e are kept, and everything else, space included, becomes '?'. The value
  // therefore stays a single word that ParseText reads back as one value, and an empty name is
  // written as "-".
  std::string out;
  for (unsigned char c : s) out += c >= 0x21 && c < 0x7f ? static_cast<char>(c) : '?';
  return out.empty() ? "-" : out;
}

// The whole word must convert, so "12x" fails, and so does a value out of T's range or a leading
// '+', which from_chars does not take.
template <typename T>
bool Number(std::string_view word, T& value) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc{} && end == word.data() + word.size();
}

// A real calendar date, "yyyy-mm-dd", as the number yyyymmdd.
bool ParseDate(const std::string& word, std::uint32_t& date) {
  // The digit positions are checked first, then the calendar: "2024-02-30" passes the digit checks
  // but fails ok(). "2024-03-05" gives 20240305.
  unsigned y = 0, m = 0, d = 0;
  if (word.size() != 10 || word[4] != '-' || word[7] != '-' ||
      !Number(std::string_view(word).substr(0, 4), y) ||
      !Number(std::string_view(word).substr(5, 2), m) ||
      !Number(std::string_view(word).substr(8, 2), d))
    return false;
  const std::chrono::year_month_day day{std::chrono::year(static_cast<int>(y)),
                                        std::chrono::month(m), std::chrono::day(d)};
  if (!day.ok()) return false;
  date = y * 10000 + m * 100 + d;
  return true;
}

// "yyyy-mm-ddThh:mm:ssZ" back to seconds since 1970, within the riding times a file holds.
bool ParseStamp(const std::string& word, std::int64_t& seconds) {
  // The seconds are the day's midnight plus the clock time, so "1970-01-02T01:00:00Z" gives 86400
  // + 3600 = 90000. Whether that is an accepted riding time is left to ValidRidingTime.
  std::uint32_t date = 0;
  int h = 0, mi = 0, s = 0;
  if (word.size() != 20 || word[10] != 'T' || word[19] != 'Z' ||
      !ParseDate(word.substr(0, 10), date) ||
      !Number(std::string_view(word).substr(11, 2), h) ||
      !Number(std::string_view(word).substr(14, 2), mi) ||
      !Number(std::string_view(word).substr(17, 2), s) || h > 23 || mi > 59 || s > 59)
    return false;
  seconds = *DayStart(date) + h * 3600 + mi * 60 + s;  // the date has been checked
  return ValidRidingTime(seconds);
}

}  // namespace

// The date is split by division, so 20240305 prints as "2024-03-05".
std::string DateText(std::uint32_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  return text;
}

// A dailyDate of 0 is written as "race classic". The int{} casts print the int8 counters as
// numbers, not as characters.
std::string ShowText(const Replay& r) {
  std::ostringstream out;
  out << "format " << kFormatVersion << "\n"
      << "rules " << kRulesVersion << "\n"
      << "race " << (r.dailyDate != 0 ? "daily " + DateText(r.dailyDate) : "classic") << "\n"
      << "seed " << r.seed << "\n"
      << "skip " << r.skip << "\n"
      << "counters " << int{r.counters[0]} << " " << int{r.counters[1]} << " "
      << int{r.counters[2]} << "\n"
      << "frames " << r.frames << "\n"
      << "time " << r.time << "\n"
      << "checks " << r.checks.size() << "\n"
      << "ridden " << UtcStamp(r.riddenAt) << "\n"
      << "version " << Printable(r.gameVersion) << "\n"
      << "platform " << Printable(r.platform) << "\n";
  // Two runs with the same keys written one after the other are merged into one run when the text
  // is parsed again.
  for (const KeyRun& run : r.runs) out << run.frames << " " << KeysText(run.keys) << "\n";
  return out.str();
}

// The race, seed, skip, counters, version, platform and key runs go into the Replay. The time and
// whether a ridden line was present are returned beside it, and the time is not checked against
// the keys here.
Parsed ParseText(const std::string& source) {
  Replay r;
  Parsed parsed;
  std::uint64_t frames = 0;
  std::map<std::string, int> seen;  // each field's line
  // These are compared with the key lines only after every line has been read, since the key lines
  // may come later.
  std::optional<std::uint64_t> givenFrames, givenChecks;
  std::string_view text = source;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // an editor's byte-order mark
  int number = 0;
  // Builds a failed Parsed whose message names the line being read when the error is found.
  const auto wrong = [&](const std::string& why) {
    return Parsed{std::nullopt, "line " + std::to_string(number) + ": " + why, false, {}};
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    // A last line with no newline is taken whole, which empties the text and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string name;
    // Skipped lines still advance `number`, so error messages match the editor's line numbers.
    if (!(words >> name) || name[0] == '#') continue;
    std::vector<std::string> values;
    for (std::string w; words >> w;) values.push_back(w);
    const auto one = [&](auto& value) { return values.size() == 1 && Number(values[0], value); };
    // A first word made of a digit, or a sign followed by a digit, marks a key line. "-" on its
    // own is not one, and "-5" is one that then fails because a count cannot be negative.
    const bool keyLine = (name[0] >= '0' && name[0] <= '9') ||
                         (name.size() > 1 && (name[0] == '-' || name[0] == '+') &&
                          name[1] >= '0' && name[1] <= '9');
    if (!keyLine) {
      // Only field lines are recorded, so key lines may repeat while a field given twice is
      // refused with both line numbers.
      const auto [at, fresh] = seen.emplace(name, number);
      if (!fresh)
        return wrong(name + " is given twice, here and on line " + std::to_string(at->second));
    }
    if (keyLine) {
      std::uint32_t count = 0;
      if (!Number(name, count) || count == 0 || count > kMaxFrames || values.size() != 1)
        return wrong("a key line is COUNT KEYS, with a count from 1 to " +
                     std::to_string(kMaxFrames));
      const std::string& k = values[0];
      std::uint8_t keys = 0;
      if (k != "-") {
        std::size_t at = 0;
        // Each letter is optional but must come in order: "LS" is read in full, while "SL" and
        // "LL" stop early and fail the check that follows.
        for (const auto& [letter, bit] : {std::pair{'L', kLeft}, {'R', kRight}, {'S', kSpace}})
          if (at < k.size() && k[at] == letter) {
            keys |= bit;
            ++at;
          }
        if (at != k.size() || k.empty())
          return wrong("keys are L, R and S in that order, or - for none: " + k);
      }
      // The total is checked after each run is added, and each count is at most kMaxFrames, so the
      // 64-bit sum cannot wrap.
      frames += count;
      if (frames > kMaxFrames)
        return wrong("the keys run past " + std::to_string(kMaxFrames) + " frames");
      if (!r.runs.empty() && r.runs.back().keys == keys)
        r.runs.back().frames += count;
      else
        r.runs.push_back({count, keys});
    } else if (name == "seed") {
      if (!one(r.seed)) return wrong("seed takes a number from 0 to 4294967295");
    } else if (name == "skip") {
      if (!one(r.skip) || r.skip > kMaxSkip)
        return wrong("skip takes a number from 0 to " + std::to_string(kMaxSkip));
    } else if (name == "counters") {
      // The counters are read as int and range-checked before narrowing, so "200" gets a message
      // instead of wrapping.
      int c[3];
      if (values.size() != 3 || !Number(values[0], c[0]) || !Number(values[1], c[1]) ||
          !Number(values[2], c[2]))
        return wrong("counters takes three numbers from -128 to 127");
      for (int i = 0; i < 3; ++i) {
        if (c[i] < -128 || c[i] > 127) return wrong("counters takes three numbers from -128 to 127");
        r.counters[i] = static_cast<std::int8_t>(c[i]);
      }
    } else if (name == "race") {
      if (values.size() == 1 && values[0] == "classic") {
        r.dailyDate = 0;
      } else if (values.size() != 2 || values[0] != "daily" || !ParseDate(values[1], r.dailyDate) ||
                 !ValidDailyDate(r.dailyDate)) {
        return wrong("race is classic, or daily YYYY-MM-DD: a calendar date from " +
                     DateText(kFirstDailyDate) + " on");
      }
    } else if (name == "ridden") {
      if (values.size() != 1 || !ParseStamp(values[0], r.riddenAt))
        return wrong("ridden takes a time as YYYY-MM-DDThh:mm:ssZ, from 1970-01-01T00:00:00Z "
                     "to 9999-12-31T23:59:59Z");
      parsed.ridden = true;
    } else if (name == "version" || name == "platform") {
      // The limit is in bytes, and any bytes within it are accepted.
      if (values.size() != 1 || values[0].size() > 32)
        return wrong(name + " takes one word of at most 32 bytes");
      (name == "version" ? r.gameVersion : r.platform) = values[0];
    } else if (name == "rules") {
      std::uint32_t rules = 0;
      if (!one(rules) || rules != kRulesVersion)
        return wrong("this program keeps rules version " + std::to_string(kRulesVersion));
    } else if (name == "format") {
      std::uint32_t format = 0;
      if (!one(format) || format != kFormatVersion)
        return wrong("this program writes format version " + std::to_string(kFormatVersion));
    } else if (name == "frames" || name == "checks") {
      // Computed again from the keys; given, they must be what the keys make.
      std::uint64_t value = 0;
      if (!one(value)) return wrong(name + " takes a number");
      (name == "frames" ? givenFrames : givenChecks) = value;
    } else if (name == "time") {
      std::int32_t value = 0;
      if (!one(value) || value < 0) return wrong("time takes a number of frames");
      parsed.time = value;
    } else {
      return wrong("unknown field " + name);
    }
  }
  // This is only called for fields known to be present, so looking them up in seen adds no entry.
  const auto line = [&](const char* field) { return "line " + std::to_string(seen[field]) + ": "; };
  const bool haveSeed = seen.count("seed") != 0, haveSkip = seen.count("skip") != 0;
  // For a daily race, a missing seed or skip is filled in. A given one must equal the rule's
  // value.
  if (r.dailyDate != 0) {  // a day's race has its engine by rule
    const std::uint32_t seed = DailySeed(r.dailyDate);
    const std::string rule = "a daily race of " + DateText(r.dailyDate) + " has seed " +
                             std::to_string(seed) + " and skip 0";
    if (haveSeed && r.seed != seed) return Parsed{std::nullopt, line("seed") + rule, false, {}};
    if (haveSkip && r.skip != 0) return Parsed{std::nullopt, line("skip") + rule, false, {}};
    r.seed = seed;
    r.skip = 0;
  } else if (!haveSeed || !haveSkip) {
    return Parsed{std::nullopt, "a seed and a skip line are needed", false, {}};
  }
  if (r.runs.empty()) return Parsed{std::nullopt, "no key lines", false, {}};
  if (givenFrames && *givenFrames != frames)
    return Parsed{std::nullopt, line("frames") + "frames " + std::to_string(*givenFrames) +
                                    ", but the key lines hold " + std::to_string(frames),
                  false, {}};
  // The count is frames / kFramesPerCheck in integer division, so a partial last stretch is not
  // counted.
  if (givenChecks && *givenChecks != frames / kFramesPerCheck)
    return Parsed{std::nullopt, line("checks") + "checks " + std::to_string(*givenChecks) +
                                    ", but " + std::to_string(frames) + " frames have " +
                                    std::to_string(frames / kFramesPerCheck),
                  false, {}};
  // The loop kept frames at or below kMaxFrames, so the cast keeps its value.
  r.frames = static_cast<std::uint32_t>(frames);
  parsed.run = std::move(r);
  return parsed;
}

}  // namespace replay
