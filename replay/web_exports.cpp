// What the page (web/share.js) asks of the game's own replay reader, so the page never
// repeats the file format, its checksum or the link's alphabet, and picks the best run by
// the store's rule, the one the title's R plays. Built into the browser's program only.
// Each answer is a line of JSON, valid until the next call.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/system.h"
#include "race/time_display.h"
#include "replay/link.h"
#include "replay/replay.h"
#include "replay/store.h"
#include "replay/text.h"

namespace {

using Json = nlohmann::json;

const char* Reply(const Json& answer) {
  static std::string text;
  text = answer.dump();
  return text.c_str();
}

const char* Refusal(const std::string& why) { return Reply({{"why", why}}); }

std::string Clock(std::int32_t frames) {
  const TimeDisplay t = SplitTime(frames);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.minutes, t.seconds, t.frames);
  return text;
}

// What the page shows of a run.
Json Fields(const replay::Replay& run) {
  Json out = {{"time", Clock(run.time)}};
  if (run.dailyDate != 0) out["daily"] = replay::DateText(run.dailyDate);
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
  return Reply(Fields(*decoded.replay));
}

// The player's best stored run by the store's own rule, the one the title's R and D take:
// the classic race's (daily 0) or today's daily race's (daily 1), as {"time":...,"link":TEXT}
// with the link of its file's very bytes, or {} with none stored.
EMSCRIPTEN_KEEPALIVE const char* ZorvanBestRunLink(int daily) {
  const std::uint32_t date =
      daily != 0 ? replay::UtcDate(static_cast<std::int64_t>(std::time(nullptr))) : 0;
  const std::string name = replay::BestStoredRunName(date);
  if (name.empty()) return Reply(Json::object());
  std::string why;
  const auto bytes = replay::ReadReplayFile(std::string(replay::kReplayFolder) + "/" + name, &why);
  if (!bytes) return Reply(Json::object());
  const replay::Decoded decoded = replay::Decode(*bytes);
  if (!decoded.replay) return Reply(Json::object());
  Json answer = Fields(*decoded.replay);
  answer["link"] = replay::LinkText(*bytes);
  return Reply(answer);
}

}  // extern "C"
