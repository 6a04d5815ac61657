#include "replay/tool/http.h"

namespace tool {

bool HttpAvailable() { return false; }

http::Response PostJson(const std::string&, const std::string&) {
  http::Response response;
  response.failure = "this build has no network";
  return response;
}

}  // namespace tool
