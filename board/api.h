// The HTTP layer's board side: thin handlers that parse a request, ask the rules and the
// store, and answer in JSON; every error is {"error": "one line"}.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "board/core_submit.h"
#include "board/health.h"
#include "board/http_server.h"
#include "board/log.h"
#include "board/pages.h"
#include "board/store.h"

namespace board {

// What the handlers share.
struct Service {
  Store& store;
  Submissions& submissions;
  PageCache& pages;
  Health& health;
  std::function<std::int64_t()> nowMs;  // the server's clock, ms since 1970 UTC
};

// Seconds a client is asked to wait after a 503 of the storage.
constexpr int kRetryStorage = 10;

void RouteRuns(HttpRoutes& routes, Service& service);
void RouteBoards(HttpRoutes& routes, Service& service);
// /healthz, /board, and the web page's folder at / (none when `site` is empty).
void RouteSite(HttpRoutes& routes, Service& service, const std::string& site);
// What the HTTP layer answers itself, and what a handler's exception becomes.
HttpAnswers BoardAnswers();

inline void Answer(HttpResponse& res, int status, const nlohmann::json& body) {
  res.Set(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
          "application/json");
}

inline void Refuse(HttpResponse& res, int status, const std::string& why) {
  Answer(res, status, {{"error", why}});
}

inline void Unavailable(HttpResponse& res, int retryAfter, const std::string& why) {
  Refuse(res, 503, why);
  res.Header("Retry-After", std::to_string(retryAfter));
}

}  // namespace board
