/*
 * Turns a decoded replay or a verification verdict into one compact JSON line each. Keys keep
 * their insertion order, so fields print in the order they are listed here. Absent values appear
 * as null rather than being left out, so objects of one kind share the same keys.
 */
#include "replay/tool/json.h"

#include <nlohmann/json.hpp>

#include "replay/store.h"
#include "replay/text.h"

namespace tool {

namespace {

using Json = nlohmann::ordered_json;

// Names and versions are anyone's bytes: valid UTF-8 passes as it is, anything else becomes
// U+FFFD rather than a character that was never there.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Letters come in ShowText's order: kLeft|kSpace gives "LS", and no key held gives "-".
std::string Keys(std::uint8_t keys) {
  std::string s;
  if (keys & replay::kLeft) s += 'L';
  if (keys & replay::kRight) s += 'R';
  if (keys & replay::kSpace) s += 'S';
  return s.empty() ? "-" : s;
}

// A date of 0 marks a classic race, which is shown as null.
Json Date(std::uint32_t date) { return date != 0 ? Json(replay::DateText(date)) : Json(nullptr); }

}  // namespace

std::string ShowJson(const replay::Replay& r) {
  Json keys = Json::array();
  // Each key run becomes a pair [frames, letters], for example [120, "LR"].
  for (const replay::KeyRun& run : r.runs) keys.push_back(Json::array({run.frames, Keys(run.keys)}));
  const Json j = {
      {"format", replay::kFormatVersion},
      {"rules", replay::kRulesVersion},
      {"race", r.dailyDate != 0 ? "daily" : "classic"},
      {"date", Date(r.dailyDate)},
      {"seed", r.seed},
      {"skip", r.skip},
      {"counters", {int{r.counters[0]}, int{r.counters[1]}, int{r.counters[2]}}},
      {"frames", r.frames},
      {"time", r.time},
      {"ridden", replay::UtcStamp(r.riddenAt)},
      {"version", r.gameVersion},
      {"platform", r.platform},
      {"checks", r.checks},
      {"keys", keys},
  };
  return Dump(j);
}

std::string VerdictJson(const std::string& file, const replay::Verdict& v) {
  using replay::Outcome;
  Json j = {{"file", file},
            {"outcome", v.outcome == Outcome::kAgrees      ? "agrees"
                        : v.outcome == Outcome::kDisagrees ? "disagrees"
                                                           : "refused"}};
  // A file refused before decoding has no replay, so only file, outcome and why are written.
  if (v.replay) {
    // A race that was never run (a daily race off its date's engine) has no replayed figures.
    const bool ran = v.replayedTime >= 0;
    j["race"] = v.replay->dailyDate != 0 ? "daily" : "classic";
    j["date"] = Date(v.replay->dailyDate);
    j["claimed_time"] = v.replay->time;
    j["replayed_time"] = ran ? Json(v.replayedTime) : Json(nullptr);
    j["claimed_frames"] = v.replay->frames;
    j["replayed_frames"] = ran ? Json(v.replayedFrames) : Json(nullptr);
    // A value of 0 counts as no differing second and prints as null.
    j["first_differing_second"] =
        v.firstDifferingSecond != 0 ? Json(v.firstDifferingSecond) : Json(nullptr);
  }
  if (!v.why.empty()) j["why"] = v.why;
  return Dump(j);
}

}  // namespace tool
