#include "replay/text.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "replay/engine.h"
#include "replay/store.h"

namespace replay {

namespace {

std::string KeysText(std::uint8_t keys) {
  std::string s;
  if (keys & kLeft) s += 'L';
  if (keys & kRight) s += 'R';
  if (keys & kSpace) s += 'S';
  return s.empty() ? "-" : s;
}

// Names as the file holds them are anyone's bytes: one printable line each.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += c >= 0x21 && c < 0x7f ? static_cast<char>(c) : '?';
  return out.empty() ? "-" : out;
}

template <typename T>
bool Number(std::string_view word, T& value) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc{} && end == word.data() + word.size();
}

bool ParseDate(const std::string& word, std::uint32_t& date) {
  unsigned y = 0, m = 0, d = 0;
  if (word.size() != 10 || word[4] != '-' || word[7] != '-' ||
      !Number(std::string_view(word).substr(0, 4), y) ||
      !Number(std::string_view(word).substr(5, 2), m) ||
      !Number(std::string_view(word).substr(8, 2), d) || m < 1 || m > 12 || d < 1 || d > 31 ||
      y < 1970)
    return false;
  date = y * 10000 + m * 100 + d;
  return true;
}

// "yyyy-mm-ddThh:mm:ssZ" back to seconds since 1970.
bool ParseStamp(const std::string& word, std::int64_t& seconds) {
  std::uint32_t date = 0;
  int h = 0, mi = 0, s = 0;
  if (word.size() != 20 || word[10] != 'T' || word[19] != 'Z' || !ParseDate(word.substr(0, 10), date) ||
      !Number(std::string_view(word).substr(11, 2), h) ||
      !Number(std::string_view(word).substr(14, 2), mi) ||
      !Number(std::string_view(word).substr(17, 2), s) || h > 23 || mi > 59 || s > 59)
    return false;
  // Days from the civil date, the inverse of UtcDate's.
  int y = static_cast<int>(date / 10000);
  const unsigned m = date / 100 % 100, d = date % 100;
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  seconds = days * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

}  // namespace

std::string DateText(std::uint32_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", date / 10000, date / 100 % 100, date % 100);
  return text;
}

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
  for (const KeyRun& run : r.runs) out << run.frames << " " << KeysText(run.keys) << "\n";
  return out.str();
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ShowJson(const Replay& r) {
  std::ostringstream out;
  out << "{\"format\":" << kFormatVersion << ",\"rules\":" << kRulesVersion
      << ",\"race\":\"" << (r.dailyDate != 0 ? "daily" : "classic") << "\",\"date\":"
      << (r.dailyDate != 0 ? "\"" + DateText(r.dailyDate) + "\"" : std::string("null"))
      << ",\"seed\":" << r.seed << ",\"skip\":" << r.skip << ",\"counters\":["
      << int{r.counters[0]} << "," << int{r.counters[1]} << "," << int{r.counters[2]}
      << "],\"frames\":" << r.frames << ",\"time\":" << r.time
      << ",\"ridden\":\"" << UtcStamp(r.riddenAt) << "\",\"version\":"
      << JsonString(r.gameVersion) << ",\"platform\":" << JsonString(r.platform)
      << ",\"checks\":[";
  for (std::size_t i = 0; i < r.checks.size(); ++i) out << (i ? "," : "") << r.checks[i];
  out << "],\"keys\":[";
  for (std::size_t i = 0; i < r.runs.size(); ++i)
    out << (i ? "," : "") << "[" << r.runs[i].frames << ",\"" << KeysText(r.runs[i].keys) << "\"]";
  out << "]}";
  return out.str();
}

std::string VerdictJson(const std::string& file, const Verdict& v) {
  std::ostringstream out;
  const char* outcome = v.outcome == Outcome::kAgrees      ? "agrees"
                        : v.outcome == Outcome::kDisagrees ? "disagrees"
                                                           : "refused";
  out << "{\"file\":" << JsonString(file) << ",\"outcome\":\"" << outcome << "\"";
  if (v.replay) {
    out << ",\"race\":\"" << (v.replay->dailyDate != 0 ? "daily" : "classic") << "\",\"date\":"
        << (v.replay->dailyDate != 0 ? "\"" + DateText(v.replay->dailyDate) + "\""
                                     : std::string("null"))
        << ",\"claimed_time\":" << v.replay->time << ",\"replayed_time\":" << v.replayedTime
        << ",\"claimed_frames\":" << v.replay->frames
        << ",\"replayed_frames\":" << v.replayedFrames << ",\"first_differing_second\":"
        << (v.firstDifferingSecond != 0 ? std::to_string(v.firstDifferingSecond) : "null");
  }
  if (!v.why.empty()) out << ",\"why\":" << JsonString(v.why);
  out << "}";
  return out.str();
}

Parsed ParseText(const std::string& text) {
  Replay r;
  bool haveSeed = false, haveSkip = false;
  std::uint64_t frames = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  const auto wrong = [&](const std::string& why) {
    return Parsed{std::nullopt, "line " + std::to_string(number) + ": " + why};
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string name;
    if (!(words >> name) || name[0] == '#') continue;
    std::vector<std::string> values;
    for (std::string w; words >> w;) values.push_back(w);
    const auto one = [&](auto& value) { return values.size() == 1 && Number(values[0], value); };
    if (name[0] >= '0' && name[0] <= '9') {
      std::uint32_t count = 0;
      if (!Number(name, count) || count == 0 || values.size() != 1)
        return wrong("a key line is COUNT KEYS, with a count of at least 1");
      const std::string& k = values[0];
      std::uint8_t keys = 0;
      if (k != "-") {
        std::size_t at = 0;
        for (const auto& [letter, bit] : {std::pair{'L', kLeft}, {'R', kRight}, {'S', kSpace}})
          if (at < k.size() && k[at] == letter) {
            keys |= bit;
            ++at;
          }
        if (at != k.size() || k.empty())
          return wrong("keys are L, R and S in that order, or - for none: " + k);
      }
      frames += count;
      if (frames > kMaxFrames)
        return wrong("the keys run past " + std::to_string(kMaxFrames) + " frames");
      if (!r.runs.empty() && r.runs.back().keys == keys)
        r.runs.back().frames += count;
      else
        r.runs.push_back({count, keys});
    } else if (name == "seed") {
      if (!one(r.seed)) return wrong("seed takes a number from 0 to 4294967295");
      haveSeed = true;
    } else if (name == "skip") {
      if (!one(r.skip) || r.skip > kMaxSkip)
        return wrong("skip takes a number from 0 to " + std::to_string(kMaxSkip));
      haveSkip = true;
    } else if (name == "counters") {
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
      } else if (values.size() != 2 || values[0] != "daily" || !ParseDate(values[1], r.dailyDate)) {
        return wrong("race is classic, or daily YYYY-MM-DD");
      }
    } else if (name == "ridden") {
      if (values.size() != 1 || !ParseStamp(values[0], r.riddenAt))
        return wrong("ridden takes a time as YYYY-MM-DDThh:mm:ssZ");
    } else if (name == "version" || name == "platform") {
      if (values.size() != 1 || values[0].size() > 32) return wrong(name + " takes one word");
      (name == "version" ? r.gameVersion : r.platform) = values[0];
    } else if (name == "rules") {
      std::uint32_t rules = 0;
      if (!one(rules) || rules != kRulesVersion)
        return wrong("this program keeps rules version " + std::to_string(kRulesVersion));
    } else if (name == "format" || name == "frames" || name == "time" || name == "checks") {
      continue;  // computed again, never taken from the text
    } else {
      return wrong("unknown field " + name);
    }
  }
  if (r.dailyDate != 0 && !haveSeed && !haveSkip) {  // a day's race has its engine by rule
    r.seed = DailySeed(r.dailyDate);
    haveSeed = haveSkip = true;
  }
  if (!haveSeed || !haveSkip) return Parsed{std::nullopt, "a seed and a skip line are needed"};
  if (r.runs.empty()) return Parsed{std::nullopt, "no key lines"};
  r.frames = static_cast<std::uint32_t>(frames);
  return Parsed{std::move(r), {}};
}

}  // namespace replay
