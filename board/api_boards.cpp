// The boards: today's, the days before, the layouts, a page of one, the place a time takes.
#include <charconv>

#include "board/api.h"
#include "board/core_runs.h"
#include "replay/store.h"
#include "replay/text.h"

namespace board {

namespace {

// Both the most and the default page size, matching the limit error text.
constexpr std::int64_t kPageMost = 100;
constexpr int kDaysBack = 30;
constexpr std::int64_t kLayoutsShown = 20;
constexpr std::int64_t kTodayShown = 10;

// submittedMs is cut to whole seconds before being formatted as UTC.
nlohmann::json EntryJson(const Entry& e) {
  return {{"rank", e.rank}, {"name", e.name}, {"time", e.time}, {"id", e.id},
          {"submitted", replay::UtcStamp(e.submittedMs / 1000)}};
}

// The overview's page of today; a board's own page is PageText, the same fields.
nlohmann::json PageJson(const std::string& board, const BoardPage& page) {
  // Built as an explicit array, so an empty page serialises as [] and not null.
  nlohmann::json entries = nlohmann::json::array();
  for (const Entry& e : page.entries) entries.push_back(EntryJson(e));
  return {{"board", board}, {"of", page.of}, {"entries", entries}};
}

nlohmann::json SummaryJson(const BoardSummary& b) {
  nlohmann::json j = {{"board", b.board}, {"of", b.of}, {"runs", b.runs}};
  // null when the board has no leader.
  j["leader"] = b.leader ? EntryJson(*b.leader) : nlohmann::json(nullptr);
  return j;
}

// A whole number in [least, most] from a query parameter; `fallback` when it is absent.
bool Number(const HttpRequest& req, const char* name, std::int64_t fallback, std::int64_t least,
            std::int64_t most, std::int64_t* out) {
  // An absent parameter gives the fallback. A present one must be all digits after an optional '-'
  // and lie within [least, most]. "12x", "", "+5", " 5" and values past int64 are refused.
  if (!req.Has(name)) {
    *out = fallback;
    return true;
  }
  const std::string text = req.Param(name);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && end == text.data() + text.size() && *out >= least && *out <= most;
}

// The day before a yyyymmdd date.
std::uint32_t DayBefore(std::int64_t midnightSeconds) { return replay::UtcDate(midnightSeconds - 86400); }

void Overview(Service& service, HttpResponse& res) {
  const std::int64_t now = service.nowMs() / 1000;
  const std::uint32_t today = replay::UtcDate(now);
  // Midnight UTC of today; for example, now = 90000 gives 86400.
  const std::int64_t todayStart = now - now % 86400;
  const std::string todayBoard = "daily/" + replay::DateText(today);
  // The days listed run from 30 days back to yesterday. Today is left out because it is shown as
  // its own page.
  const std::uint32_t first = replay::UtcDate(todayStart - kDaysBack * 86400);
  nlohmann::json days = nlohmann::json::array();
  for (const BoardSummary& b : service.store.Dailies(first, DayBefore(todayStart)))
    days.push_back(SummaryJson(b));
  nlohmann::json layouts = nlohmann::json::array();
  for (const BoardSummary& b : service.store.Layouts(kLayoutsShown)) layouts.push_back(SummaryJson(b));
  Answer(res, 200,
         {{"today", PageJson(todayBoard, service.store.Page(todayBoard, 0, kTodayShown))},
          {"days", days},
          {"layouts", layouts}});
}

void OneBoard(Service& service, const HttpRequest& req, HttpResponse& res) {
  // The sizeof of the literal minus 1 is the prefix's length, 12.
  std::string board = req.path.substr(sizeof "/api/boards/" - 1);
  // For example, "layout/7/rank" asks for the rank on "layout/7". The size > 5 check needs a board
  // before the suffix.
  const bool rank = board.size() > 5 && board.compare(board.size() - 5, 5, "/rank") == 0;
  if (rank) board.resize(board.size() - 5);
  if (!ParseBoard(board)) return Refuse(res, 404, "no such board: boards are daily/YYYY-MM-DD or layout/ID");
  if (rank) {
    std::int64_t time = 0;
    // Unlike offset and limit, time has no default here and is bounded at 2^30.
    if (!req.Has("time") || !Number(req, "time", 0, 0, 1 << 30, &time))
      return Refuse(res, 400, "time must be a whole number of frames");
    // A zero-length page is fetched only for its total count.
    const BoardPage none = service.store.Page(board, 0, 0);
    return Answer(res, 200, {{"board", board}, {"time", time},
                             {"rank", service.store.RankFor(board, static_cast<std::int32_t>(time))},
                             {"of", none.of}});
  }
  std::int64_t offset = 0, limit = 0;
  if (!Number(req, "offset", 0, 0, std::int64_t{1} << 40, &offset))
    return Refuse(res, 400, "offset must be a whole number from 0");
  if (!Number(req, "limit", kPageMost, 0, kPageMost, &limit))
    return Refuse(res, 400, "limit must be a whole number from 0 to 100");
  // The board's version first, so a page kept from before it is never served after it.
  const std::string key = PageCache::Key(board, offset, limit);
  // Looked up with the board's current version, so a page kept under an older version is not
  // returned.
  auto text = service.pages.Find(key, service.store.Version(board));
  if (!text) {
    const BoardPage page = service.store.Page(board, offset, limit);
    text = std::make_shared<const std::string>(PageText(board, page));
    // A page with version 0 is not kept.
    if (page.version != 0) service.pages.Keep(key, page.version, text);
  }
  res.Set(200, *text, "application/json");
}

}  // namespace

// The exact route takes /api/boards itself, and the prefix route takes everything below it. Both
// run on the pool.
void RouteBoards(HttpRoutes& routes, Service& service) {
  routes.Exact("GET", "/api/boards", [&service](const HttpRequest&, HttpResponse& res) {
    Overview(service, res);
  }, RunOn::kPool);
  routes.Prefix("GET", "/api/boards/", [&service](const HttpRequest& req, HttpResponse& res) {
    OneBoard(service, req, res);
  }, RunOn::kPool);
}

}  // namespace board
