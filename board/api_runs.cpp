// POST /api/runs and a stored run's bytes and link.
#include <future>

#include "board/api.h"
#include "board/core_runs.h"
#include "replay/link.h"

namespace board {

namespace {

nlohmann::json StandingJson(const Standing& s) {
  return {{"id", s.id}, {"board", s.board}, {"time", s.time},
          {"best", s.best}, {"rank", s.rank}, {"of", s.of}};
}

const std::string* Field(const nlohmann::json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

void Submit(Service& service, const httplib::Request& req, httplib::Response& res) {
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    return Refuse(res, 400, "the request is not a JSON object");
  const std::string* rawName = Field(body, "name");
  const std::string* key = Field(body, "key");
  const std::string* link = Field(body, "run");
  if (!rawName || !key || !link)
    return Refuse(res, 400, "the request needs \"name\", \"key\" and \"run\" as strings");
  std::string why;
  const auto name = PlayerName(*rawName, &why);
  if (!name) return Refuse(res, 400, why);
  const auto keyHash = KeyHash(*key);
  if (!keyHash) return Refuse(res, 400, "the key is not 64 hex digits");

  const auto bytes = replay::LinkBytes(*link);
  if (!bytes) return Refuse(res, 422, "the run is not a replay's link text");
  const std::int64_t now = service.nowMs();
  auto run = CheckRun(*bytes, now / 1000, &why);
  if (!run) return Refuse(res, 422, why);

  // The cheap answers before the costly re-run; Submit settles both again.
  const std::string id = RunId(*bytes);
  const Store::Known known = service.store.Look(*name, id);
  if (known.owner && *known.owner != *keyHash)
    return Refuse(res, 409, "the name " + *name + " belongs to another player");
  if (known.stored) return Answer(res, 200, StandingJson(*known.stored));

  int retryAfter = 0;
  if (!service.rate.Take(req.remote_addr, now, &retryAfter)) {
    Refuse(res, 429, "over the board's submissions a minute from one address");
    res.set_header("Retry-After", std::to_string(retryAfter));
    return;
  }
  auto verdict = std::make_shared<std::promise<replay::Verdict>>();
  auto judged = verdict->get_future();
  auto ride = std::make_shared<replay::Replay>(std::move(*run));
  if (!service.workers.TryPost([verdict, ride] {
        try {
          verdict->set_value(Judge(*ride));
        } catch (...) {
          verdict->set_exception(std::current_exception());
        }
      }))
    return Unavailable(res, kRetryQueue, "every re-run worker is busy; try again shortly");
  const replay::Verdict v = judged.get();
  if (v.outcome != replay::Outcome::kAgrees) return Refuse(res, 422, v.why);

  NewRun keep;
  keep.id = id;
  keep.board = BoardOf(*ride);
  keep.dailyDate = ride->dailyDate;
  keep.name = *name;
  keep.keyHash = *keyHash;
  keep.time = v.replayedTime;
  keep.frames = v.replayedFrames;
  keep.submittedMs = service.nowMs();
  keep.bytes = *bytes;
  const SubmitResult kept = service.store.Submit(keep);
  switch (kept.status) {
    case Submitted::kNameTaken:
      return Refuse(res, 409, "the name " + *name + " belongs to another player");
    case Submitted::kStored:
      return Answer(res, 200, StandingJson(kept.standing));
    case Submitted::kCreated:
      Log("run " + id + " on " + keep.board + ": " + std::to_string(keep.time) + " frames, rank " +
          std::to_string(kept.standing.rank) + " of " + std::to_string(kept.standing.of) +
          ", from " + req.remote_addr);
      return Answer(res, 201, StandingJson(kept.standing));
  }
}

}  // namespace

void RouteRuns(httplib::Server& server, Service& service) {
  server.Post("/api/runs", [&service](const httplib::Request& req, httplib::Response& res) {
    Submit(service, req, res);
  });
  server.Get(R"(/api/runs/([^/]+))", [&service](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    const auto run = IsRunId(id) ? service.store.Run(id) : std::nullopt;
    if (!run) return Refuse(res, 404, "no such run");
    res.set_header("Content-Disposition", "attachment; filename=\"" + id + ".zrp\"");
    res.set_content(run->bytes, "application/octet-stream");
  });
  server.Get(R"(/api/runs/([^/]+)/link)", [&service](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    const auto run = IsRunId(id) ? service.store.Run(id) : std::nullopt;
    if (!run) return Refuse(res, 404, "no such run");
    res.set_content(replay::LinkText(run->bytes) + "\n", "text/plain");
  });
}

}  // namespace board
