// The HTTP layer: thin handlers that parse a request, ask the rules and the store, and
// answer in JSON; every error is {"error": "one line"}.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "board/pages.h"
#include "board/rate.h"
#include "board/store.h"
#include "board/workers.h"

namespace board {

// What the handlers share.
struct Service {
  Store& store;
  Workers& workers;
  SubmitRate& rate;
  PageCache& pages;
  std::function<std::int64_t()> nowMs;  // the server's clock, ms since 1970 UTC
};

// Seconds a client is asked to wait after a 503.
constexpr int kRetryStorage = 10;
constexpr int kRetryQueue = 2;

void RouteRuns(httplib::Server& server, Service& service);
void RouteBoards(httplib::Server& server, Service& service);
// /healthz, /board, and the web page's folder at / (none when `site` is empty).
void RouteSite(httplib::Server& server, Service& service, const std::string& site);

inline void Answer(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                  "application/json");
}

inline void Refuse(httplib::Response& res, int status, const std::string& why) {
  Answer(res, status, {{"error", why}});
}

inline void Unavailable(httplib::Response& res, int retryAfter, const std::string& why) {
  Refuse(res, 503, why);
  res.set_header("Retry-After", std::to_string(retryAfter));
}

// One line on stderr, stamped with the server's UTC time.
void Log(const std::string& line);

}  // namespace board
