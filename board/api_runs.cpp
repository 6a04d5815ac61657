// POST /api/runs and a stored run's bytes and link.
#include "board/api.h"
#include "board/core_runs.h"
#include "replay/link.h"

namespace board {

namespace {

// Shapes a standing as the JSON object that both success answers carry.
nlohmann::json StandingJson(const Standing& s) {
  return {{"id", s.id}, {"board", s.board}, {"time", s.time},
          {"best", s.best}, {"rank", s.rank}, {"of", s.of}};
}

// Returns a pointer into `body`, valid only while `body` lives; null for a missing member and for
// a non-string alike.
const std::string* Field(const nlohmann::json& body, const char* name) {
  const auto it = body.find(name);
  if (it == body.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// The request's body as a submission: the one place that knows its form.
bool ParseSubmission(const HttpRequest& req, Submission* s, std::string* why) {
  // With exceptions off, bad JSON yields a discarded value instead of throwing, so it becomes a
  // 400 here.
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    *why = "the request is not a JSON object";
    return false;
  }
  const std::string* name = Field(body, "name");
  const std::string* key = Field(body, "key");
  const std::string* link = Field(body, "run");
  if (!name || !key || !link) {
    *why = "the request needs \"name\", \"key\" and \"run\" as strings";
    return false;
  }
  *s = {*name, *key, *link, req.remote};
  return true;
}

// The one place that maps a submission's outcome to HTTP.
void AnswerSubmission(const SubmitAnswer& a, HttpResponse& res) {
  switch (a.outcome) {
    case SubmitOutcome::kCreated: return Answer(res, 201, StandingJson(a.standing));
    case SubmitOutcome::kStored: return Answer(res, 200, StandingJson(a.standing));
    case SubmitOutcome::kMalformed: return Refuse(res, 400, a.why);
    case SubmitOutcome::kRefused: return Refuse(res, 422, a.why);
    case SubmitOutcome::kNameTaken: return Refuse(res, 409, a.why);
    // Only this refusal adds a header: Retry-After, set after the 429 body, carries the rate's
    // retryAfter.
    case SubmitOutcome::kOverRate:
      Refuse(res, 429, a.why);
      return res.Header("Retry-After", std::to_string(a.retryAfter));
    case SubmitOutcome::kBusy: return Unavailable(res, a.retryAfter, a.why);
  }
}

// "/api/runs/ID" or "/api/runs/ID/link": the id, and whether the link is asked for.
std::string RunIdOf(const std::string& path, bool* link) {
  // sizeof a string literal counts its NUL, so minus one gives the prefix's 10 characters.
  std::string id = path.substr(sizeof "/api/runs/" - 1);
  *link = id.size() > 5 && id.compare(id.size() - 5, 5, "/link") == 0;
  if (*link) id.resize(id.size() - 5);
  return id;
}

}  // namespace

void RouteRuns(HttpRoutes& routes, Service& service) {
  routes.Exact("POST", "/api/runs", [&service](const HttpRequest& req, HttpResponse& res) {
    Submission s;
    std::string why;
    if (!ParseSubmission(req, &s, &why)) return Refuse(res, 400, why);
    AnswerSubmission(service.submissions.Take(s), res);
  }, RunOn::kPool);
  routes.Prefix("GET", "/api/runs/", [&service](const HttpRequest& req, HttpResponse& res) {
    bool link = false;
    const std::string id = RunIdOf(req.path, &link);
    // The id's form is checked first, so a malformed id answers 404 without asking the store.
    const auto run = IsRunId(id) ? service.store.Run(id) : std::nullopt;
    if (!run) return Refuse(res, 404, "no such run");
    if (link) return res.Set(200, replay::LinkText(run->bytes) + "\n", "text/plain; charset=utf-8");
    // The id was checked as 32 hex digits, so it can sit inside the quoted filename as it is.
    res.Header("Content-Disposition", "attachment; filename=\"" + id + ".zrp\"");
    res.Set(200, run->bytes, "application/octet-stream");
  }, RunOn::kPool);
}

}  // namespace board
