// What the page (web/share.js) asks of the game's own replay reader, so the page never
// repeats the file format, its checksum or the link's alphabet, and picks the best run by
// the store's rule, the one the title's R plays. Built into the browser's program only.
// Each answer is a line of JSON, valid until the next call.
#include <emscripten.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/system.h"
#include "race/time_display.h"
#include "replay/link.h"
#include "replay/replay.h"
#include "replay/store.h"
#include "replay/text.h"

namespace {

std::string& Answer() {
  static std::string answer;
  return answer;
}

const char* Reply(std::string text) {
  Answer() = std::move(text);
  return Answer().c_str();
}

const char* Refusal(const std::string& why) { return Reply("{\"why\":" + replay::JsonString(why) + "}"); }

std::string Clock(std::int32_t frames) {
  const TimeDisplay t = SplitTime(frames);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.minutes, t.seconds, t.frames);
  return text;
}

// The fields the page shows of a run, without the closing brace.
std::string Fields(const replay::Replay& run) {
  std::string out = "{\"time\":" + replay::JsonString(Clock(run.time));
  if (run.dailyDate != 0) out += ",\"daily\":" + replay::JsonString(replay::DateText(run.dailyDate));
  return out;
}

}  // namespace

extern "C" {

// A link's text (or a whole address with "#run="): the run it holds is kept as the shared
// run, {"time":"mm:ss:ff"} with "daily":"yyyy-mm-dd" for a daily race; else {"why":...}.
// Written without a sync, which would wait on the browser: the storage takes it with the
// next race's record.
EMSCRIPTEN_KEEPALIVE const char* ZorvanOpenLink(const char* text) {
  const auto bytes = replay::LinkBytes(text);
  if (!bytes) return Refusal("it is not a replay's link");
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Refusal(decoded.why);
  std::string why;
  if (!replay_io::MakeFolder(replay::kReplayFolder, &why)) return Refusal(why);
  std::ofstream out(replay::kSharedRun, std::ios::binary | std::ios::trunc);
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) return Refusal("it cannot be kept in the page's storage");
  return Reply(Fields(*decoded.replay) + "}");
}

// The player's best classic run as BestStoredRun chooses it: {"time":..., "link":TEXT},
// or {} with none stored.
EMSCRIPTEN_KEEPALIVE const char* ZorvanBestRunLink() {
  const auto best = replay::BestStoredRun();
  if (!best) return Reply("{}");
  return Reply(Fields(*best) + ",\"link\":" + replay::JsonString(replay::LinkText(replay::Encode(*best))) +
               "}");
}

}  // extern "C"
