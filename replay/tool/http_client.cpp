#include <atomic>

#include "platform/http_exchange.h"
#include "replay/tool/http.h"

namespace tool {

bool HttpAvailable() { return true; }

http::Response PostJson(const std::string& url, const std::string& body) {
  // A board rides the run again before it answers: a run of ten minutes takes it well under
  // a second, a busy board longer.
  const std::atomic<bool> never{false};
  return http::Exchange({"POST", url, body, 90000}, never);
}

}  // namespace tool
